// rivu-check-trusted-keys FILE.pem: run by the build on the file given with
// -DRIVU_TRUSTED_KEYS, so that a launcher is never built with key text it cannot read. Exits
// with 0 and lists the key ids when the file holds at least one Ed25519 public key and no other
// PEM block; otherwise names the file and the line on standard error and exits with 1.
#include <cstdio>
#include <exception>
#include <vector>

#include "trust/key_files.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: rivu-check-trusted-keys FILE.pem\n");
    return 2;
  }
  try {
    const std::vector<rivu::trust::PublicKey> keys = rivu::trust::ReadPublicKeyFile(argv[1]);
    for (const rivu::trust::PublicKey& key : keys) {
      std::printf("trusted key %s from \"%s\"\n", key.Id().c_str(), argv[1]);
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "RIVU_TRUSTED_KEYS: %s\n", e.what());
    return 1;
  }
}
