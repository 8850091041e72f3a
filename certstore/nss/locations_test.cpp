/*
 * Tests parse_profiles_ini on text and find_locations on a fresh temporary home per test. The
 * parser case mixes CRLF and LF endings, comments, sections that are not profiles, absolute,
 * relative and implicitly relative paths, and a profile without a path. The folder cases cover
 * order, duplicates, missing databases, an empty home and an unreadable list.
 */
#include "certstore/nss/locations.h"

#include <gtest/gtest.h>

#include <fstream>

namespace certstore::nss {
namespace {

namespace fs = std::filesystem;

TEST(FirefoxProfileList, ListsProfileSectionsWithRelativeAndAbsolutePaths) {
  const char* text =
      "[General]\r\nStartWithLastProfile=1\r\n\r\n"
      "[Profile1]\r\nName=work\r\nIsRelative=0\r\nPath=/data/ff/work profile\r\n\r\n"
      "; a comment\n"
      "[Profile0]\nName = default-release\nIsRelative=1\nPath=Profiles/ab12.default-release\n"
      "Default=1\n\n"
      "[Profile2]\nName=no path\nIsRelative=1\n\n"
      "[Install4F96D1932A9F858E]\nDefault=Profiles/other\nLocked=1\n"
      "[Profile3]\nName=implicitly relative\nPath=../shared/./p3";
  auto profiles = parse_profiles_ini(text, "/home/ana/.mozilla/firefox");
  // Three, not four: Profile2 has no Path, and [General] and [Install…] are not profiles.
  ASSERT_EQ(profiles.size(), 3u);
  // Order follows the file, so Profile1 comes before Profile0.
  EXPECT_EQ(profiles[0].name, "work");
  // IsRelative=0 takes the path as written, space included.
  EXPECT_EQ(profiles[0].directory, "/data/ff/work profile");
  EXPECT_EQ(profiles[1].name, "default-release");
  EXPECT_EQ(profiles[1].directory, "/home/ana/.mozilla/firefox/Profiles/ab12.default-release");
  // Profile3 has no IsRelative, so it is joined to the folder and normalised.
  EXPECT_EQ(profiles[2].directory, "/home/ana/.mozilla/shared/p3");
}

// Gives each test its own new folder from mkdtemp and removes it with everything in it afterwards.
class TemporaryHome : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vellumark-locations-XXXXXX";
    // mkdtemp rewrites the XXXXXX in place, so pattern then names the created folder.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    home = pattern;
  }
  void TearDown() override { fs::remove_all(home); }

  void write(const fs::path& relative, const std::string& text) {
    fs::create_directories((home / relative).parent_path());
    // The temporary stream is flushed and closed at the end of the statement, before the test goes
    // on.
    std::ofstream(home / relative) << text;
  }

  fs::path home;
};

TEST_F(TemporaryHome, FindsTheDatabasesThatExistInAFixedOrder) {
  // An empty file is enough, since only the existence of cert9.db is checked.
  write(".pki/nssdb/cert9.db", "");
  // Profile2's ./b.prof resolves to Profile0's folder and is dropped; gone.prof has no cert9.db.
  write(".mozilla/firefox/profiles.ini",
        "[Profile0]\nName=b\nPath=b.prof\n[Profile1]\nName=gone\nPath=gone.prof\n"
        "[Profile2]\nName=again\nPath=./b.prof\n");
  write(".mozilla/firefox/b.prof/cert9.db", "");
  write(".mozilla/firefox/gone.prof/prefs.js", "");  // never had a database
  write(".var/app/org.mozilla.firefox/.mozilla/firefox/profiles.ini",
        "[Profile0]\nName=flat\nIsRelative=1\nPath=f.prof\n");
  write(".var/app/org.mozilla.firefox/.mozilla/firefox/f.prof/cert9.db", "");
  write("proxy.so", "");

  auto locations = find_locations(home, home / "proxy.so");
  ASSERT_TRUE(locations.ok()) << locations.error();
  // Chromium's, Firefox b and the Flatpak profile; the snap installation has no profiles.ini.
  ASSERT_EQ(locations->databases.size(), 3u);
  EXPECT_EQ(locations->databases[0].directory, home / ".pki/nssdb");
  EXPECT_EQ(locations->databases[0].label, "Chrome and Chromium");
  EXPECT_EQ(locations->databases[1].directory, home / ".mozilla/firefox/b.prof");
  EXPECT_EQ(locations->databases[1].label, "Firefox b");
  EXPECT_EQ(locations->databases[2].directory,
            home / ".var/app/org.mozilla.firefox/.mozilla/firefox/f.prof");
  EXPECT_EQ(locations->databases[2].label, "Firefox (Flatpak) flat");
  EXPECT_EQ(locations->p11_kit_proxy, home / "proxy.so");
}

TEST_F(TemporaryHome, AnEmptyHomeHasNothing) {
  // The proxy file does not exist, so the path stays empty.
  auto locations = find_locations(home, home / "no-proxy.so");
  ASSERT_TRUE(locations.ok()) << locations.error();
  EXPECT_TRUE(locations->databases.empty());
  EXPECT_TRUE(locations->p11_kit_proxy.empty());
}

TEST_F(TemporaryHome, AProfileListThatCannotBeReadIsAnError) {
  // A folder where the file should be: it exists, but reading it fails whoever runs the test.
  fs::create_directories(home / "snap/firefox/common/.mozilla/firefox/profiles.ini");
  // An empty proxy path is never looked at.
  auto locations = find_locations(home, "");
  ASSERT_FALSE(locations.ok());
  // The text is read_text's failure message with strerror's text for reading a folder.
  EXPECT_EQ(locations.error(),
            "reading the Firefox profile list " +
                (home / "snap/firefox/common/.mozilla/firefox/profiles.ini").string() +
                " failed: Is a directory");
}

}  // namespace
}  // namespace certstore::nss
