#pragma once

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "host/shell/dialogs.h"
#include "host/shell/opener.h"

namespace testing_support {

// Dialogs that answer from a script, one answer per dialog shown, and remember what was shown.
class ScriptedDialogs : public shell::DialogService {
 public:
  std::deque<shell::DialogChoice> answers;
  std::vector<shell::OpenDialog> opened;
  std::vector<shell::SaveDialog> saved;

  static shell::DialogChoice choose(std::filesystem::path path) { return {std::move(path), {}}; }
  static shell::DialogChoice cancel() { return {}; }
  static shell::DialogChoice remote(std::string reason) { return {{}, std::move(reason)}; }

  shell::DialogChoice pick_file(const shell::OpenDialog& dialog) override {
    opened.push_back(dialog);
    return next();
  }
  shell::DialogChoice pick_save_location(const shell::SaveDialog& dialog) override {
    saved.push_back(dialog);
    return next();
  }

 private:
  shell::DialogChoice next() {
    if (answers.empty()) return cancel();
    auto answer = std::move(answers.front());
    answers.pop_front();
    return answer;
  }
};

// An opener that records what it was asked to open, failing with `failure` when that is set.
class RecordingOpener : public shell::Opener {
 public:
  std::vector<std::string> calls;
  std::string failure;

  Result<void> open_path(const std::filesystem::path& path) override {
    return record("open " + path.string());
  }
  Result<void> open_address(const std::string& address) override {
    return record("open " + address);
  }
  Result<void> reveal(const std::filesystem::path& path) override {
    return record("reveal " + path.string());
  }

 private:
  Result<void> record(std::string call) {
    calls.push_back(std::move(call));
    if (!failure.empty()) return fail(failure);
    return {};
  }
};

}  // namespace testing_support
