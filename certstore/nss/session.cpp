/*
 * Opens and closes the process-wide NSS session. open installs the password callback once and
 * initialises NSS without a database of its own. It then opens each user database as a read-only
 * token, loads the PKCS #11 modules each database lists, and finally p11-kit's proxy. The first
 * failure ends open, and the destructor closes what was already opened. Libraries are remembered
 * by canonical path so none loads twice. rank reports the opening position of the earliest source
 * holding a certificate, and close releases modules, then databases, then the NSS context.
 */
#include "certstore/nss/session.h"

#include <secmod.h>

#include <filesystem>
#include <mutex>

#include "certstore/nss/errors.h"
#include "certstore/nss/password.h"

// utilpars.h forgot its C linkage.
extern "C" {
#include <utilpars.h>
}

namespace certstore::nss {
namespace {

namespace fs = std::filesystem;

// A value for a module spec, quoted with `quote`; nested specs quote twice.
std::string escaped(const std::string& value, char quote) {
  // When NSS produces no escaped text, the value becomes empty.
  PortText text(NSSUTIL_Escape(value.c_str(), quote));
  return text ? text.get() : "";
}

std::string double_escaped(const std::string& value, char inner, char outer) {
  PortText text(NSSUTIL_DoubleEscape(value.c_str(), inner, outer));
  return text ? text.get() : "";
}

}  // namespace

Result<std::unique_ptr<Session>> Session::open(const Locations& locations) {
  static std::once_flag password_function;
  // call_once keeps repeated or concurrent opens from installing the callback again.
  std::call_once(password_function, install_password_function);

  std::unique_ptr<Session> session(new Session());
  // No database of NSS's own: each of the user's is opened the same way below.
  session->context_ =
      NSS_InitContext("", "", "", "", nullptr,
                      NSS_INIT_READONLY | NSS_INIT_NOCERTDB | NSS_INIT_NOMODDB |
                          NSS_INIT_FORCEOPEN | NSS_INIT_NOROOTINIT | NSS_INIT_OPTIMIZESPACE);
  if (session->context_ == nullptr) return fail("initialising NSS failed: " + last_error_text());

  // Databases are opened in the order find_locations gave, which is the order rank counts.
  for (const auto& database : locations.databases) {
    RETURN_IF_FAILED(session->open_database(database));
  }
  for (const auto& database : locations.databases) {
    if (auto loaded = session->load_registered_modules(database); !loaded)
      return fail(loaded.error());
  }
  if (!locations.p11_kit_proxy.empty()) {
    std::string library = locations.p11_kit_proxy.string();
    // The path sits inside library="…", so it is escaped for double quotes.
    std::string spec = "library=\"" + escaped(library, '"') + "\" name=\"p11-kit-proxy\"";
    if (auto loaded = session->load_module(spec, "p11-kit-proxy", library); !loaded) {
      return fail(loaded.error());
    }
  }
  return session;
}

Result<void> Session::open_database(const Database& database) {
  // Directory and label each sit inside '…', so single quotes in them are escaped.
  std::string spec = "configdir='sql:" + escaped(database.directory.string(), '\'') +
                     "' tokenDescription='" + escaped(database.label, '\'') + "' flags=readOnly";
  Slot slot(SECMOD_OpenUserDB(spec.c_str()));
  if (!slot) {
    return fail("opening the NSS database " + database.directory.string() +
                " failed: " + last_error_text());
  }
  databases_.push_back(std::move(slot));
  return {};
}

Result<void> Session::load_registered_modules(const Database& database) {
  // The database's module list, read through a module that only reads it.
  std::string spec = "name=\"module list\" parameters=\"configdir='sql:" +
                     double_escaped(database.directory.string(), '\'', '"') +
                     "' flags=readOnly\" NSS=\"flags=internal,moduleDBOnly\"";
  // A failed load leaves specs null, which is reported below.
  Module list(SECMOD_LoadModule(spec.data(), nullptr, PR_FALSE));
  char** specs = list ? SECMOD_GetModuleSpecList(list.get()) : nullptr;
  if (specs == nullptr) {
    return fail("reading the PKCS #11 modules of the NSS database " + database.directory.string() +
                " failed: " + last_error_text());
  }
  Result<void> result;
  // Stops at the first module that fails to load; that failure is returned after the spec list is
  // freed.
  for (char** entry = specs; *entry != nullptr && result.ok(); ++entry) {
    char* library = nullptr;
    char* name = nullptr;
    char* parameters = nullptr;
    char* flags = nullptr;
    // An entry that cannot be parsed is skipped without failing the database.
    if (NSSUTIL_ArgParseModuleSpec(*entry, &library, &name, &parameters, &flags) != SECSuccess) {
      continue;
    }
    // PortText frees each parsed part with PORT_Free at the end of every pass, the continue paths
    // included.
    PortText owned_library(library), owned_name(name), owned_parameters(parameters),
        owned_flags(flags);
    // The database's own token is opened already; only further modules are loaded.
    bool internal = flags != nullptr && NSSUTIL_ArgHasFlag("flags", "internal", flags);
    if (internal || library == nullptr || *library == '\0') continue;
    // A registered library that is no longer installed adds nothing.
    fs::path path(library);
    std::error_code error;
    // Only absolute paths are checked, and an error from exists counts as absent; a bare library
    // name is passed on unchecked.
    if (path.is_absolute() && !fs::exists(path, error)) continue;
    // The whole registered entry is the spec, so the module loads with the database's settings.
    result = load_module(*entry, name != nullptr ? name : library, library);
  }
  SECMOD_FreeModuleSpecList(list.get(), specs);
  return result;
}

Result<void> Session::load_module(const std::string& spec, const std::string& name,
                                  const std::string& library) {
  std::error_code error;
  auto canonical = fs::weakly_canonical(library, error);
  // When canonicalising fails, the path as given is the key.
  std::string key = error ? library : canonical.string();
  for (const auto& loaded : libraries_) {
    // A library already loaded, such as p11-kit's proxy also registered in a database, succeeds
    // without loading again.
    if (loaded == key) return {};
  }
  // SECMOD_LoadUserModule takes a non-const char*, so a copy is passed.
  std::string writable = spec;
  Module module(SECMOD_LoadUserModule(writable.data(), nullptr, PR_FALSE));
  // A module object returned with its library not loaded is a failure too.
  if (!module || !module->loaded) {
    return fail("loading the PKCS #11 module " + name + " (" + library +
                ") failed: " + last_error_text());
  }
  modules_.push_back(std::move(module));
  // Recorded only after success, so a library that failed can be tried again by a later spec.
  libraries_.push_back(key);
  return {};
}

// Places count databases first, then modules, in opening order: with two databases and one module,
// a certificate only on the module's slot gets 2. One on no known slot, or with no slot list, gets
// SIZE_MAX.
std::size_t Session::rank(CERTCertificate* certificate) const {
  std::size_t best = SIZE_MAX;
  SlotList slots(PK11_GetAllSlotsForCert(certificate, nullptr));
  if (!slots) return best;
  for (auto* entry = PK11_GetFirstSafe(slots.get()); entry != nullptr;
       entry = PK11_GetNextSafe(slots.get(), entry, PR_FALSE)) {
    std::size_t place = 0;
    for (const auto& database : databases_) {
      // Every slot holding the certificate is compared; the smallest place wins.
      if (database.get() == entry->slot) best = std::min(best, place);
      ++place;
    }
    for (const auto& module : modules_) {
      for (int i = 0; i < module->slotCount; ++i) {
        // A module is one place, whichever of its slots holds the certificate.
        if (module->slots[i] == entry->slot) best = std::min(best, place);
      }
      ++place;
    }
  }
  return best;
}

Result<void> Session::close() {
  Result<void> result;
  // Keeps only the first failure while every later step still runs.
  auto keep_first = [&](Result<void> step) {
    if (result.ok() && !step.ok()) result = std::move(step);
  };
  // Modules go first, then databases, then the context: the reverse of opening.
  for (auto& module : modules_) {
    if (SECMOD_UnloadUserModule(module.get()) != SECSuccess) {
      keep_first(fail("unloading the PKCS #11 module " + std::string(module->commonName) +
                      " failed: " + last_error_text()));
    }
  }
  // Cleared even after a failure, so a second close, as from the destructor, does not unload
  // again.
  modules_.clear();
  for (auto& database : databases_) {
    if (SECMOD_CloseUserDB(database.get()) != SECSuccess) {
      keep_first(fail("closing the NSS database " + std::string(PK11_GetTokenName(database.get())) +
                      " failed: " + last_error_text()));
    }
  }
  databases_.clear();
  if (context_ != nullptr) {
    if (NSS_ShutdownContext(context_) != SECSuccess) {
      keep_first(fail("shutting NSS down failed: " + last_error_text()));
    }
    // Null marks the context as shut down, so a later close skips it.
    context_ = nullptr;
  }
  return result;
}

// The destructor drops the result; a caller that needs the error calls close first.
Session::~Session() { (void)close(); }

}  // namespace certstore::nss
