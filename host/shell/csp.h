#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// Placeholders in the page's HTML that are replaced by a fresh nonce on every answer.
inline constexpr std::string_view kScriptNoncePlaceholder = "%SCRIPT_NONCE%";
inline constexpr std::string_view kStyleNoncePlaceholder = "%STYLE_NONCE%";

struct ServedHtml {
  std::string html;
  std::string content_security_policy;
};

// Replaces every nonce placeholder with its own random number and builds the policy header that
// allows exactly those nonces and the page's script hashes on top of the configured policy.
ServedHtml secure_html(std::string html, const std::string& configured_policy,
                       const std::vector<std::string>& script_hashes,
                       const std::function<std::uint64_t()>& random_number);

}  // namespace shell
