/*
 * Serves the page files embedded in the program. It maps a request path to an embedded name by
 * trying fallbacks, inflates the Brotli data to its recorded size, and picks a Content-Type from
 * the file extension.
 */
#include "host/shell/assets.h"

#include <brotli/decode.h>

#include <array>
#include <utility>

namespace shell {

// "/" and "" both become "index.html". "/docs" tries "docs", "docs.html", "docs/index.html" and
// finally "index.html". `log_miss` is called for each miss except the last, and `nullopt` comes
// back only when even "index.html" is absent.
std::optional<std::string> resolve_asset(
    const std::map<std::string, EmbeddedAsset>& assets, std::string_view request_path,
    const std::function<void(std::string_view missed, std::string_view next)>& log_miss) {
  std::string path(request_path);
  if (!path.empty() && path.front() == '/') path.erase(0, 1);
  if (path.empty()) path = "index.html";

  const std::array<std::string, 4> candidates = {path, path + ".html", path + "/index.html",
                                                 "index.html"};
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (assets.contains(candidates[i])) return candidates[i];
    if (i + 1 < candidates.size()) log_miss(candidates[i], candidates[i + 1]);
  }
  return std::nullopt;
}

// The buffer is sized exactly to `asset.size`. A damaged stream, or one that decodes to a
// different length, is refused.
Result<Bytes> decompress_asset(const EmbeddedAsset& asset) {
  Bytes out(asset.size);
  std::size_t decoded_size = out.size();
  auto status = BrotliDecoderDecompress(asset.compressed.size(), asset.compressed.data(),
                                        &decoded_size, out.data());
  if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != asset.size) {
    return fail("an embedded page file is damaged");
  }
  return out;
}

// The first extension that matches the end of the path wins; any other path gets
// "application/octet-stream".
std::string content_type_for(std::string_view path) {
  static const std::array<std::pair<std::string_view, std::string_view>, 9> types = {{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".wasm", "application/wasm"},
      {".ico", "image/vnd.microsoft.icon"},
  }};
  for (const auto& [extension, type] : types) {
    if (path.ends_with(extension)) return std::string(type);
  }
  return "application/octet-stream";
}

}  // namespace shell
