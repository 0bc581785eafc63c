#pragma once
// SHA-256 through OpenSSL's EVP interface (which uses the CPU's SHA instructions where there are
// some): a streaming hasher, whole-buffer and whole-file helpers, and the hexadecimal form the
// signed update metadata carries.
#include <openssl/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rivu::trust {

using Sha256Digest = std::array<uint8_t, 32>;

// The SHA-256 and length of some bytes: what the signed metadata says of a file.
struct FileHash {
  Sha256Digest sha256{};
  uint64_t size = 0;

  bool operator==(const FileHash&) const = default;
};

// Feeds bytes in any number of pieces; Final gives the digest of everything fed since the
// construction (or since the last Final, which starts over). Not copyable; one thread at a time.
// Throws rivu::Error only when OpenSSL itself fails (no memory, no SHA-256 provider).
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(const void* data, size_t size);
  void Update(std::string_view bytes) { Update(bytes.data(), bytes.size()); }
  // The number of bytes fed since the start.
  uint64_t size() const { return size_; }
  // The digest, then a fresh start.
  Sha256Digest Final();
  // Digest and length together, then a fresh start.
  FileHash FinalHash();

 private:
  void Start();

  EVP_MD_CTX* context_ = nullptr;
  uint64_t size_ = 0;
};

Sha256Digest Sha256Of(std::string_view bytes);

// Reads the regular file at `nativePath` from start to end and hashes it. Throws rivu::Error
// naming the file when it cannot be opened (a directory, FIFO or device counts as that) or read.
FileHash HashFile(const std::string& nativePath);

// 64 lowercase hexadecimal digits.
std::string ToHex(const Sha256Digest& digest);
// Exactly 64 lowercase hexadecimal digits; false (digest untouched) for anything else.
bool ParseSha256Hex(std::string_view text, Sha256Digest& digest);

}  // namespace rivu::trust
