/*
 * Finds the NSS databases of a user's browsers under the home folder. find_locations checks
 * Chromium's shared folder first. Then, for each Firefox installation in the fixed table, it reads
 * profiles.ini, parses it with parse_profiles_ini, and adds each profile folder that holds
 * cert9.db. Folders resolving to the same canonical path are added once. The p11-kit proxy path is
 * kept only if it exists. A path that cannot be inspected or read fails the whole search.
 */
#include "certstore/nss/locations.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

namespace certstore::nss {
namespace {

namespace fs = std::filesystem;

std::string_view trim(std::string_view text) {
  const char* blanks = " \t\r";
  auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  // A non-blank exists here, so find_last_not_of cannot be npos: "  ab \r" gives first 2, last 3,
  // length 2, so "ab".
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Whether `path` exists; a path that cannot be looked at (a folder without permission on the
// way) is a failure rather than an absence.
Result<bool> is_there(const fs::path& path) {
  std::error_code error;
  auto status = fs::status(path, error);
  // not_found is the only error taken as absence; fs::exists on that status then yields false.
  if (error && status.type() != fs::file_type::not_found) {
    return fail("looking at " + path.string() + " failed: " + error.message());
  }
  return fs::exists(status);
}

Result<std::string> read_text(const fs::path& path) {
  auto failure = [&] {
    return fail("reading the Firefox profile list " + path.string() +
                " failed: " + std::strerror(errno));
  };
  // fclose runs on every return, the failing ones included.
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) return failure();
  std::string text;
  char buffer[4096];
  std::size_t count;
  while ((count = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) text.append(buffer, count);
  // A zero count ends the loop both at end of file and on error; ferror tells them apart, so a
  // folder at this path fails instead of reading as empty.
  if (std::ferror(file.get())) return failure();
  return text;
}

struct FirefoxInstallation {
  fs::path folder;  // below the home folder
  std::string label;
};

// Searched in this order; each label prefixes its profiles' names, as in "Firefox (Flatpak) flat".
const FirefoxInstallation kFirefoxInstallations[] = {
    {".mozilla/firefox", "Firefox"},
    {"snap/firefox/common/.mozilla/firefox", "Firefox (snap)"},
    {".var/app/org.mozilla.firefox/.mozilla/firefox", "Firefox (Flatpak)"},
};

}  // namespace

std::vector<Profile> parse_profiles_ini(std::string_view text, const fs::path& folder) {
  struct Section {
    std::string name;
    std::optional<std::string> path;
    bool relative = true;
  };
  std::vector<Section> sections;
  bool in_profile = false;
  std::size_t start = 0;
  // The <= reads a last line that has no newline; after it start is size()+1, which ends the loop.
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    auto line = trim(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      // Profiles are the sections [Profile0], [Profile1] …; [General] and [Install…] are not.
      in_profile = line.starts_with("[Profile") && line.back() == ']';
      if (in_profile) sections.emplace_back();
      continue;
    }
    auto equals = line.find('=');
    // Keys outside a [Profile…] section are ignored, so sections.back() below always exists.
    if (!in_profile || equals == std::string_view::npos) continue;
    auto key = trim(line.substr(0, equals));
    auto value = std::string(trim(line.substr(equals + 1)));
    // Keys are compared after trimming, so "Name = default-release" counts; a repeated key
    // overwrites the earlier value.
    if (key == "Name") sections.back().name = value;
    if (key == "Path") sections.back().path = value;
    // Any value but "0" keeps the path relative, as does a section without IsRelative.
    if (key == "IsRelative") sections.back().relative = value != "0";
  }

  std::vector<Profile> profiles;
  for (const auto& section : sections) {
    // A section without a Path, or with an empty one, yields no profile.
    if (!section.path || section.path->empty()) continue;
    fs::path directory = section.relative ? folder / *section.path : fs::path(*section.path);
    // lexically_normal resolves "." and ".." without touching the disk: /home/ana/.mozilla/firefox
    // with ../shared/./p3 gives /home/ana/.mozilla/shared/p3.
    profiles.push_back({section.name, directory.lexically_normal()});
  }
  return profiles;
}

Result<Locations> find_locations(const fs::path& home, const fs::path& p11_kit_proxy) {
  Locations locations;
  std::vector<fs::path> seen;
  // Adds a folder only when cert9.db is there. Its weakly_canonical form, or the path as given if
  // that fails, stops one database being added twice, as b.prof and ./b.prof would be.
  auto add = [&](const fs::path& directory, std::string label) -> Result<void> {
    auto found = is_there(directory / "cert9.db");
    RETURN_IF_FAILED(found);
    if (!*found) return {};
    std::error_code error;
    auto canonical = fs::weakly_canonical(directory, error);
    if (error) canonical = directory;
    if (std::find(seen.begin(), seen.end(), canonical) != seen.end()) return {};
    seen.push_back(canonical);
    locations.databases.push_back({directory, std::move(label)});
    return {};
  };

  // Chromium's database comes first, so it wins over any profile that resolves to the same folder.
  if (auto added = add(home / ".pki/nssdb", "Chrome and Chromium"); !added)
    return fail(added.error());

  for (const auto& installation : kFirefoxInstallations) {
    auto folder = home / installation.folder;
    auto list = folder / "profiles.ini";
    auto found = is_there(list);
    RETURN_IF_FAILED(found);
    // A missing profiles.ini skips that installation; one that exists but cannot be read ends the
    // search with its error.
    if (!*found) continue;
    auto text = read_text(list);
    RETURN_IF_FAILED(text);
    for (const auto& profile : parse_profiles_ini(*text, folder)) {
      auto added = add(profile.directory, installation.label + " " + profile.name);
      RETURN_IF_FAILED(added);
    }
  }

  // An empty proxy path means none is configured; a configured path that does not exist stays
  // empty rather than failing.
  if (!p11_kit_proxy.empty()) {
    auto found = is_there(p11_kit_proxy);
    RETURN_IF_FAILED(found);
    if (*found) locations.p11_kit_proxy = p11_kit_proxy;
  }
  return locations;
}

}  // namespace certstore::nss
