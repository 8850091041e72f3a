/*
 * Tests the order of `resolve_asset`'s fallbacks and its miss log, the extension-to-type mapping,
 * and that the embedded page decompresses to the files the page build produced.
 */
#include "host/shell/assets.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "host/configuration.h"

namespace {

// Each case gives the requested path, the files present, the name expected to be served (`nullopt`
// for none) and the expected misses as "missed -> next".
struct LookupCase {
  const char* requested;
  std::vector<std::string> files;
  std::optional<std::string> served;
  std::vector<std::string> misses;
};

TEST(AssetLookup, TriesTheFallbacksInOrderAndLogsEachMiss) {
  // For example, "/a/b" with only "index.html" present misses three times, then serves
  // "index.html".
  const LookupCase cases[] = {
      {"/", {"index.html"}, "index.html", {}},
      {"", {"index.html"}, "index.html", {}},
      {"/app.js", {"index.html", "app.js"}, "app.js", {}},
      {"/about", {"index.html", "about.html"}, "about.html", {"about -> about.html"}},
      {"/docs",
       {"index.html", "docs/index.html"},
       "docs/index.html",
       {"docs -> docs.html", "docs.html -> docs/index.html"}},
      {"/a/b",
       {"index.html"},
       "index.html",
       {"a/b -> a/b.html", "a/b.html -> a/b/index.html", "a/b/index.html -> index.html"}},
      {"/missing",
       {"app.js"},
       std::nullopt,
       {"missing -> missing.html", "missing.html -> missing/index.html",
        "missing/index.html -> index.html"}},
  };
  for (const auto& c : cases) {
    std::map<std::string, shell::EmbeddedAsset> assets;
    // Only the names matter for lookup, so each asset is empty.
    for (const auto& file : c.files) assets[file] = {};
    std::vector<std::string> misses;
    auto served = shell::resolve_asset(
        assets, c.requested, [&](std::string_view missed, std::string_view next) {
          misses.push_back(std::string(missed) + " -> " + std::string(next));
        });
    EXPECT_EQ(served, c.served) << c.requested;
    EXPECT_EQ(misses, c.misses) << c.requested;
  }
}

TEST(AssetContentType, FollowsTheExtension) {
  EXPECT_EQ(shell::content_type_for("index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(shell::content_type_for("app.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(shell::content_type_for("pdf.worker.min.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(shell::content_type_for("data.bin"), "application/octet-stream");
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(EmbeddedPage, DecompressesToExactlyTheBuiltFiles) {
  auto context = configuration::application_context();
  // Four embedded files are expected; the check fails if the page build adds or drops one.
  ASSERT_EQ(context.assets.size(), 4u);
  for (const auto& [name, asset] : context.assets) {
    auto bytes = shell::decompress_asset(asset);
    ASSERT_TRUE(bytes.ok()) << name;
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()),
              read_file(std::string(PAGE_BUILD_DIR) + "/" + name))
        << name;
  }
}

// Four arbitrary bytes that are claimed to inflate to 100 must fail rather than be served.
TEST(EmbeddedPage, ADamagedFileIsReportedNotServed) {
  const std::uint8_t garbage[] = {1, 2, 3, 4};
  auto bytes = shell::decompress_asset({garbage, 100});
  ASSERT_FALSE(bytes.ok());
  EXPECT_EQ(bytes.error(), "an embedded page file is damaged");
}

}  // namespace
