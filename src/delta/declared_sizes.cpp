/*
 * Checks the sizes a delta declares before anything is sized from them, using only small
 * positioned reads. The zstd form's header is held against a cap and the delta's length. Its LZMA
 * stream must declare exactly the novel size, and its zstd frame header must show the magic, the
 * checksum flag, a bounded window and the new size. A failed check yields kLie with a reason, a
 * failed read yields kUnreadable, and a default DeclaredSizes means kFit.
 */
#include "delta/declared_sizes.h"

#include <unistd.h>
#include <zstd.h>

#include <cerrno>
#include <cstring>

#include "codec/lzma_header.h"
#include "platform/error.h"
#include "platform/read_at.h"

namespace rivu::delta {

namespace {

constexpr unsigned char kZstdMagic[] = {0x28, 0xB5, 0x2F, 0xFD};
// The shortest zstd frame header: magic, descriptor and a one-byte size or window.
constexpr uint64_t kMinFrameHeader = 6;
// The longest: magic, descriptor, window, a four-byte dictionary id and an eight-byte size.
constexpr size_t kMaxFrameHeader = 18;

DeclaredSizes Lie(std::string message) {
  return {DeclaredSizes::kLie, std::move(message)};
}

// The window a zstd frame header asks for (the content size for a single-segment frame);
// 0 when `frame` is too short to tell.
uint64_t FrameWindow(const unsigned char* frame, size_t size) {
  // Six bytes are the least that hold a window descriptor or a one-byte size.
  if (size < 6) return 0;
  const unsigned char descriptor = frame[4];
  // Unknown or error content sizes are both at least ZSTD_CONTENTSIZE_ERROR, so they map to 0.
  if (descriptor & 0x20) {  // single segment: the window is the content
    const unsigned long long content = ZSTD_getFrameContentSize(frame, size);
    return content >= ZSTD_CONTENTSIZE_ERROR ? 0 : content;
  }
  // For a descriptor byte 0x5A, exponent is 11 and mantissa 2, so base is 2^21 = 2097152 and the
  // window is 2097152 + 262144 × 2 = 2621440.
  const unsigned exponent = frame[5] >> 3, mantissa = frame[5] & 7;
  const uint64_t base = uint64_t{1} << (10 + exponent);
  return base + base / 8 * mantissa;
}

}  // namespace

DeclaredSizes CheckDeclaredSizes(int deltaFd, uint64_t deltaLength, const DeltaHeader& header) {
  if (header.novelSize > kMaxNovelBytes) {
    return Lie("the delta's header announces " + std::to_string(header.novelSize) +
               " new bytes, more than the " + std::to_string(kMaxNovelBytes) +
               " a delta may carry");
  }
  // A frame said to start past the delta's end means the header lies about the stream's size.
  if (deltaLength < header.FrameOffset()) {
    return Lie("the delta's header announces a new bytes' stream of " +
               std::to_string(header.novelPackedSize) + " bytes, beyond the delta's end (" +
               std::to_string(deltaLength) + " bytes)");
  }
  // At least a minimal frame header must follow the stream.
  if (deltaLength - header.FrameOffset() < kMinFrameHeader) return Lie("the delta ends early");
  const auto unreadable = [] {
    return DeclaredSizes{DeclaredSizes::kUnreadable,
                         ErrnoMessage("cannot read the delta", "", errno)};
  };

  // Without novel bytes there is no stream, and the frame follows the fixed part directly.
  if (header.novelPackedSize > 0) {
    DeclaredSizes stream = CheckStreamDeclares(deltaFd, header.fixedSize, header.novelPackedSize,
                                               header.novelSize, "the delta's new bytes' stream");
    if (stream.verdict != DeclaredSizes::kFit) return stream;
  }

  unsigned char frame[kMaxFrameHeader] = {};
  const ssize_t got = ReadAt(deltaFd, frame, sizeof frame, header.FrameOffset());
  if (got < 0) return unreadable();
  const size_t size = static_cast<size_t>(got);
  // Also requires the descriptor's checksum bit (0x04); a short read fails here too.
  if (size < kMinFrameHeader || std::memcmp(frame, kZstdMagic, sizeof kZstdMagic) != 0 ||
      (frame[4] & 0x04) == 0) {
    return Lie("the delta's frame header is damaged");
  }
  const uint64_t window = FrameWindow(frame, size);
  // The window may not exceed 2^DeltaWindowLog(header), which bounds the decoder's memory.
  const uint64_t allowed = uint64_t{1} << DeltaWindowLog(header);
  if (window > allowed) {
    return Lie("the delta's frame asks for a window of " + std::to_string(window) +
               " bytes, more than the " + std::to_string(allowed) + " its contents need");
  }
  // An unknown or erroneous content size also differs from newSize, so the frame is rejected.
  if (ZSTD_getFrameContentSize(frame, size) != header.newSize) {
    return Lie("the delta's frame does not state the new size of " +
               std::to_string(header.newSize) + " bytes");
  }
  return {};
}

DeclaredSizes CheckStreamDeclares(int deltaFd, uint64_t offset, uint64_t packedSize,
                                  uint64_t expected, const std::string& what) {
  unsigned char lzma[kLzmaPropertiesSize + kLzmaSizeFieldSize];
  const ssize_t got = ReadAt(deltaFd, lzma, sizeof lzma, offset);
  if (got < 0) {
    return {DeclaredSizes::kUnreadable, ErrnoMessage("cannot read the delta", "", errno)};
  }
  TLzmaProperties properties;
  // The stream must be long enough for the properties and size field, the read must return all of
  // them, and the properties must decode.
  if (packedSize < sizeof lzma || static_cast<size_t>(got) < sizeof lzma ||
      !DecodeLzmaProperties(lzma, properties)) {
    return Lie(what + " has no valid header");
  }
  const uint64_t declared = ReadLittleEndian64(lzma + kLzmaPropertiesSize);
  // The declared size must match exactly; the unknown-size marker is named as such in the message.
  if (declared != expected) {
    return Lie(what + " announces " +
               (declared == kLzmaUnknownSize ? std::string("an unknown size")
                                             : std::to_string(declared) + " bytes") +
               ", its header " + std::to_string(expected));
  }
  return {};
}

}  // namespace rivu::delta
