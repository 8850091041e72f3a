/*
 * Keeps three optional path slots and the lock around them. `SharedFiles::lock` hands out a
 * `FilesAccess` that holds the mutex for as long as it lives. The access counts uncaught
 * exceptions when it is made and again when it is destroyed. If the count has grown, it sets the
 * shared poisoned flag, after which every `lock` fails.
 */
#include "host/files.h"

#include <glib.h>

#include <exception>
#include <memory>
#include <utility>

namespace files {

Result<Path> Files::take_chosen() {
  if (!chosen_) return fail("no PDF was picked or dropped to read");
  // The choice is moved out and cleared, so a second call fails until `choose` runs again.
  Path path = std::move(*chosen_);
  chosen_.reset();
  return path;
}

Result<Path> Files::open() const {
  if (!open_) return fail("no PDF is open");
  return *open_;
}

Result<Path> Files::saved() const {
  if (!saved_) return fail("the signed PDF has not been saved");
  return *saved_;
}

void Files::choose(Path path) { chosen_ = std::move(path); }

void Files::opened(Path path) {
  open_ = std::move(path);
  // A newly opened document has no saved copy yet, so any earlier saved path is dropped.
  saved_.reset();
}

void Files::record_saved(Path path) { saved_ = std::move(path); }

FilesAccess::FilesAccess(std::unique_lock<std::mutex> lock, Files& files, bool& poisoned)
    : lock_(std::move(lock)),
      files_(&files),
      poisoned_(&poisoned),
      exceptions_on_entry_(std::uncaught_exceptions()) {}

// The moved-from lock no longer owns the mutex, so its destructor never sets the flag.
FilesAccess::FilesAccess(FilesAccess&& other) noexcept
    : lock_(std::move(other.lock_)),
      files_(other.files_),
      poisoned_(other.poisoned_),
      exceptions_on_entry_(other.exceptions_on_entry_) {}

FilesAccess::~FilesAccess() {
  // A count higher than at creation means an exception started while this access was alive; one
  // already in flight at creation does not count.
  if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_on_entry_) *poisoned_ = true;
}

Result<FilesAccess> SharedFiles::lock() {
  std::unique_lock<std::mutex> lock(mutex_);
  // The flag is read only after the mutex is held, so a mark made on another thread is seen.
  if (poisoned_) return fail("a previous file operation panicked");
  return FilesAccess(std::move(lock), files_, poisoned_);
}

Result<FilesAccess> files(SharedFiles& state) { return state.lock(); }

std::string display(const Path& path) {
  // The returned text is copied into the `std::string` before `g_free` releases it.
  std::unique_ptr<gchar, decltype(&g_free)> text(g_filename_display_name(path.c_str()), g_free);
  return text.get();
}

}  // namespace files
