#pragma once
// The file fingerprint: a 32-character text that the manifest carries for every game file and
// that the synchronisation compares with the local copy.
//
// The fold: every byte of the file is XORed into one of 32 accumulator bytes (its offset in the
// file modulo 32); the byte count (modulo 2^32) is then XORed into bytes 28..31, most
// significant byte first; each accumulator byte b becomes the character at b mod 36 of
// "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ". Cheap, one sequential read, not a digest.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/text.h"

namespace rivu {

inline constexpr char kFingerprintAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
inline constexpr size_t kFingerprintLength = 32;

// The running fold over a byte stream; bytes may arrive in pieces of any size.
class TFingerprintFold {
 public:
  void Add(const unsigned char* data, size_t count);
  void Add(std::string_view bytes) {
    Add(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  }
  // The 32 characters for the bytes added so far (the fold itself is left as it is).
  std::string Result() const;

 private:
  alignas(8) std::array<unsigned char, kFingerprintLength> acc_{};
  uint64_t offset_ = 0;  // bytes added so far; the length folded in is this modulo 2^32
};

// The fingerprint of the file at a native (POSIX, UTF-8) path, taken as it stands, or "" when
// there is no regular file there or it cannot be opened. A read error in the middle ends the
// reading as the end of the file would. Raises nothing, changes nothing.
std::string ComputeNativeFileFingerprint(const std::string& nativePath);
// The fingerprint of what `fd` delivers from its current offset to its end (a read error ends
// the reading as above).
std::string ComputeDescriptorFingerprint(int fd);
// The same, calling `onBlock` with the byte count of every block as it is read (a long read
// can show how far it is). With `knownSize`, the size the file was just seen to have, a
// read that ends exactly there ends the reading without asking for the end once more (a
// small file takes one read); a file found longer is read to its end all the same.
std::string ComputeDescriptorFingerprint(int fd, const std::function<void(size_t)>& onBlock,
                                         std::optional<uint64_t> knownSize = std::nullopt);

}  // namespace rivu
