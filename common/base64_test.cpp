#include "common/base64.h"

#include <gtest/gtest.h>

namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
  const std::pair<std::string_view, std::string_view> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(base64::encode(bytes_of(plain)), encoded) << plain;
    EXPECT_EQ(base64::decode(encoded), bytes_of(plain)) << encoded;
  }
}

TEST(Base64, KeepsEveryByteValue) {
  std::vector<std::uint8_t> all;
  for (int value = 255; value >= 0; --value) all.push_back(static_cast<std::uint8_t>(value));
  const std::string encoded = base64::encode(all);
  EXPECT_EQ(encoded.substr(0, 8), "//79/Pv6");
  EXPECT_EQ(base64::decode(encoded), all);
}

TEST(Base64, RefusesWhatIsNotCanonicalBase64) {
  for (std::string_view text : {
           "Zg",        // no padding
           "Zg=",       // short padding
           "Z===",      // too much padding
           "====",      // padding alone
           "Zh==",      // bits left over after the last byte
           "Zm9=",      // bits left over before one padding character
           "Zm9v\n",    // a line break
           "Zm-v",      // the URL-safe alphabet
           "Zg==Zm9v",  // padding inside
           "Zm 9v",     // a blank
       }) {
    EXPECT_FALSE(base64::decode(text).has_value()) << text;
  }
}

}  // namespace
