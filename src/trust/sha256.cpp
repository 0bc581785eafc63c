/*
 * Wraps one OpenSSL digest context per Sha256 object and counts the bytes fed alongside it, so a
 * FileHash carries both. Final restarts the context through Start, so one object can hash several
 * inputs in turn. HashFile streams a file through it in 256 KiB reads.
 */
#include "trust/sha256.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/error.h"
#include "platform/regular_file.h"
#include "trust/openssl_error.h"

namespace rivu::trust {

namespace {

constexpr size_t kReadBlock = 256 * 1024;
constexpr char kHexDigits[] = "0123456789abcdef";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

Sha256::Sha256() {
  context_ = EVP_MD_CTX_new();
  if (!context_) ThrowOpenSslFailure("cannot create a SHA-256 context");
  // Start sets up the context, so Update can be called right after construction.
  Start();
}

Sha256::~Sha256() {
  EVP_MD_CTX_free(context_);
}

void Sha256::Start() {
  // The byte count restarts together with the digest, so FinalHash's size matches the bytes behind
  // its digest.
  size_ = 0;
  if (EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) != 1) {
    ThrowOpenSslFailure("cannot start SHA-256");
  }
}

void Sha256::Update(const void* data, size_t size) {
  // A zero-length update is skipped, so a null `data` with size 0 never reaches OpenSSL.
  if (size == 0) return;
  if (EVP_DigestUpdate(context_, data, size) != 1) ThrowOpenSslFailure("SHA-256 failed");
  size_ += size;
}

Sha256Digest Sha256::Final() {
  Sha256Digest digest{};
  unsigned int length = 0;
  // Both the status and the returned length (32) are checked.
  if (EVP_DigestFinal_ex(context_, digest.data(), &length) != 1 || length != digest.size()) {
    ThrowOpenSslFailure("SHA-256 failed");
  }
  Start();
  return digest;
}

FileHash Sha256::FinalHash() {
  FileHash hash;
  // size_ is read before Final, because Final restarts and sets it to zero.
  hash.size = size_;
  hash.sha256 = Final();
  return hash;
}

Sha256Digest Sha256Of(std::string_view bytes) {
  Sha256 hasher;
  hasher.Update(bytes);
  return hasher.Final();
}

FileHash HashFile(const std::string& nativePath) {
  Sha256 hasher;
  ReadFileInBlocks(nativePath, kReadBlock,
                   [&](const unsigned char* data, size_t size) { hasher.Update(data, size); });
  return hasher.FinalHash();
}

std::string ToHex(const Sha256Digest& digest) {
  std::string text;
  text.reserve(digest.size() * 2);
  for (uint8_t byte : digest) {
    // High nibble first: the byte 0xA7 becomes "a7".
    text += kHexDigits[byte >> 4];
    text += kHexDigits[byte & 15];
  }
  return text;
}

bool ParseSha256Hex(std::string_view text, Sha256Digest& digest) {
  if (text.size() != digest.size() * 2) return false;
  // Parsed into a scratch array so that `digest` stays untouched when parsing fails partway, e.g.
  // at an uppercase digit.
  Sha256Digest parsed{};
  for (size_t i = 0; i < parsed.size(); ++i) {
    const int high = HexValue(text[2 * i]);
    const int low = HexValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    parsed[i] = static_cast<uint8_t>(high << 4 | low);
  }
  digest = parsed;
  return true;
}

}  // namespace rivu::trust
