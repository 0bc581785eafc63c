#pragma once
// Trusted-keys files as players and packagers write them by mistake, and the harmless variants
// OpenSSL reads: one table for every test of reading such a file (the reader, the build's
// check, a whole update pass).
#include <cstddef>
#include <string>
#include <vector>

namespace rivu::test {

struct KeyFileCase {
  const char* name;
  std::string content;
  // Unreadable files: the line the refusal must name. Accepted files: the number of keys.
  size_t lineOrKeys;
};

// Files from which no key can be read, each with the line at fault. `publicPem` is the PEM
// text of one Ed25519 public key (a SubjectPublicKeyInfo block, base64 in 64-column lines),
// `secretPem` that of a secret key.
std::vector<KeyFileCase> UnreadableKeyFiles(const std::string& publicPem,
                                            const std::string& secretPem);

// Files holding `publicPem`'s key (and `otherPem`'s, where the case says so) in forms OpenSSL
// accepts: a byte-order mark, blank lines and blanks around, CR LF, comments.
std::vector<KeyFileCase> AcceptedKeyFiles(const std::string& publicPem,
                                          const std::string& otherPem);

}  // namespace rivu::test
