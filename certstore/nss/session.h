#pragma once

#include <cert.h>
#include <nss.h>

#include <memory>
#include <vector>

#include "certstore/nss/handles.h"
#include "certstore/nss/locations.h"
#include "common/result.h"

namespace certstore::nss {

// NSS for the whole process: initialised without a database of its own, with every database of
// the user opened read-only beside it and the PKCS #11 modules those databases register (and
// p11-kit's proxy) loaded. NSS does not take well to being initialised again, so a session is
// opened once and kept until the process ends.
class Session {
 public:
  static Result<std::unique_ptr<Session>> open(const Locations& locations);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  // Closes whatever `close` was not asked to.
  ~Session();

  // Unloads the modules, closes the databases and shuts NSS down. Fails when a certificate or
  // key is still held somewhere.
  Result<void> close();

  // The place of the first source (database or module, in the order they were opened) that
  // holds the certificate, for listing identities in a stable order.
  std::size_t rank(CERTCertificate* certificate) const;

 private:
  Session() = default;
  Result<void> open_database(const Database& database);
  Result<void> load_registered_modules(const Database& database);
  Result<void> load_module(const std::string& spec, const std::string& name,
                           const std::string& library);

  NSSInitContext* context_ = nullptr;
  std::vector<Slot> databases_;
  std::vector<Module> modules_;
  std::vector<std::string> libraries_;  // of the loaded modules, to load each only once
};

}  // namespace certstore::nss
