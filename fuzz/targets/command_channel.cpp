// The command channel's decoding of what the page sends: path, method, headers and body of a
// request, then the named-argument decoders the host's commands use. Any request is decoded or
// refused with the shell's text; decoded arguments are exactly what the body held.

#include "host/shell/command_channel.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "host/shell/ipc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string path = input.ConsumeRandomLengthString(64);
  const std::string method = input.ConsumeBool() ? "POST" : input.ConsumeRandomLengthString(8);
  std::map<std::string, std::string> headers;
  if (input.ConsumeBool())
    headers["origin"] =
        input.ConsumeBool() ? "app://localhost" : input.ConsumeRandomLengthString(32);
  if (input.ConsumeBool()) {
    headers["content-type"] =
        input.ConsumeBool() ? "application/json" : input.ConsumeRandomLengthString(32);
  }
  const auto rest = input.ConsumeRemainingBytes<std::uint8_t>();

  auto decoded =
      shell::decode_request(path, method, headers, shell::Bytes(rest.begin(), rest.end()));
  if (!decoded.request) {
    if (decoded.failure.empty()) std::abort();
    return 0;
  }
  for (const char* key : {"certificate", "signedAttributes", "event"}) {
    auto bytes = shell::args::bytes(*decoded.request, key);
    if (!bytes && !shell::args::is_argument_error(bytes.error())) std::abort();
    auto text = shell::args::text(*decoded.request, key);
    if (!text && !shell::args::is_argument_error(text.error())) std::abort();
    if (bytes) {
      const auto& array = std::get<shell::Json>(decoded.request->body)[key];
      if (array.size() != bytes->size()) std::abort();
    }
  }
  return 0;
}
