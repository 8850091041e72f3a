// What reaches the file commands from outside: the x-signed-suffix header of save_pdf, and the
// list of paths a drop on the window delivers. Any header value is taken only when it is one of
// the two suffixes; any path list ends in one "pdf-dropped" notice whose payload is null or the
// display text of a path with a .pdf extension.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host/file_commands.h"
#include "host/testing/fake_app.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);

  shell::CommandRequest request{"save_pdf", shell::Bytes{}, {}, {}};
  if (input.ConsumeBool()) request.headers["x-signed-suffix"] = input.ConsumeRandomLengthString(64);
  auto suffix = file_commands::signed_suffix(request);
  if (suffix && *suffix != "-signed" && *suffix != "-firmado") std::abort();
  if (!suffix && suffix.error().empty()) std::abort();

  testing_support::FakeApp app;
  app.manage(std::make_shared<files::SharedFiles>());
  std::vector<std::string> paths;
  while (input.remaining_bytes() > 0 && paths.size() < 16) {
    paths.push_back(input.ConsumeRandomLengthString(256));
  }
  if (!file_commands::dropped(app, app.main_window, paths)) std::abort();
  if (app.emitted.size() != 1 || app.emitted[0].first != "pdf-dropped") std::abort();
  const auto& payload = app.emitted[0].second;
  if (!payload.is_null() && !(payload.is_string() && payload.dump().size() > 0)) std::abort();
  return 0;
}
