/*
 * Builds the Content-Security-Policy sent with each answer of the page's HTML. secure_html parses
 * the configured policy into directives at ';' and whitespace, replaces every nonce placeholder
 * with a fresh number from the caller's generator, and adds a 'nonce-…' source per number: to
 * style-src only when a style nonce was drawn, and always to script-src together with the script
 * hashes. Directives keep their configured order, and any that are created are appended at the
 * end.
 */
#include "host/shell/csp.h"

#include <sstream>
#include <string_view>
#include <utility>

namespace shell {
namespace {

struct Directive {
  std::string name;
  std::vector<std::string> sources;
};

// Empty or blank parts between semicolons are dropped, source tokens are kept as written, and a
// repeated directive name stays a separate entry.
std::vector<Directive> parse_policy(const std::string& policy) {
  std::vector<Directive> directives;
  std::stringstream stream(policy);
  std::string part;
  while (std::getline(stream, part, ';')) {
    std::stringstream words(part);
    Directive directive;
    if (!(words >> directive.name)) continue;
    for (std::string source; words >> source;) directive.sources.push_back(source);
    directives.push_back(std::move(directive));
  }
  return directives;
}

// The output is normalised to "; " between directives and single spaces between sources, so "a
// b;c" comes back as "a b; c".
std::string join_policy(const std::vector<Directive>& directives) {
  std::string out;
  for (const auto& directive : directives) {
    if (!out.empty()) out += "; ";
    out += directive.name;
    for (const auto& source : directive.sources) out += " " + source;
  }
  return out;
}

// A directive that is absent inherits default-src; adding sources to a fresh, empty directive
// would instead forbid the page's own files, so the new directive starts from default-src.
Directive& directive_for(std::vector<Directive>& directives, const std::string& name) {
  for (auto& directive : directives) {
    if (directive.name == name) return directive;
  }
  Directive created{name, {}};
  // Without default-src the new directive starts empty; with several, the last one's sources are
  // copied.
  for (const auto& directive : directives) {
    if (directive.name == "default-src") created.sources = directive.sources;
  }
  directives.push_back(std::move(created));
  return directives.back();
}

std::vector<std::string> replace_placeholders(std::string& html, std::string_view placeholder,
                                              const std::function<std::uint64_t()>& random) {
  std::vector<std::string> nonces;
  // The search resumes after the inserted nonce, so every placeholder draws its own number and the
  // digits just written are not scanned again.
  for (auto at = html.find(placeholder); at != std::string::npos; at = html.find(placeholder, at)) {
    std::string nonce = std::to_string(random());
    html.replace(at, placeholder.size(), nonce);
    at += nonce.size();
    nonces.push_back(std::move(nonce));
  }
  return nonces;
}

}  // namespace

ServedHtml secure_html(std::string html, const std::string& configured_policy,
                       const std::vector<std::string>& script_hashes,
                       const std::function<std::uint64_t()>& random_number) {
  auto directives = parse_policy(configured_policy);
  // Script placeholders are replaced before style placeholders, so with a counter starting at 7
  // the script gets 7 and the style 8, whatever their order in the HTML.
  auto script_nonces = replace_placeholders(html, kScriptNoncePlaceholder, random_number);
  auto style_nonces = replace_placeholders(html, kStyleNoncePlaceholder, random_number);

  if (!style_nonces.empty()) {
    auto& style = directive_for(directives, "style-src");
    for (const auto& nonce : style_nonces) style.sources.push_back("'nonce-" + nonce + "'");
  }
  // script-src is always present afterwards, even with no nonces and no hashes, copying
  // default-src if it had to be created.
  auto& script = directive_for(directives, "script-src");
  for (const auto& nonce : script_nonces) script.sources.push_back("'nonce-" + nonce + "'");
  for (const auto& hash : script_hashes) script.sources.push_back(hash);

  return {std::move(html), join_policy(directives)};
}

}  // namespace shell
