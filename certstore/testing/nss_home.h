#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace certstore::testing {

// A user's home as make-nss-home.sh builds it (the browsers' NSS databases and a SoftHSM smart
// card registered with p11-kit), in a fresh temporary folder that goes away with the object.
// Points SOFTHSM2_CONF at the card, which is process-wide: one at a time.
class NssHome {
 public:
  NssHome() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "vellumark-nss-home-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    root_ = pattern;
    const std::string command =
        "'" CERTSTORE_TESTING_DIR "/make-nss-home.sh' '" + root_.string() + "'";
    made_ = std::system(command.c_str()) == 0;
    ::setenv("SOFTHSM2_CONF", (root_ / "softhsm/softhsm2.conf").c_str(), 1);
  }
  NssHome(const NssHome&) = delete;
  NssHome& operator=(const NssHome&) = delete;
  ~NssHome() {
    std::error_code ignored;
    if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
  }

  // Whether the script ran to its end.
  bool made() const { return made_; }
  // The script's whole output: the home, the card's configuration and its certificates.
  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path home() const { return root_ / "home"; }

 private:
  std::filesystem::path root_;
  bool made_ = false;
};

}  // namespace certstore::testing
