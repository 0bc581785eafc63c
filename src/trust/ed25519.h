#pragma once
// Ed25519 keys and signatures through OpenSSL 3 (EVP): key-pair generation, signing and
// verification. No cryptography of our own.
#include <openssl/types.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace rivu::trust {

inline constexpr size_t kEd25519PublicKeyBytes = 32;
inline constexpr size_t kEd25519SignatureBytes = 64;

// A public key: its 32 raw bytes. Cheap to copy and compare.
class PublicKey {
 public:
  using Bytes = std::array<uint8_t, kEd25519PublicKeyBytes>;

  explicit PublicKey(const Bytes& raw) : raw_(raw) {}

  const Bytes& raw() const { return raw_; }
  // The key's short name in signature lines: the first 16 lowercase hexadecimal digits of the
  // SHA-256 of the key's DER SubjectPublicKeyInfo, i.e. of
  //   openssl pkey -pubin -in KEY.pem -outform DER | sha256sum
  std::string Id() const;
  // True when `signature` is a valid Ed25519 signature of `message` by this key. A signature of
  // any other length is false; nothing throws for bad input.
  bool Verify(std::string_view message, std::string_view signature) const;

  bool operator==(const PublicKey&) const = default;

 private:
  Bytes raw_;
};

// A secret key, held by OpenSSL. Movable, not copyable.
class SecretKey {
 public:
  // Takes ownership of `key`, which must be an Ed25519 key with its private part.
  explicit SecretKey(EVP_PKEY* key);
  SecretKey(SecretKey&&) noexcept = default;
  SecretKey& operator=(SecretKey&&) noexcept = default;
  ~SecretKey() = default;

  // Makes a fresh key pair from OpenSSL's random generator. Throws rivu::Error.
  static SecretKey Generate();

  PublicKey Public() const;
  // The 64-byte Ed25519 signature of `message`. Throws rivu::Error when OpenSSL fails.
  std::string Sign(std::string_view message) const;

  EVP_PKEY* get() const { return key_.get(); }

 private:
  struct Free {
    void operator()(EVP_PKEY* key) const;
  };
  std::unique_ptr<EVP_PKEY, Free> key_;
};

}  // namespace rivu::trust
