/*
 * Hashes bytes with CNG's one-shot BCryptHash into a 32-byte SHA-256 digest. Any failure yields
 * nothing, so the caller sees no partial digest.
 */
#include <windows.h>
// windows.h first: the CNG header builds on its types.
#include <bcrypt.h>

#include <limits>

#include "certstore/sha256.h"

namespace certstore {

std::optional<Sha256> sha256(std::span<const std::uint8_t> bytes) {
  // BCryptHash takes a ULONG length. Longer input yields nothing rather than hashing only a
  // truncated part.
  if (bytes.size() > std::numeric_limits<ULONG>::max()) return std::nullopt;
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  // A negative NTSTATUS is a failure.
  if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0) {
    return std::nullopt;
  }
  Sha256 digest{};
  NTSTATUS status = BCryptHash(algorithm, nullptr, 0, const_cast<PUCHAR>(bytes.data()),
                               static_cast<ULONG>(bytes.size()), digest.data(), digest.size());
  // The provider is closed before the status is checked, so it is closed on success and on failure
  // alike.
  BCryptCloseAlgorithmProvider(algorithm, 0);
  if (status < 0) return std::nullopt;
  return digest;
}

}  // namespace certstore
