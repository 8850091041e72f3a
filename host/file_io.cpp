#include "host/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

// Creates a new, empty file beside `target` whose name no one else uses. The mode is the usual
// one for new files (0666 less the umask).
Result<std::pair<std::filesystem::path, int>> create_beside(const std::filesystem::path& target) {
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  // Room for the dot and the suffix within the usual 255-byte limit of a file name.
  std::string stem = target.filename().string().substr(0, 200);
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto name = folder / ("." + stem + "." + random_suffix() + ".part");
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return std::pair{name, fd};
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
  auto [temporary, fd] = *created;
  Descriptor descriptor(fd);

  // Captured through a name of its own: clang 14 cannot capture a structured binding.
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
