#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"

// One HTTP exchange with a fresh client: no connection, cookie or cache outlives a call.
namespace http_client {

using Bytes = std::vector<std::uint8_t>;

// Where an exchange goes and what it may cost.
struct Endpoint {
  std::string url;
  // Covers the whole exchange: name lookup, connection, sending, the reply's head and its body.
  std::chrono::milliseconds time_limit{10000};
  // PEM certificates that may vouch for an HTTPS server; no other certificate is trusted. Must
  // stay valid for the length of the exchange.
  std::string_view trust_roots;
  // Asked before every connection, with the address it would go to once the name is resolved; a
  // refusal ends the exchange with the gate's text. A gated exchange uses no proxy, since a proxy
  // would connect where the gate cannot look.
  std::function<Result<void>(const sockaddr_storage&)> connection_gate{};
};

struct Request {
  enum class Method { get, post };
  Method method = Method::get;
  std::vector<std::string> headers;  // "Name: value"
  std::span<const std::uint8_t> body;
  // Once stop is requested the exchange ends, failed, within about a second.
  std::stop_token stop;
};

struct Response {
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order received
  // The body as read, or why reading it failed; unread bodies are empty.
  Result<Bytes> body = Bytes{};

  // The first header of that name (compared without regard to ASCII case), or nothing.
  const std::string* header(std::string_view name) const;
};

// Which part of the reply's body to read.
struct BodyLimit {
  std::size_t bytes;
};
inline constexpr std::nullopt_t skip_body = std::nullopt;

// Sends the request and reads the reply's head. A failure (no connection, the time limit before
// the head is complete, a protocol error, a status of 400 or above as "http status: NNN") is the
// client's text. The body is then read up to the limit into `Response::body`: a failure there
// (the time limit, a broken connection, a body longer than the limit) is recorded there, so that
// callers can tell asking apart from reading. With `skip_body` the exchange ends after the head.
Result<Response> exchange(const Endpoint& endpoint, const Request& request,
                          std::optional<BodyLimit> body_limit);

// libcurl's and the TLS library's process-wide state, set up before any thread can exchange
// and released when the program is done: hold one for as long as exchanges may run.
class Library {
 public:
  Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  ~Library();
};

}  // namespace http_client
