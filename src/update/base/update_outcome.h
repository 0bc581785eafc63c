#pragma once
// What one update pass asks for and what it ends with.
#include <cstdint>
#include <string>

namespace rivu {

// The kind of a failure, so that a front-end can say it in its own words (the window in one
// short Russian line, rivu-update in its exit report) while the whole reason goes to the log.
enum class FailureKind {
  kNone,               // the pass succeeded
  kServerUnreachable,  // no connection, name not resolved, connection refused or reset
  kNotOnServer,        // the server answered 404 (or another 4xx) for a file or the manifest
  kServerError,        // any other refused answer (5xx, a redirect refused)
  kTimeout,            // the server stopped sending
  kDiskFull,           // no space left on the installation's file system
  kLocalFile,          // a local file or folder could not be created, read or written
  kBadData,            // what the server sent is damaged or not what the manifest describes
  kSignature,          // the update's signature is missing, invalid or untrusted
  kSignatureExpired,   // the update's signature or the server's certificate is sound but out of
                       // date (expired, not yet re-signed; or not yet valid)
  kRollback,           // the server offers an older version than the one installed
  kBusy,               // another pass is running on the same installation
  kCancelled,          // the pass was stopped
  kProxy,              // the proxy on the way cannot be reached, or refused (407, a refused tunnel)
  kOther,
};

struct UpdateOutcome {
  bool success = false;
  FailureKind kind = FailureKind::kOther;
  // Why the pass failed: the step, the file and the cause ("" after a success).
  std::string reason;
  // The manifest version the installation now holds (after a success).
  uint32_t version = 0;
  // The version was signed by a trusted key (the launcher then remembers it as the highest
  // accepted).
  bool signedVersion = false;
  // After a successful check (UpdateRequest::checkOnly): at least one file would be downloaded.
  bool updateAvailable = false;
  // After a failure: the pass had begun to bring files up to date, so the installation may hold
  // files of two versions. False when it failed before (no server, a refused signature, ...):
  // the installation is then exactly as the last pass left it.
  bool installationChanged = false;
};

}  // namespace rivu
