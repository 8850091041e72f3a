#include "host/file_io.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <system_error>

namespace file_io {
namespace {

// Closes a descriptor exactly once.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and reports what the close said, which can be a late write error.
  int close() {
    int status = ::close(fd_);
    fd_ = -1;
    return status;
  }

 private:
  int fd_;
};

std::string random_suffix() {
  thread_local std::random_device device;
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix;
  for (int i = 0; i < 8; ++i) suffix += kAlphabet[device() % (sizeof(kAlphabet) - 1)];
  return suffix;
}

std::mutex notes_mutex;
std::filesystem::path notes_folder;

std::filesystem::path current_notes_folder() {
  std::lock_guard lock(notes_mutex);
  return notes_folder;
}

constexpr std::string_view kNoteExtension = ".saving";

// A temporary file's name as `create_beside` makes it; nothing else is ever removed through a
// note.
bool is_temporary_name(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  return path.is_absolute() && name.size() > 6 && name.front() == '.' && name.ends_with(".part");
}

// The note of one save under way: held locked by this program until the save is over, then
// removed.
class Note {
 public:
  // Notes `temporary` before it exists. Without a folder, or when the note cannot be written, the
  // save goes on without one: the note only tidies up after a program that was killed.
  static std::optional<Note> take(const std::filesystem::path& temporary) {
    auto folder = current_notes_folder();
    if (folder.empty()) return std::nullopt;
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const std::string name = random_suffix() + random_suffix();
    // Written under a name of its own and locked before it takes its final name, so that another
    // program's clean-up never finds it unlocked.
    auto pending = folder / ("." + name + ".new");
    int fd = ::open(pending.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return std::nullopt;
    Note note(fd, folder / (name + std::string(kNoteExtension)));
    const std::string text = std::filesystem::absolute(temporary, ignored).string();
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 ||
        ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
        ::rename(pending.c_str(), note.file_.c_str()) != 0) {
      ::unlink(pending.c_str());
      note.file_.clear();
      return std::nullopt;
    }
    return note;
  }

  Note(Note&& other) noexcept : fd_(std::exchange(other.fd_, -1)), file_(std::move(other.file_)) {
    other.file_.clear();
  }
  Note(const Note&) = delete;
  Note& operator=(const Note&) = delete;
  Note& operator=(Note&&) = delete;
  ~Note() {
    if (!file_.empty()) ::unlink(file_.c_str());
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  Note(int fd, std::filesystem::path file) : fd_(fd), file_(std::move(file)) {}

  int fd_;
  std::filesystem::path file_;
};

struct Temporary {
  std::filesystem::path path;
  int fd;
  std::optional<Note> note;
};

// Creates a new, empty file beside `target` whose name no one else uses, noted as a save under
// way. The mode is the usual one for new files (0666 less the umask).
Result<Temporary> create_beside(const std::filesystem::path& target) {
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  // Room for the dot and the suffix within the usual 255-byte limit of a file name.
  std::string stem = target.filename().string().substr(0, 200);
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto name = folder / ("." + stem + "." + random_suffix() + ".part");
    auto note = Note::take(name);
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return Temporary{name, fd, std::move(note)};
    if (errno != EEXIST) return fail(system_error_text(errno));
  }
  return fail(system_error_text(EEXIST));
}

Result<void> write_all(int fd, std::span<const std::uint8_t> bytes, const WriteCalls& calls) {
  while (!bytes.empty()) {
    ssize_t written = calls.write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(system_error_text(errno));
    }
    if (written == 0) return fail(system_error_text(EIO));
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return {};
}

// The file that writing to `target` would change: a symbolic link is followed, so that saving
// through it updates the file it points to rather than replacing the link.
std::filesystem::path real_target(const std::filesystem::path& target) {
  std::error_code error;
  if (!std::filesystem::is_symlink(target, error)) return target;
  auto resolved = std::filesystem::weakly_canonical(target, error);
  return error ? target : resolved;
}

void sync_folder(const std::filesystem::path& file) {
  std::filesystem::path folder = file.parent_path();
  if (folder.empty()) folder = ".";
  Descriptor descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The new content is in place already; this only hurries the rename to the disk.
  if (descriptor.get() >= 0) ::fsync(descriptor.get());
}

}  // namespace

std::string system_error_text(int error_number) {
  return std::generic_category().message(error_number);
}

bool out_of_room(const std::string& failure) {
  return failure == system_error_text(ENOSPC) || failure == system_error_text(EDQUOT);
}

void note_saves_in(std::filesystem::path folder) {
  std::lock_guard lock(notes_mutex);
  notes_folder = std::move(folder);
}

std::filesystem::path default_notes_folder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  std::filesystem::path base;
  if (state != nullptr && state[0] == '/') {
    base = state;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    base = std::filesystem::path(home) / ".local" / "state";
  } else {
    return {};
  }
  return base / "vellumark" / "unfinished-saves";
}

std::size_t remove_unfinished_saves() {
  auto folder = current_notes_folder();
  std::error_code error;
  if (folder.empty() || !std::filesystem::is_directory(folder, error)) return 0;
  std::size_t removed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (!entry.is_regular_file(error)) continue;
    Descriptor note(::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    // A note that its program still holds is a save under way. One that never got its final name
    // (its program was killed while writing it) names nothing yet and only goes itself.
    if (note.get() < 0 || ::flock(note.get(), LOCK_EX | LOCK_NB) != 0) continue;
    if (entry.path().extension() == kNoteExtension) {
      char buffer[4097];
      ssize_t length = ::read(note.get(), buffer, sizeof buffer - 1);
      if (length > 0 && static_cast<std::size_t>(length) < sizeof buffer - 1) {
        std::filesystem::path temporary(std::string(buffer, static_cast<std::size_t>(length)));
        if (is_temporary_name(temporary) && ::unlink(temporary.c_str()) == 0) ++removed;
      }
    }
    ::unlink(entry.path().c_str());
  }
  return removed;
}

const WriteCalls& system_write_calls() {
  static const WriteCalls calls{
      [](int fd, const void* data, std::size_t size) { return ::write(fd, data, size); },
      [](int fd) { return ::fsync(fd); }};
  return calls;
}

Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path) {
  Descriptor descriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (descriptor.get() < 0) return fail(system_error_text(errno));
  std::vector<std::uint8_t> bytes;
  struct stat status {};
  if (::fstat(descriptor.get(), &status) == 0 && status.st_size > 0) {
    bytes.reserve(static_cast<std::size_t>(status.st_size));
  }
  std::uint8_t buffer[1 << 16];
  for (;;) {
    ssize_t count = ::read(descriptor.get(), buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) continue;
      return fail(system_error_text(errno));
    }
    if (count == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + count);
  }
  return bytes;
}

Result<void> replace_file(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                          const WriteCalls& calls) {
  auto destination = real_target(target);
  auto created = create_beside(destination);
  RETURN_IF_FAILED(created);
  const std::filesystem::path temporary = created->path;
  Descriptor descriptor(created->fd);

  auto give_up = [&path = temporary](int error_number) -> Result<void> {
    ::unlink(path.c_str());
    return fail(system_error_text(error_number));
  };

  // A replaced file keeps its permissions and, where allowed, its owner.
  struct stat existing {};
  if (::stat(destination.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
    if (::fchmod(descriptor.get(), existing.st_mode & 07777) != 0) return give_up(errno);
    if (::fchown(descriptor.get(), existing.st_uid, existing.st_gid) != 0 && errno != EPERM) {
      return give_up(errno);
    }
  }

  if (auto written = write_all(descriptor.get(), bytes, calls); !written) {
    ::unlink(temporary.c_str());
    return written;
  }
  if (calls.fsync(descriptor.get()) != 0) return give_up(errno);
  if (descriptor.close() != 0) return give_up(errno);
  if (::rename(temporary.c_str(), destination.c_str()) != 0) return give_up(errno);
  sync_folder(destination);
  return {};
}

}  // namespace file_io
