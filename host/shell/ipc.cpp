/*
 * Implements the answer channel of one request and the decoding of named arguments from a request
 * body. A Responder holds one delivery callback: `answer` clears it before calling it, so a reply
 * goes out at most once, and the destructor sends a failure only when no answer went out. `send`
 * and `refuse` both go through `answer`; `refuse` also tags the reply with a shell failure kind.
 * The argument decoders share one lookup that checks the body is a JSON object holding the key.
 * Every decoder failure text starts with the same prefix, which is how `is_argument_error`
 * recognizes it.
 */
#include "host/shell/ipc.h"

#include <utility>

namespace shell {

const std::string* CommandRequest::header(const std::string& lower_case_name) const {
  auto found = headers.find(lower_case_name);
  // The pointer points into `headers` and stays valid only while that map is not changed; the name
  // is not lower-cased here, so the caller must pass it lower case already.
  return found == headers.end() ? nullptr : &found->second;
}

Responder::Responder(Deliver deliver) : deliver_(std::move(deliver)) {}
Responder::Responder(Responder&&) noexcept = default;
Responder& Responder::operator=(Responder&&) noexcept = default;

// A request must never be left unanswered: a responder dropped without an answer (a task that
// returned early by mistake) still tells the page something went wrong.
Responder::~Responder() {
  if (deliver_) deliver_(Reply{fail("the command ended without an answer")});
}

void Responder::send(Result<Answer> result) { answer(Reply{std::move(result)}); }

void Responder::answer(Reply reply) {
  if (!deliver_) return;
  // The callback is taken out before it is called, so a second `send`, `refuse` or the destructor
  // finds `deliver_` empty and does nothing, even when called from within the delivery itself.
  auto deliver = std::exchange(deliver_, nullptr);
  deliver(std::move(reply));
}

void Responder::refuse(FailureKind kind, std::string message) {
  answer(Reply{fail(std::move(message)), kind});
}

namespace args {
namespace {

constexpr std::string_view kPrefix = "invalid arguments for command ";

Result<const Json*> member(const CommandRequest& request, const std::string& key) {
  const auto* object = std::get_if<Json>(&request.body);
  if (object == nullptr || !object->is_object()) {
    return fail(std::string(kPrefix) + request.name + ": expected a JSON object");
  }
  auto found = object->find(key);
  if (found == object->end()) {
    return fail(std::string(kPrefix) + request.name + ": missing key " + key);
  }
  return &*found;
}

}  // namespace

Result<std::string> text(const CommandRequest& request, const std::string& key) {
  auto value = member(request, key);
  RETURN_IF_FAILED(value);
  if (!(*value)->is_string()) {
    return fail(std::string(kPrefix) + request.name + ": " + key + " must be a text");
  }
  return (*value)->get<std::string>();
}

Result<Bytes> bytes(const CommandRequest& request, const std::string& key) {
  auto value = member(request, key);
  RETURN_IF_FAILED(value);
  const Json& array = **value;
  const std::string wrong =
      std::string(kPrefix) + request.name + ": " + key + " must be an array of bytes";
  if (!array.is_array()) return fail(wrong);
  Bytes out;
  out.reserve(array.size());
  for (const auto& item : array) {
    if (!item.is_number_integer()) return fail(wrong);
    auto number = item.get<std::int64_t>();
    // The range is checked on the 64-bit value, so 256 or -1 fail instead of wrapping to 0 or 255
    // in the cast below.
    if (number < 0 || number > 255) return fail(wrong);
    out.push_back(static_cast<std::uint8_t>(number));
  }
  return out;
}

bool is_argument_error(const std::string& message) { return message.starts_with(kPrefix); }

}  // namespace args
}  // namespace shell
