/*
 * Wraps OpenSSL's Ed25519 keys. PublicKey keeps raw key bytes and rebuilds an EVP_PKEY for each
 * identifier or verification. SecretKey owns an EVP_PKEY through a unique_ptr with a custom
 * deleter and can generate keys, sign, and yield its public half. Signing and verifying use the
 * one-shot EVP_DigestSign and EVP_DigestVerify with no digest named, as Ed25519 requires.
 */
#include "trust/ed25519.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "platform/error.h"
#include "trust/openssl_error.h"
#include "trust/sha256.h"

namespace rivu::trust {

namespace {

// These deleters free contexts and keys on every path out of a function, including exceptions.
struct FreeContext {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct FreeKey {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using ContextPtr = std::unique_ptr<EVP_MD_CTX, FreeContext>;
using KeyPtr = std::unique_ptr<EVP_PKEY, FreeKey>;

}  // namespace

// The identifier is the first 16 hex characters (8 bytes) of the SHA-256 of the key's DER
// SubjectPublicKeyInfo encoding, so it depends only on the key.
std::string PublicKey::Id() const {
  KeyPtr key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, raw_.data(), raw_.size()));
  if (!key) ThrowOpenSslFailure("cannot load an Ed25519 public key");
  unsigned char* der = nullptr;
  // With der null, i2d_PUBKEY allocates the buffer, which is released with OPENSSL_free after
  // hashing.
  const int length = i2d_PUBKEY(key.get(), &der);
  if (length <= 0) ThrowOpenSslFailure("cannot encode an Ed25519 public key");
  const Sha256Digest digest =
      Sha256Of(std::string_view(reinterpret_cast<const char*>(der), static_cast<size_t>(length)));
  OPENSSL_free(der);
  return ToHex(digest).substr(0, 16);
}

bool PublicKey::Verify(std::string_view message, std::string_view signature) const {
  // A signature of the wrong length is rejected before OpenSSL is called at all.
  if (signature.size() != kEd25519SignatureBytes) return false;
  KeyPtr key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, raw_.data(), raw_.size()));
  ContextPtr context(EVP_MD_CTX_new());
  const bool valid =
      key && context &&
      EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
      EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                       signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) == 1;
  // A failed check is an expected outcome, so the OpenSSL error queue is emptied to leave no stale
  // entries behind.
  ERR_clear_error();
  return valid;
}

void SecretKey::Free::operator()(EVP_PKEY* key) const {
  EVP_PKEY_free(key);
}

SecretKey::SecretKey(EVP_PKEY* key) : key_(key) {
  // key_ already owns the pointer, so a rejected key is freed when the member is destroyed during
  // the throw.
  if (!key_ || EVP_PKEY_get_id(key_.get()) != EVP_PKEY_ED25519) {
    throw Error("not an Ed25519 secret key");
  }
}

SecretKey SecretKey::Generate() {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  if (!key) ThrowOpenSslFailure("cannot generate an Ed25519 key pair");
  return SecretKey(key);
}

PublicKey SecretKey::Public() const {
  PublicKey::Bytes raw{};
  size_t length = raw.size();
  // The reported length must equal the array size exactly; any other length counts as a failure.
  if (EVP_PKEY_get_raw_public_key(key_.get(), raw.data(), &length) != 1 || length != raw.size()) {
    ThrowOpenSslFailure("cannot read the public half of an Ed25519 key");
  }
  return PublicKey(raw);
}

std::string SecretKey::Sign(std::string_view message) const {
  ContextPtr context(EVP_MD_CTX_new());
  // The buffer has the fixed signature size; if OpenSSL reports a different length, signing is
  // treated as failed.
  std::string signature(kEd25519SignatureBytes, '\0');
  size_t length = signature.size();
  if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
      EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1 ||
      length != kEd25519SignatureBytes) {
    ThrowOpenSslFailure("cannot sign with the Ed25519 key");
  }
  return signature;
}

}  // namespace rivu::trust
