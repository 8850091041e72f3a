#pragma once

// Owners of the CryptoAPI handles that the store opens. Each owns one handle, is never copied and
// releases its handle exactly once: through `release`, which reports a failure, or else when it
// goes. A release is not expected to fail; when one does, `release` returns the owner's message and
// the system error ("closing the Windows certificate store: " ...), and a release that fails as the
// owner goes stops the process with that text, as a broken invariant.

#include <windows.h>
// windows.h first: the CryptoAPI headers build on its types.
#include <wincrypt.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "certstore/cryptoapi/system_error.h"
#include "common/result.h"

namespace certstore::cryptoapi {

[[noreturn]] void stop_on_broken_invariant(const std::string& message);

template <typename Traits>
class Owner {
 public:
  using Handle = typename Traits::Handle;

  Owner() = default;
  explicit Owner(Handle handle) : handle_(handle) {}
  Owner(Owner&& other) noexcept : handle_(std::exchange(other.handle_, Handle{})) {}
  Owner& operator=(Owner&&) = delete;
  Owner(const Owner&) = delete;
  Owner& operator=(const Owner&) = delete;
  ~Owner() {
    if (auto released = release(); !released) stop_on_broken_invariant(released.error());
  }

  Handle get() const { return handle_; }

  Result<void> release() {
    if (handle_ == Handle{}) return {};
    if (Traits::release(std::exchange(handle_, Handle{}))) return {};
    return fail(std::string(Traits::kReleaseFailure) + ": " + last_error_text());
  }

 private:
  Handle handle_{};
};

struct StoreTraits {
  using Handle = HCERTSTORE;
  static constexpr const char* kReleaseFailure = "closing the Windows certificate store";
  static bool release(Handle handle) { return CertCloseStore(handle, 0); }
};

struct CertificateTraits {
  using Handle = PCCERT_CONTEXT;
  static constexpr const char* kReleaseFailure = "freeing a certificate context";
  static bool release(Handle handle) { return CertFreeCertificateContext(handle); }
};

struct ProviderTraits {
  using Handle = HCRYPTPROV;
  static constexpr const char* kReleaseFailure = "releasing a CryptoAPI provider";
  static bool release(Handle handle) { return CryptReleaseContext(handle, 0); }
};

struct HashTraits {
  using Handle = HCRYPTHASH;
  static constexpr const char* kReleaseFailure = "destroying a CryptoAPI hash";
  static bool release(Handle handle) { return CryptDestroyHash(handle); }
};

// The current user's personal system store ("MY").
class Store : public Owner<StoreTraits> {
 public:
  using Owner::Owner;
  // Failure: "opening the Windows certificate store failed: " + the system error.
  static Result<Store> open();
  // The current user's system store `name` ("ROOT", "CA", ...). Failure: "opening the Windows
  // certificate store {label} failed: " + the system error.
  static Result<Store> open_system(const wchar_t* name, const char* label);
};

// One certificate context of our own.
class Certificate : public Owner<CertificateTraits> {
 public:
  using Owner::Owner;
  // A reference of our own to `context`, which stays the caller's.
  static Certificate duplicate(PCCERT_CONTEXT context);
};

using Provider = Owner<ProviderTraits>;
using Hash = Owner<HashTraits>;

// A walk through a store's certificates in the store's order. Each step hands the context returned
// last back to the store, which frees it; the context in hand when the walk stops is freed here.
class Certificates {
 public:
  explicit Certificates(const Store& store) : store_(store.get()) {}
  Certificates(const Certificates&) = delete;
  Certificates& operator=(const Certificates&) = delete;
  ~Certificates() {
    if (auto released = release(); !released) stop_on_broken_invariant(released.error());
  }

  // The next certificate, or null at the end. The context stays the walk's: duplicate it to keep it
  // beyond the next step.
  PCCERT_CONTEXT next() {
    current_ = CertEnumCertificatesInStore(store_, current_);
    return current_;
  }

  Result<void> release() {
    if (current_ == nullptr) return {};
    if (CertFreeCertificateContext(std::exchange(current_, nullptr))) return {};
    return fail(std::string(CertificateTraits::kReleaseFailure) + ": " + last_error_text());
  }

 private:
  HCERTSTORE store_;
  PCCERT_CONTEXT current_ = nullptr;
};

// `result`, unless one of the releases (made in the order given, all of them) failed: then the
// first release failure, since nothing may go on after a broken invariant.
template <typename T>
Result<T> after(Result<T> result, std::initializer_list<Result<void>> releases) {
  for (const auto& released : releases) {
    if (!released) return fail(released.error());
  }
  return result;
}

}  // namespace certstore::cryptoapi
