#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "common/result.h"

// The paths the host remembers between file commands, and the one lock around them.
namespace files {

using Path = std::filesystem::path;

// The file chosen but not yet read, the document the page works on, and where its signed copy
// was last written.
class Files {
 public:
  Result<Path> take_chosen();
  Result<Path> open() const;
  Result<Path> saved() const;
  void choose(Path path);
  void opened(Path path);
  void record_saved(Path path);

 private:
  std::optional<Path> chosen_;
  std::optional<Path> open_;
  std::optional<Path> saved_;
};

class SharedFiles;

// Exclusive access to `Files` for as long as it lives. When it is destroyed by an exception
// that escapes the operation holding it, the lock is marked for good: the slots may be half
// changed, so no later operation may trust them.
class FilesAccess {
 public:
  FilesAccess(FilesAccess&& other) noexcept;
  FilesAccess& operator=(FilesAccess&&) = delete;
  FilesAccess(const FilesAccess&) = delete;
  FilesAccess& operator=(const FilesAccess&) = delete;
  ~FilesAccess();

  Files* operator->() { return files_; }
  Files& operator*() { return *files_; }

 private:
  friend class SharedFiles;
  FilesAccess(std::unique_lock<std::mutex> lock, Files& files, bool& poisoned);

  std::unique_lock<std::mutex> lock_;
  Files* files_;
  bool* poisoned_;
  int exceptions_on_entry_;
};

// The application's one `Files`, behind its mutex.
class SharedFiles {
 public:
  Result<FilesAccess> lock();

 private:
  std::mutex mutex_;
  Files files_;
  bool poisoned_ = false;
};

// Locks the shared files, or fails for good once an earlier operation ended abnormally under
// the lock.
Result<FilesAccess> files(SharedFiles& state);

// A native path as text for the page and for messages: ill-formed parts become U+FFFD.
std::string display(const Path& path);

}  // namespace files
