#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <vector>

#include "common/result.h"

// Whole-file reading and writing for the user's documents. Failures carry the system's error
// text only; the caller names the file.
namespace file_io {

std::string system_error_text(int error_number);

Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path);

// The system calls through which `replace_file` puts bytes on disk; tests put failing ones here.
struct WriteCalls {
  std::function<ssize_t(int fd, const void* data, std::size_t size)> write;
  std::function<int(int fd)> fsync;
};
const WriteCalls& system_write_calls();

// Whether a failure of `replace_file` means that the disk (or the user's share of it) is full.
bool out_of_room(const std::string& failure);

// Saves under way are noted in this folder, one entry per temporary file, each held by the
// program that writes it for as long as it writes; a program killed in the middle of a save thus
// leaves an entry that no one holds. Process-wide; without a folder nothing is noted.
void note_saves_in(std::filesystem::path folder);
// The usual folder: "vellumark/unfinished-saves" in $XDG_STATE_HOME, or in ~/.local/state.
std::filesystem::path default_notes_folder();
// Removes the temporary files of saves whose program ended before finishing them, and their
// entries; entries of saves still under way (in any running program) are left alone. Answers how
// many temporary files were removed.
std::size_t remove_unfinished_saves();

// Gives `target` exactly `bytes`, or leaves it as it was. The bytes go to a new file beside the
// target, reach the disk, and only then take the target's place, so that a failed write (full
// disk, I/O error) can neither truncate an existing file nor leave a partial one behind.
Result<void> replace_file(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                          const WriteCalls& calls = system_write_calls());

}  // namespace file_io
