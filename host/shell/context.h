#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace shell {

struct WindowConfig {
  std::string label;
  std::string title;
  std::string page;  // address inside the embedded assets
  double width = 800;
  double height = 600;
  double min_width = 0;
  double min_height = 0;
  bool resizable = true;
};

// One page file as compiled into the program: Brotli-compressed bytes.
struct EmbeddedAsset {
  std::span<const std::uint8_t> compressed;
  std::size_t size = 0;  // decompressed length
};

struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  std::string content_security_policy;  // the page's HTML, completed with its nonces and hashes
  // Every other answer, scripts and workers above all: a worker, or a document opened at a
  // script's address, takes its policy from its own answer, not from the page that started it.
  std::string asset_content_security_policy;
  std::map<std::string, EmbeddedAsset> assets;  // keyed by path without the leading "/"
  std::vector<std::string> script_hashes;       // "'sha256-…'" sources of the page's scripts
};

}  // namespace shell
