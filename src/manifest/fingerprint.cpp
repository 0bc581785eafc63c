#include "manifest/fingerprint.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "platform/regular_file.h"
#include "platform/unique_fd.h"

namespace rivu {

namespace {

// Reads go in blocks of this size (a multiple of 32, so every block starts at accumulator
// byte 0 again). Larger than the classic 4096 bytes to keep the system-call count low; the
// memory used stays fixed whatever the file's size.
constexpr size_t kReadBlock = 256 * 1024;
// The first read of every file, into a buffer on the stack (also a multiple of 32).
constexpr size_t kFirstRead = 32 * 1024;

}  // namespace

void TFingerprintFold::Add(const unsigned char* data, size_t count) {
  size_t phase = static_cast<size_t>(offset_ % kFingerprintLength);
  offset_ += count;
  // Bring the position to a multiple of 32 byte by byte ...
  while (count > 0 && phase != 0) {
    acc_[phase] ^= *data++;
    --count;
    phase = (phase + 1) % kFingerprintLength;
  }
  // ... then fold whole 32-byte rows as four 64-bit words (XOR is position-wise, so the
  // byte order inside a word does not matter); the compiler vectorises this loop.
  uint64_t w0 = 0, w1 = 0, w2 = 0, w3 = 0;
  while (count >= kFingerprintLength) {
    uint64_t row[4];
    std::memcpy(row, data, sizeof row);
    w0 ^= row[0];
    w1 ^= row[1];
    w2 ^= row[2];
    w3 ^= row[3];
    data += kFingerprintLength;
    count -= kFingerprintLength;
  }
  uint64_t words[4];
  std::memcpy(words, acc_.data(), sizeof words);
  words[0] ^= w0;
  words[1] ^= w1;
  words[2] ^= w2;
  words[3] ^= w3;
  std::memcpy(acc_.data(), words, sizeof words);
  // ... and the tail byte by byte.
  for (size_t i = 0; i < count; ++i) acc_[i] ^= data[i];
}

std::string TFingerprintFold::Result() const {
  std::array<unsigned char, kFingerprintLength> folded = acc_;
  const uint32_t length = static_cast<uint32_t>(offset_);  // modulo 2^32
  folded[28] ^= static_cast<unsigned char>(length >> 24);
  folded[29] ^= static_cast<unsigned char>(length >> 16);
  folded[30] ^= static_cast<unsigned char>(length >> 8);
  folded[31] ^= static_cast<unsigned char>(length);
  std::string text(kFingerprintLength, '0');
  for (size_t i = 0; i < kFingerprintLength; ++i) text[i] = kFingerprintAlphabet[folded[i] % 36];
  return text;
}

std::string ComputeNativeFileFingerprint(const std::string& nativePath) {
  // Only regular files count as files (a directory, a device or a FIFO gives "", as a missing
  // file does), and a FIFO never blocks the open.
  const UniqueFd fd = OpenRegularFileForReading(nativePath);
  if (!fd.Valid()) return {};
  return ComputeDescriptorFingerprint(fd.Get());
}

std::string ComputeDescriptorFingerprint(int fd) {
  return ComputeDescriptorFingerprint(fd, {});
}

std::string ComputeDescriptorFingerprint(int fd, const std::function<void(size_t)>& onBlock,
                                         std::optional<uint64_t> knownSize) {
  // Most game files are a few kilobytes: they are read whole into a buffer on the stack, with
  // no allocation and no advice to the kernel. A file that fills it is a big one; the rest of
  // it goes through the large block, read ahead sequentially.
  TFingerprintFold fold;
  unsigned char first[kFirstRead];
  unsigned char* buffer = first;
  size_t size = sizeof first;
  std::unique_ptr<unsigned char[]> block;
  uint64_t total = 0;
  for (;;) {
    const ssize_t got = ::read(fd, buffer, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // the end, or a read error that ends the reading like the end
    fold.Add(buffer, static_cast<size_t>(got));
    if (onBlock) onBlock(static_cast<size_t>(got));
    total += static_cast<uint64_t>(got);
    if (knownSize && total == *knownSize && static_cast<size_t>(got) < size) break;
    if (!block && static_cast<size_t>(got) == sizeof first) {
      ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
      block.reset(new unsigned char[kReadBlock]);
      buffer = block.get();
      size = kReadBlock;
    }
  }
  return fold.Result();
}

}  // namespace rivu
