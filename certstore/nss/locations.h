#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace certstore::nss {

// An NSS database (cert9.db and key4.db in one folder) and the label its token gets, which names
// it in PIN prompts.
struct Database {
  std::filesystem::path directory;
  std::string label;
};

// Where a user's identities live: the browsers' databases, in a fixed order, and p11-kit's proxy
// module when it is installed.
struct Locations {
  std::vector<Database> databases;
  std::filesystem::path p11_kit_proxy;  // empty when there is none
};

struct Profile {
  std::string name;
  std::filesystem::path directory;
};

// The profiles that a Firefox profiles.ini in `folder` lists, in the order it lists them.
std::vector<Profile> parse_profiles_ini(std::string_view text, const std::filesystem::path& folder);

// Looks for the databases under `home`: Chromium's shared one, then the profiles of Firefox as
// installed from packages, snap and Flatpak. A database or profile list that does not exist
// adds nothing; one that exists but cannot be read is an error.
Result<Locations> find_locations(const std::filesystem::path& home,
                                 const std::filesystem::path& p11_kit_proxy);

}  // namespace certstore::nss
