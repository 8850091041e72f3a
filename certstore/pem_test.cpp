#include "certstore/pem.h"

#include <gtest/gtest.h>

namespace certstore {
namespace {

TEST(PemCertificates, TakesEveryCertificateBlockInOrderAndPassesOverTheRest) {
  const std::string text =
      "# a comment, as bundles carry\n"
      "-----BEGIN CERTIFICATE-----\nMAMCAQE=\n-----END CERTIFICATE-----\n"
      "-----BEGIN PRIVATE KEY-----\nMAMCAQI=\n-----END PRIVATE KEY-----\n"
      "between the blocks\r\n"
      "-----BEGIN CERTIFICATE-----\r\nMAQC\r\n AgAD\t\r\n-----END CERTIFICATE-----";
  auto found = pem_certificates(text);
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_EQ(*found, (std::vector<Bytes>{{0x30, 0x03, 0x02, 0x01, 0x01},
                                        {0x30, 0x04, 0x02, 0x02, 0x00, 0x03}}));
}

TEST(PemCertificates, NoBlockIsNoCertificate) {
  for (const char* text : {"", "no PEM here", "-----END CERTIFICATE-----"}) {
    auto found = pem_certificates(text);
    ASSERT_TRUE(found.ok()) << text;
    EXPECT_TRUE(found->empty()) << text;
  }
}

TEST(PemCertificates, RefusesBrokenBlocksNamingThem) {
  const std::string good = "-----BEGIN CERTIFICATE-----\nMAMCAQE=\n-----END CERTIFICATE-----\n";
  const std::pair<std::string, std::string> cases[] = {
      {good + "-----BEGIN CERTIFICATE-----\nMAMCAQE=\n", "the certificate block 2 is not closed"},
      {"-----BEGIN CERTIFICATE-----\nMAMC*QE=\n-----END CERTIFICATE-----",
       "the certificate block 1 is not base64"},
      {good + good + "-----BEGIN CERTIFICATE-----\nMAMCAQ\n-----END CERTIFICATE-----",
       "the certificate block 3 is not base64"},
      {"-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----",
       "the certificate block 1 is not base64"},
  };
  for (const auto& [text, message] : cases) {
    auto found = pem_certificates(text);
    ASSERT_FALSE(found.ok()) << message;
    EXPECT_EQ(found.error(), message);
  }
}

}  // namespace
}  // namespace certstore
