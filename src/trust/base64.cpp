/*
 * Encodes and decodes base64 with OpenSSL's block functions. Decoding is made strict by checking
 * the characters first and re-encoding the result, so only text that EncodeBase64 itself would
 * write is accepted.
 */
#include "trust/base64.h"

#include <openssl/evp.h>

#include <climits>

namespace rivu::trust {

std::string EncodeBase64(std::string_view bytes) {
  // The cap keeps sizes within the int that OpenSSL takes; larger input gives an empty string.
  if (bytes.size() > INT_MAX / 2) return {};
  // Four characters for each started group of three bytes, plus the NUL that EVP_EncodeBlock
  // writes; 5 bytes need 8 + 1.
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                     reinterpret_cast<const unsigned char*>(bytes.data()),
                                     static_cast<int>(bytes.size()));
  text.resize(static_cast<size_t>(length));
  return text;
}

std::optional<std::string> DecodeBase64(std::string_view text) {
  if (text.size() % 4 != 0 || text.size() > INT_MAX / 2) return std::nullopt;
  for (char c : text) {
    const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                         (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=';
    if (!allowed) return std::nullopt;
  }
  std::string bytes(3 * (text.size() / 4) + 1, '\0');
  const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                     reinterpret_cast<const unsigned char*>(text.data()),
                                     static_cast<int>(text.size()));
  if (length < 0) return std::nullopt;
  // EVP_DecodeBlock counts the padding as zero bytes.
  size_t padding = 0;
  // "QQ==" decodes to 3 bytes, two of them padding, which leaves the single byte 'A'.
  if (!text.empty() && text.back() == '=') ++padding;
  if (text.size() > 1 && text[text.size() - 2] == '=') ++padding;
  if (static_cast<size_t>(length) < padding) return std::nullopt;
  bytes.resize(static_cast<size_t>(length) - padding);
  // Only the canonical spelling: "=" nowhere but at the end, unused bits zero.
  if (EncodeBase64(bytes) != text) return std::nullopt;
  return bytes;
}

}  // namespace rivu::trust
