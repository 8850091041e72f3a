#pragma once

#include <filesystem>
#include <string>

#include "common/result.h"

// Hands files and web addresses to the user's own applications.
namespace shell {

class Opener {
 public:
  virtual ~Opener() = default;
  // Starts the default application for the file or address and does not wait for it.
  virtual Result<void> open_path(const std::filesystem::path& path) = 0;
  virtual Result<void> open_address(const std::string& address) = 0;
  // Shows the file selected in the file manager.
  virtual Result<void> reveal(const std::filesystem::path& path) = 0;
};

// Default applications through GIO; revealing through the desktop's file manager service
// (org.freedesktop.FileManager1), or by opening the file's folder where no such service answers.
class GioOpener final : public Opener {
 public:
  Result<void> open_path(const std::filesystem::path& path) override;
  Result<void> open_address(const std::string& address) override;
  Result<void> reveal(const std::filesystem::path& path) override;
};

}  // namespace shell
