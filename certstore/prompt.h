#pragma once

#include <optional>
#include <string>

namespace certstore {

// A PIN or password as the user typed it; the memory that held it is wiped when it goes.
class Secret {
 public:
  explicit Secret(std::string text) : text_(std::move(text)) {}
  Secret(Secret&& other) noexcept : text_(std::move(other.text_)) { other.wipe(); }
  Secret& operator=(Secret&& other) noexcept {
    if (this != &other) {
      wipe();
      text_ = std::move(other.text_);
      other.wipe();
    }
    return *this;
  }
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  ~Secret() { wipe(); }

  const std::string& text() const { return text_; }

 private:
  void wipe();
  std::string text_;
};

// What the user is asked for: the PIN or password of one token.
struct PinRequest {
  std::string token;       // the token's label, e.g. a smart card's or "Firefox default-release"
  bool retry = false;      // the previous PIN for this token was wrong
  bool final_try = false;  // the token says one more wrong PIN locks it
};

// Asks the user for PINs while a key operation waits. Called on the thread that signs; blocks it
// until the user answers.
class Prompt {
 public:
  virtual ~Prompt() = default;
  // The PIN typed, or nothing when the user cancelled.
  virtual std::optional<Secret> ask(const PinRequest& request) = 0;
};

}  // namespace certstore
