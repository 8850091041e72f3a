// The check of the signed attributes the page asks the host to sign, against the test signer's
// certificate: any bytes end in a digest or a failure text, and a digest is only ever given for
// attributes that re-encode to exactly the bytes that were checked.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "certstore/cms.h"

namespace {

certstore::cms::Bytes read_certificate() {
  std::ifstream file(VELLUMARK_TESTDATA_DIR "/pki/signer.der", std::ios::binary);
  certstore::cms::Bytes bytes{std::istreambuf_iterator<char>(file), {}};
  if (bytes.empty()) std::abort();
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const certstore::cms::Bytes certificate = read_certificate();
  const certstore::cms::Bytes attributes(data, data + size);
  auto digest = certstore::cms::signed_attributes_digest(certificate, attributes);
  if (digest.ok()) {
    auto decoded = certstore::cms::decode_attributes(attributes);
    if (!decoded || certstore::cms::encode_attributes(*decoded) != attributes) std::abort();
  } else if (digest.error().empty()) {
    std::abort();
  }
  return 0;
}
