#include "host/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "host/testing/temp_folder.h"

namespace {

using testing_support::TempFolder;

const std::vector<std::uint8_t> kOld = {'o', 'l', 'd', ' ', 'c', 'o', 'n', 't', 'e', 'n', 't'};

std::vector<std::uint8_t> signed_bytes() {
  std::vector<std::uint8_t> bytes(200'000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  return bytes;
}

// Write calls that let `budget` bytes through and then fail with `error`, as a disk that fills
// up or breaks in the middle of a save.
file_io::WriteCalls failing_after(std::size_t budget, int error) {
  auto left = std::make_shared<std::size_t>(budget);
  return {[left, error](int fd, const void* data, std::size_t size) -> ssize_t {
            if (*left == 0) {
              errno = error;
              return -1;
            }
            std::size_t now = std::min(size, *left);
            *left -= now;
            return ::write(fd, data, now);
          },
          [](int fd) { return ::fsync(fd); }};
}

TEST(ReplaceFile, AFailedWriteLeavesTheExistingFileAndNoTraceBehind) {
  struct Case {
    const char* what;
    file_io::WriteCalls calls;
    const char* text;
  };
  const Case cases[] = {
      {"disk full half way", failing_after(100'000, ENOSPC), "No space left on device"},
      {"disk full at once", failing_after(0, ENOSPC), "No space left on device"},
      {"write error", failing_after(4096, EIO), "Input/output error"},
      {"flush error",
       {file_io::system_write_calls().write,
        [](int) {
          errno = EIO;
          return -1;
        }},
       "Input/output error"},
  };
  for (const auto& c : cases) {
    TempFolder folder;
    auto target = folder.write("acta-signed.pdf", kOld);
    auto written = file_io::replace_file(target, signed_bytes(), c.calls);
    ASSERT_FALSE(written.ok()) << c.what;
    EXPECT_EQ(written.error(), c.text) << c.what;
    EXPECT_EQ(TempFolder::read(target), kOld) << c.what;
    EXPECT_EQ(folder.names(), std::vector<std::string>{"acta-signed.pdf"}) << c.what;
  }
}

TEST(ReplaceFile, AFailedWriteOfANewFileLeavesNoFile) {
  TempFolder folder;
  auto written =
      file_io::replace_file(folder / "new.pdf", signed_bytes(), failing_after(10, ENOSPC));
  ASSERT_FALSE(written.ok());
  EXPECT_TRUE(folder.names().empty());
}

TEST(ReplaceFile, ReplacesTheWholeContentAndKeepsThePermissions) {
  TempFolder folder;
  auto target = folder.write("acta-signed.pdf", std::vector<std::uint8_t>(500'000, 'x'));
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  auto bytes = signed_bytes();
  ASSERT_TRUE(file_io::replace_file(target, bytes).ok());
  EXPECT_EQ(TempFolder::read(target), bytes);
  struct stat status {};
  ASSERT_EQ(::stat(target.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(folder.names(), std::vector<std::string>{"acta-signed.pdf"});
}

TEST(ReplaceFile, CreatesANewFileWithTheUsualPermissions) {
  TempFolder folder;
  mode_t mask = ::umask(022);
  auto written = file_io::replace_file(folder / "new.pdf", kOld);
  ::umask(mask);
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(TempFolder::read(folder / "new.pdf"), kOld);
  struct stat status {};
  ASSERT_EQ(::stat((folder / "new.pdf").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0644u);
}

TEST(ReplaceFile, SavingThroughALinkChangesTheLinkedFileAndKeepsTheLink) {
  TempFolder folder;
  auto real = folder.write("real.pdf", kOld);
  std::filesystem::create_symlink(real, folder / "link.pdf");
  ASSERT_TRUE(file_io::replace_file(folder / "link.pdf", signed_bytes()).ok());
  EXPECT_TRUE(std::filesystem::is_symlink(folder / "link.pdf"));
  EXPECT_EQ(TempFolder::read(real), signed_bytes());
}

TEST(ReplaceFile, ReportsTheSystemsReasonWhenTheTargetCannotBeWritten) {
  TempFolder folder;
  std::filesystem::create_directory(folder / "a folder.pdf");
  auto into_folder = file_io::replace_file(folder / "a folder.pdf", kOld);
  ASSERT_FALSE(into_folder.ok());
  EXPECT_EQ(into_folder.error(), "Is a directory");
  EXPECT_EQ(folder.names(), std::vector<std::string>{"a folder.pdf"});

  auto nowhere = file_io::replace_file(folder / "missing" / "x.pdf", kOld);
  ASSERT_FALSE(nowhere.ok());
  EXPECT_EQ(nowhere.error(), "No such file or directory");
}

TEST(ReadFile, ReadsEveryByteOrSaysWhyNot) {
  TempFolder folder;
  auto bytes = signed_bytes();
  auto file = folder.write("big.pdf", bytes);
  auto read = file_io::read_file(file);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(*read, bytes);

  auto empty = file_io::read_file(folder.write("empty.pdf", {}));
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());

  auto missing = file_io::read_file(folder / "missing.pdf");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory");
  auto directory = file_io::read_file(folder.path());
  ASSERT_FALSE(directory.ok());
  EXPECT_EQ(directory.error(), "Is a directory");
}

}  // namespace
