#include "certstore/cryptoapi/system_error.h"

#include <gtest/gtest.h>

#include <regex>

namespace certstore::cryptoapi {
namespace {

TEST(SystemErrorText, IsTheSystemsMessageAndTheCodeOrTheCodeAlone) {
  // A message of one line with no trailing space or line break, a space, the code in parentheses.
  const std::string with_message = R"(\S(.*\S)? \((0x[0-9A-F]{8})\))";
  struct Case {
    HRESULT code;
    std::string pattern;
  };
  const Case cases[] = {
      {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), with_message},
      {HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), with_message},
      {S_OK, with_message},
      // No system has a message for these: the code alone.
      {static_cast<HRESULT>(0x8009FFFF), "0x8009FFFF"},
      {static_cast<HRESULT>(0xA00FFFFF), "0xA00FFFFF"},
  };
  for (const auto& c : cases) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(c.code));
    std::string text = system_error_text(c.code);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(text, match, std::regex(c.pattern))) << code << ": " << text;
    if (match.size() > 2) {
      EXPECT_EQ(match[2].str(), code) << text;
    }
  }
}

TEST(SystemErrorText, TakesTheLastErrorAsAnHResult) {
  struct Case {
    DWORD last_error;
    std::string code;
  };
  const Case cases[] = {
      {ERROR_ACCESS_DENIED, "(0x80070005)"},
      // CryptoAPI sets HRESULTs as last errors: they stay as they are.
      {static_cast<DWORD>(NTE_BAD_KEYSET), "0x80090016"},
      {static_cast<DWORD>(CRYPT_E_NOT_FOUND), "0x80092004"},
  };
  for (const auto& c : cases) {
    SetLastError(c.last_error);
    std::string text = last_error_text();
    ASSERT_GE(text.size(), c.code.size());
    EXPECT_EQ(text.substr(text.size() - c.code.size()), c.code) << text;
    EXPECT_EQ(text, system_error_text(static_cast<HRESULT>(
                        std::stoul(c.code.substr(c.code.find("0x") + 2, 8), nullptr, 16))));
  }
}

}  // namespace
}  // namespace certstore::cryptoapi
