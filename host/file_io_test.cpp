/*
 * Tests whole-file reading and replacing against real files in throwaway folders. Write failures
 * are injected through `WriteCalls` that stop after a byte budget or fail the flush. Each failing
 * case checks two things: the target keeps its old bytes, and no temporary file is left beside it.
 * The unfinished-saves fixture points the notes folder at its own folder for each test and
 * switches notes off afterwards. Its kill test forks a child that stalls mid-write, so the child
 * leaves a note that no one holds.
 */
#include "host/file_io.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <future>
#include <thread>

#include "host/testing/temp_folder.h"

namespace {

using testing_support::TempFolder;

// Content that a failed replacement must leave untouched; it differs from `signed_bytes()` in both
// length and bytes, so any partial write would show in the comparison.
const std::vector<std::uint8_t> kOld = {'o', 'l', 'd', ' ', 'c', 'o', 'n', 't', 'e', 'n', 't'};

// 200,000 bytes is more than the 100,000- and 4096-byte budgets below, so those saves fail part
// way.
std::vector<std::uint8_t> signed_bytes() {
  std::vector<std::uint8_t> bytes(200'000);
  // Each byte is its index times 7 cut to 8 bits (index 37 gives 259 mod 256 = 3), so a shifted or
  // truncated copy does not compare equal.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  return bytes;
}

// Write calls that let `budget` bytes through and then fail with `error`, as a disk that fills
// up or breaks in the middle of a save.
file_io::WriteCalls failing_after(std::size_t budget, int error) {
  // The lambda's call operator is const, so the remaining budget sits behind a shared pointer that
  // every copy made by `std::function` shares and counts down.
  auto left = std::make_shared<std::size_t>(budget);
  return {[left, error](int fd, const void* data, std::size_t size) -> ssize_t {
            if (*left == 0) {
              errno = error;
              return -1;
            }
            // A request larger than what is left is cut short, like a short write. `write_all`
            // then calls again and, with nothing left, gets the error. With a 100,000-byte budget,
            // the first call writes 100,000 bytes and the second returns -1 with ENOSPC.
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
  // The flush case lets every byte through but fails `fsync`, so the failure comes after writing
  // and before the rename.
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
    // The expected texts are the generic system messages for ENOSPC and EIO, which
    // `system_error_text` passes on unchanged.
    EXPECT_EQ(written.error(), c.text) << c.what;
    EXPECT_EQ(TempFolder::read(target), kOld) << c.what;
    // A single name means the temporary file was unlinked on failure.
    EXPECT_EQ(folder.names(), std::vector<std::string>{"acta-signed.pdf"}) << c.what;
  }
}

// With no earlier file, the rename never happens and the unlinked temporary file was the only
// trace.
TEST(ReplaceFile, AFailedWriteOfANewFileLeavesNoFile) {
  TempFolder folder;
  auto written =
      file_io::replace_file(folder / "new.pdf", signed_bytes(), failing_after(10, ENOSPC));
  ASSERT_FALSE(written.ok());
  EXPECT_TRUE(folder.names().empty());
}

TEST(ReplaceFile, ReplacesTheWholeContentAndKeepsThePermissions) {
  TempFolder folder;
  // The old file is larger than the new bytes, so a copy over it in place would leave a tail; the
  // rename gives exactly the 200,000 new bytes.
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
  // With umask 022, the new file's 0666 becomes 0666 & ~022 = 0644; the old mask is restored right
  // after the call.
  mode_t mask = ::umask(022);
  auto written = file_io::replace_file(folder / "new.pdf", kOld);
  ::umask(mask);
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(TempFolder::read(folder / "new.pdf"), kOld);
  struct stat status {};
  ASSERT_EQ(::stat((folder / "new.pdf").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0644u);
}

// `real_target` follows the link, so the rename lands on `real.pdf` and the link itself is never
// replaced.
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
  // The temporary file is written, but renaming a file over a directory fails with EISDIR, and the
  // temporary file is removed.
  auto into_folder = file_io::replace_file(folder / "a folder.pdf", kOld);
  ASSERT_FALSE(into_folder.ok());
  EXPECT_EQ(into_folder.error(), "Is a directory");
  EXPECT_EQ(folder.names(), std::vector<std::string>{"a folder.pdf"});

  // Creating the temporary file in a folder that does not exist fails with ENOENT, which is not
  // EEXIST, so no further names are tried.
  auto nowhere = file_io::replace_file(folder / "missing" / "x.pdf", kOld);
  ASSERT_FALSE(nowhere.ok());
  EXPECT_EQ(nowhere.error(), "No such file or directory");
}

// Saves noted in a folder of their own, as the program does; the notes are off again afterwards.
class UnfinishedSaves : public ::testing::Test {
 protected:
  // Notes are a process-wide setting, so each test sets its own folder and clears it on the way
  // out.
  UnfinishedSaves() { file_io::note_saves_in(notes.path()); }
  ~UnfinishedSaves() override { file_io::note_saves_in({}); }

  TempFolder notes;
  TempFolder documents;
};

TEST_F(UnfinishedSaves, AFinishedOrFailedSaveLeavesNoNoteBehind) {
  ASSERT_TRUE(file_io::replace_file(documents / "a.pdf", signed_bytes()).ok());
  // The failed save's note is unlinked when its `Note` is destroyed, so neither save leaves
  // anything for the clean-up to remove.
  ASSERT_FALSE(
      file_io::replace_file(documents / "b.pdf", signed_bytes(), failing_after(10, ENOSPC)).ok());
  EXPECT_EQ(documents.names(), std::vector<std::string>{"a.pdf"});
  EXPECT_TRUE(notes.names().empty());
  EXPECT_EQ(file_io::remove_unfinished_saves(), 0u);
}

// A program killed in the middle of a save leaves its temporary file; the next start removes it
// and nothing else, while saves still under way in a running program are left alone.
TEST_F(UnfinishedSaves, TheNextStartRemovesWhatAKilledSaveLeftAndOnlyThat) {
  auto original = documents.write("acta-signed.pdf", kOld);
  int started[2];
  ASSERT_EQ(::pipe(started), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child is killed with SIGKILL, so no destructor runs: its temporary file and its note both
  // stay. The kernel drops the note's lock when the process dies.
  if (child == 0) {
    // Writes half of the file, tells the parent, and waits there to be killed.
    file_io::WriteCalls stalling{[&](int fd, const void* data, std::size_t size) -> ssize_t {
                                   ssize_t written = ::write(fd, data, size / 2);
                                   char ready = 1;
                                   (void)::write(started[1], &ready, 1);
                                   // The child never returns from here; the parent's kill is what
                                   // ends it.
                                   for (;;) ::pause();
                                   return written;
                                 },
                                 [](int fd) { return ::fsync(fd); }};
    (void)file_io::replace_file(original, signed_bytes(), stalling);
    ::_exit(0);
  }
  char ready = 0;
  // Once this byte arrives, the child is known to be inside its write, with the temporary file
  // created and the note renamed and locked.
  ASSERT_EQ(::read(started[0], &ready, 1), 1);
  ::close(started[0]);
  ::close(started[1]);
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  ASSERT_EQ(documents.names().size(), 2u);  // the original and the killed save's temporary file

  // A save under way in this program, stalled in its writing until released.
  std::promise<void> release;
  std::atomic<bool> writing = false;
  auto released = release.get_future().share();
  file_io::WriteCalls waiting{[&](int fd, const void* data, std::size_t size) -> ssize_t {
                                writing = true;
                                released.wait();
                                return ::write(fd, data, size);
                              },
                              [](int fd) { return ::fsync(fd); }};
  // This save holds its note's flock. Locks belong to an open file description, so the clean-up's
  // own open of the note conflicts with it even within this process.
  auto running = std::async(std::launch::async, [&] {
    return file_io::replace_file(documents / "other-signed.pdf", signed_bytes(), waiting);
  });
  while (!writing) std::this_thread::yield();

  // A note that names anything but a temporary file is not followed.
  auto bait = documents.write("bait.pdf", kOld);
  // The forged note is unlocked and names a file without the leading dot and `.part` ending, so
  // the clean-up deletes the note but not the file.
  std::ofstream(notes / "forged.saving") << bait.string();

  // Only the killed save's temporary file counts: the forged note is unlinked too, but it removed
  // no file.
  EXPECT_EQ(file_io::remove_unfinished_saves(), 1u);
  auto names = documents.names();
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0].front(), '.');  // the running save's temporary file
  EXPECT_EQ(names[1], "acta-signed.pdf");
  EXPECT_EQ(names[2], "bait.pdf");
  EXPECT_EQ(TempFolder::read(original), kOld);
  // The killed save's note and the forged note are gone; only the held one is left.
  EXPECT_EQ(notes.names().size(), 1u);  // the running save's

  release.set_value();
  ASSERT_TRUE(running.get().ok());
  EXPECT_EQ(documents.names(),
            (std::vector<std::string>{"acta-signed.pdf", "bait.pdf", "other-signed.pdf"}));
  EXPECT_TRUE(notes.names().empty());
}

// The 200,000-byte file takes four reads of up to 65,536 bytes plus a final read of zero.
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
  // Opening a directory read-only succeeds on Linux; the following read fails with EISDIR.
  auto directory = file_io::read_file(folder.path());
  ASSERT_FALSE(directory.ok());
  EXPECT_EQ(directory.error(), "Is a directory");
}

}  // namespace
