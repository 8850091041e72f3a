#pragma once

#include <webkit/webkit.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/shell/gobject_ptr.h"
#include "host/shell/ipc.h"
#include "host/shell/main_thread.h"

namespace shell {

// The page's own origin; the only one allowed to call commands.
inline constexpr std::string_view kPageOrigin = "app://localhost";
inline constexpr std::string_view kCommandScheme = "ipc";
inline constexpr std::string_view kCommandOrigin = "ipc://localhost";
// Commands of the shell itself live below this path, apart from the host's command names.
inline constexpr std::string_view kShellCommandPrefix = "shell/";

bool origin_allowed(const std::string* origin);

// The HTTP status the page sees for a reply.
unsigned status_for(const Reply& reply);

// Decodes a request of the command scheme; failures carry the shell's own text.
struct DecodedRequest {
  std::optional<CommandRequest> request;
  FailureKind failure_kind = FailureKind::arguments;
  std::string failure;
};
DecodedRequest decode_request(std::string_view path, const std::string& method,
                              std::map<std::string, std::string> headers, Bytes body);

// GTK glue: reads what WebKit hands over and answers on the main thread.
std::map<std::string, std::string> request_headers(WebKitURISchemeRequest* request);
Result<Bytes> request_body(WebKitURISchemeRequest* request);
void finish_request(WebKitURISchemeRequest* request, const Reply& reply);

// An answer channel that hands the reply to `finish` on the main loop, wherever it is sent
// from. It keeps `target` alive until then, and whichever thread the responder and its copies
// end on, every reference it took is dropped on the main loop.
template <typename T>
Responder main_thread_responder(T* target, std::function<void(T*, const Reply&)> finish) {
  auto retained = MainThreadRef<T>::retain(target);
  return Responder([retained, finish = std::move(finish)](Reply reply) {
    auto boxed = std::make_shared<Reply>(std::move(reply));
    on_main_thread([retained, finish, boxed] { finish(retained.get(), *boxed); });
  });
}

}  // namespace shell
