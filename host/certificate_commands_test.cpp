#include "host/certificate_commands.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "certstore/store.h"
#include "certstore/testing/nss_home.h"
#include "common/base64.h"
#include "host/testing/dispatch.h"
#include "host/testing/fake_app.h"

namespace {

namespace fs = std::filesystem;

shell::Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return shell::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

shell::Json bytes_json(const shell::Bytes& bytes) { return shell::Json(bytes); }

// A home whose Chromium database holds the engine's test identity "signer", made by the
// certificate store's fixture script.
class CertificateCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home_.made());
    store_ =
        std::make_shared<certstore::Store>(certstore::nss::Settings{home_.home(), "", nullptr});
    app_.manage(store_);
  }
  void TearDown() override {
    if (store_) {
      EXPECT_TRUE(store_->close().ok());
    }
  }

  Result<shell::Answer> call(const std::string& name, shell::Json body) {
    return testing_support::call(app_, name, std::move(body));
  }

  certstore::testing::NssHome home_;
  std::shared_ptr<certstore::Store> store_;
  testing_support::FakeApp app_;
};

TEST_F(CertificateCommands, ListTheIdentitiesAsArraysOfCertificateBytes) {
  auto answer = call("identities", shell::Json::object());
  ASSERT_TRUE(answer.ok()) << answer.error();
  const auto& list = std::get<shell::Json>(*answer);
  ASSERT_TRUE(list.is_array());
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list[0],
            shell::Json::array({bytes_json(read_file(TESTDATA_DIR "/pki/signer.der")),
                                bytes_json(read_file(TESTDATA_DIR "/pki/intermediate.der")),
                                bytes_json(read_file(TESTDATA_DIR "/pki/root.der"))}));
}

TEST_F(CertificateCommands, SignTheEnginesSignedAttributes) {
  auto answer =
      call("sign_signed_attributes",
           {{"certificate", read_file(TESTDATA_DIR "/golden/signer.der")},
            {"signedAttributes", read_file(TESTDATA_DIR "/golden/signed-attributes.der")}});
  ASSERT_TRUE(answer.ok()) << answer.error();
  const auto& signature = std::get<shell::Json>(*answer);
  ASSERT_TRUE(signature.is_array());
  EXPECT_EQ(signature.size(), 256u);
  // The signature is deterministic: the one OpenSSL makes with the same key over the same bytes.
  fs::path out = home_.root() / "expected.sig";
  std::string command = "openssl dgst -sha256 -sign " TESTDATA_DIR "/pki/signer.key.pem -out '" +
                        out.string() + "' " TESTDATA_DIR "/golden/signed-attributes.der";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(signature, bytes_json(read_file(out.string())));
}

TEST_F(CertificateCommands, TheTrustStoreAnswersAnchorsAndFurtherCertificatesInBase64) {
  auto answer = call("trust_store", shell::Json::object());
  ASSERT_TRUE(answer.ok()) << answer.error();
  // The root is trusted as a CA in the home's database, the issuing CA is not; the store's
  // settings here name no system bundle.
  EXPECT_EQ(
      std::get<shell::Json>(*answer),
      (shell::Json{
          {"anchors",
           shell::Json::array({base64::encode(read_file(TESTDATA_DIR "/pki/root.der"))})},
          {"certificates",
           shell::Json::array({base64::encode(read_file(TESTDATA_DIR "/pki/intermediate.der"))})},
      }));
}

TEST_F(CertificateCommands, RefuseArgumentsThatAreNotArraysOfBytes) {
  const std::pair<shell::Json, const char*> cases[] = {
      {{{"certificate", shell::Json::array({1, 2})}},
       "invalid arguments for command sign_signed_attributes: missing key signedAttributes"},
      {{{"certificate", shell::Json::array({256})}, {"signedAttributes", shell::Json::array()}},
       "invalid arguments for command sign_signed_attributes: certificate must be an array of "
       "bytes"},
      {{{"certificate", shell::Json::array()}, {"signedAttributes", "MYIB"}},
       "invalid arguments for command sign_signed_attributes: signedAttributes must be an array of "
       "bytes"},
  };
  for (const auto& [body, failure] : cases) {
    auto answer = call("sign_signed_attributes", body);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), failure);
  }
  // Well-formed arguments reach the signed-attributes check.
  auto checked =
      call("sign_signed_attributes", {{"certificate", shell::Json::array()},
                                      {"signedAttributes", shell::Json::array({0x30, 0x00})}});
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(checked.error(),
            "the signed attributes are not a DER SET OF Attribute: expected a SET at offset 0, "
            "found tag 0x30");
}

}  // namespace
