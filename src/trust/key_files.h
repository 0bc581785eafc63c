#pragma once
// Ed25519 keys as PEM text and PEM files, in the forms `openssl pkey` reads and writes:
// a secret key is an unencrypted PKCS#8 "PRIVATE KEY" block, a public key a
// SubjectPublicKeyInfo "PUBLIC KEY" block.
#include <string>
#include <string_view>
#include <vector>

#include "trust/ed25519.h"

namespace rivu::trust {

// The largest key file read (a public-key file of a few hundred keys fits many times over).
inline constexpr size_t kMaxKeyFileBytes = 1024 * 1024;

std::string SecretKeyToPem(const SecretKey& key);
std::string PublicKeyToPem(const PublicKey& key);

// The one Ed25519 secret key in `pem`. Throws rivu::Error for anything else (no key, another
// key type, an encrypted key: no passphrase is ever asked for).
SecretKey SecretKeyFromPem(std::string_view pem);

// Every public key in `pem`, in order: zero or more "PUBLIC KEY" blocks. The text is read as
// OpenSSL reads it (pem_blocks.h: a byte-order mark, CR LF, blanks around lines are fine); text
// outside the blocks (comments, blank lines) is ignored. Throws rivu::Error, naming the line,
// when the text is not PEM, a block is damaged or does not hold an Ed25519 public key, or the
// text holds any other kind of PEM block ("PRIVATE KEY", ...).
std::vector<PublicKey> PublicKeysFromPem(std::string_view pem);

// PublicKeysFromPem for text that is meant to hold keys: text that yields none (empty, only
// comments, a key that is not PEM at all) throws too, naming its first line of text, so that
// a key file that cannot be read is never taken for an empty one.
std::vector<PublicKey> OneOrMorePublicKeysFromPem(std::string_view pem);

// Writes a new key pair: the secret key to `secretPath` with mode 0600, the public key to
// `publicPath` with mode 0644. Neither file may exist yet (nothing is ever overwritten); when
// the second cannot be written the first is removed again. Throws rivu::Error.
void WriteKeyPairFiles(const SecretKey& key, const std::string& secretPath,
                       const std::string& publicPath);

// Reads the secret key at `path`. The file must be a regular file of at most kMaxKeyFileBytes
// that neither the group nor others may read or write (as ssh insists). Throws rivu::Error.
SecretKey ReadSecretKeyFile(const std::string& path);

// Reads every public key in the file at `path`, at least one (see OneOrMorePublicKeysFromPem).
// Throws rivu::Error whose message names the file and the line.
std::vector<PublicKey> ReadPublicKeyFile(const std::string& path);

}  // namespace rivu::trust
