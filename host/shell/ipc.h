#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "common/result.h"

namespace shell {

using Bytes = std::vector<std::uint8_t>;
using Json = nlohmann::json;

// A command's body: named arguments as a JSON object, or raw bytes.
using Body = std::variant<Json, Bytes>;

struct CommandRequest {
  std::string name;
  Body body = Json::object();
  std::map<std::string, std::string> headers;  // names in lower case
  // Requested once the application shuts down: a command that waits long (on the network) ends
  // early rather than holding up the end of the program.
  std::stop_token stop;

  bool has_raw_body() const { return std::holds_alternative<Bytes>(body); }
  const std::string* header(const std::string& lower_case_name) const;
};

// What a command answers on success: a JSON value or raw bytes.
using Answer = std::variant<Json, Bytes>;

// Failures of the shell itself (unknown command, undecodable arguments) are told apart from
// failures of a command, so that the page can be answered with the right status.
enum class FailureKind { command, arguments, unknown_command, refused };

struct Reply {
  Result<Answer> result;
  FailureKind failure_kind = FailureKind::command;
};

// The answer channel of one request. It may be moved to a worker thread; `send` may be called
// from any thread, exactly once, and hands the reply back to the main loop.
class Responder {
 public:
  using Deliver = std::function<void(Reply)>;
  explicit Responder(Deliver deliver);
  Responder(Responder&&) noexcept;
  Responder& operator=(Responder&&) noexcept;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder();

  void send(Result<Answer> result);
  void answer(Reply reply);
  // Answers with a failure of the shell itself; the host's code did not run.
  void refuse(FailureKind kind, std::string message);

 private:
  Deliver deliver_;
};

// Decoding of named arguments; failures carry the shell's own argument-error text.
namespace args {
Result<std::string> text(const CommandRequest& request, const std::string& key);
Result<Bytes> bytes(const CommandRequest& request, const std::string& key);
// Whether a failure text is one of the decoders' above.
bool is_argument_error(const std::string& message);
}  // namespace args

}  // namespace shell
