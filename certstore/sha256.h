#pragma once

// SHA-256 from the platform's cryptography: OpenSSL on Linux, CNG on Windows.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace certstore {

using Sha256 = std::array<std::uint8_t, 32>;

// Nothing when the platform's library could not hash.
std::optional<Sha256> sha256(std::span<const std::uint8_t> bytes);

}  // namespace certstore
