/*
 * Gathers the keys trusted for update metadata: the compiled-in PEM text first, then the user's
 * file, merged without repeats in that order.
 */
#include "trust/trusted_keys.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/error.h"
#include "platform/registry.h"
#include "trust/key_files.h"

namespace rivu::trust {

namespace {

// Appends each key of `more` that `keys` lacks, keeping first-seen order; repeats inside `more`
// are dropped too.
void AddNew(std::vector<PublicKey>& keys, const std::vector<PublicKey>& more) {
  for (const PublicKey& key : more) {
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
  }
}

}  // namespace

std::string UserTrustedKeysPath() {
  return (std::filesystem::path(DefaultUserRegPath()).parent_path() / "trusted-keys.pem").string();
}

std::vector<PublicKey> LoadTrustedKeys(const std::string& userKeysPath) {
  std::vector<PublicKey> keys;
  try {
    // Nothing compiled in is no key; text compiled in must hold at least one.
    if (!CompiledInTrustedKeysPem().empty()) {
      AddNew(keys, OneOrMorePublicKeysFromPem(CompiledInTrustedKeysPem()));
    }
  } catch (const Error& e) {
    // Rethrown with its source named, so bad build-time key text reads apart from a bad user file.
    throw Error(std::string("the compiled-in trusted keys: ") + e.what());
  }
  struct stat st;
  if (::stat(userKeysPath.c_str(), &st) != 0) {
    // Only an absent file means no user keys; any other stat failure throws rather than quietly
    // trusting fewer keys.
    if (errno == ENOENT) return keys;
    throw ErrnoError("cannot read", userKeysPath, errno);
  }
  AddNew(keys, ReadPublicKeyFile(userKeysPath));
  return keys;
}

std::vector<PublicKey> TrustedKeys() {
  return LoadTrustedKeys(UserTrustedKeysPath());
}

}  // namespace rivu::trust
