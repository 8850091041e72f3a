/*
 * Tests secure_html against a fixed policy with a counting generator, which makes the nonces
 * predictable, and against the real embedded page and scripts from the configuration. Covers
 * placeholder replacement, extending an existing directive and creating a missing one, drawing new
 * nonces on each answer, and checking that the configured script hashes equal the SHA-256 of the
 * served scripts.
 */
#include "host/shell/csp.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <fstream>
#include <iterator>
#include <random>

#include "host/configuration.h"
#include "host/shell/assets.h"

namespace {

// style-src exists and script-src does not, so one directive is shown being extended and the other
// being created from default-src.
const std::string kPolicy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; connect-src ipc: ipc://localhost";

// Returns start, start + 1, start + 2 and so on, one per call.
std::function<std::uint64_t()> counter(std::uint64_t start) {
  return [n = start]() mutable { return n++; };
}

TEST(ContentSecurityPolicy, ReplacesEveryPlaceholderAndAllowsExactlyThoseNonces) {
  auto served = shell::secure_html(
      "<style nonce=\"%STYLE_NONCE%\"></style><script nonce=\"%SCRIPT_NONCE%\"></script>", kPolicy,
      {"'sha256-AAA='", "'sha256-BBB='"}, counter(7));
  // The script placeholder is replaced first and gets 7, the style placeholder 8, although the
  // style comes first in the HTML.
  EXPECT_EQ(served.html, "<style nonce=\"8\"></style><script nonce=\"7\"></script>");
  EXPECT_EQ(served.content_security_policy,
            "default-src 'self'; style-src 'self' 'unsafe-inline' 'nonce-8'; connect-src ipc: "
            "ipc://localhost; script-src 'self' 'nonce-7' 'sha256-AAA=' 'sha256-BBB='");
}

TEST(ContentSecurityPolicy, WithoutPlaceholdersOnlyTheScriptHashesAreAdded) {
  auto served = shell::secure_html("<p>plain</p>", kPolicy, {"'sha256-AAA='"}, counter(1));
  EXPECT_EQ(served.html, "<p>plain</p>");
  // With no placeholders style-src is untouched, and script-src is still appended, with 'self'
  // copied from default-src.
  EXPECT_EQ(served.content_security_policy, kPolicy + "; script-src 'self' 'sha256-AAA='");
}

TEST(ContentSecurityPolicy, ExtendsAnExistingScriptDirective) {
  auto served =
      shell::secure_html("<script nonce=\"%SCRIPT_NONCE%\">", "script-src 'none'", {}, counter(3));
  // With no default-src, the existing script-src is extended in place and its 'none' is kept.
  EXPECT_EQ(served.content_security_policy, "script-src 'none' 'nonce-3'");
}

TEST(ContentSecurityPolicy, EveryAnswerDrawsNewNonces) {
  auto context = configuration::application_context();
  auto html = shell::decompress_asset(context.assets.at("index.html"));
  ASSERT_TRUE(html.ok());
  std::string page(html->begin(), html->end());
  // Without a placeholder in the page both answers would be equal, and the inequality checks below
  // would test nothing.
  ASSERT_NE(page.find("%STYLE_NONCE%"), std::string::npos);

  std::random_device device;
  // Two 32-bit draws are combined into one 64-bit number.
  auto random = [&] { return (std::uint64_t{device()} << 32) | device(); };
  auto first = shell::secure_html(page, context.content_security_policy, {}, random);
  auto second = shell::secure_html(page, context.content_security_policy, {}, random);
  EXPECT_EQ(first.html.find("%STYLE_NONCE%"), std::string::npos);
  EXPECT_NE(first.content_security_policy, second.content_security_policy);
  EXPECT_NE(first.html, second.html);
}

std::string base64_sha256(const std::string& data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  // The 32-byte digest encodes to 44 characters and a terminator; the zeroed 64-byte buffer leaves
  // room for both.
  unsigned char encoded[64] = {};
  EVP_EncodeBlock(encoded, digest, SHA256_DIGEST_LENGTH);
  return reinterpret_cast<char*>(encoded);
}

TEST(ContentSecurityPolicy, ScriptHashesMatchTheServedScripts) {
  auto context = configuration::application_context();
  std::vector<std::string> expected;
  // The vectors are compared element by element, so script_hashes must list the scripts in this
  // order.
  for (const char* name : {"app.js", "engine.worker.js", "pdf.worker.min.js"}) {
    auto bytes = shell::decompress_asset(context.assets.at(name));
    ASSERT_TRUE(bytes.ok());
    expected.push_back("'sha256-" + base64_sha256(std::string(bytes->begin(), bytes->end())) + "'");
  }
  EXPECT_EQ(context.script_hashes, expected);
}

}  // namespace
