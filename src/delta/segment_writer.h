#pragma once
// Writes the segments of a delta in the copy form (copy_format.h) as the new content's copies
// and new bytes come, in order: a segment is packed and written once it holds its most records
// or new bytes, so the writer holds one segment at a time whatever the file's size.
#include <cstdint>
#include <string>
#include <string_view>

#include "delta/copy_format.h"

namespace rivu::delta {

class SegmentWriter {
 public:
  // Writes at `fd`'s offset (the file is the caller's) after `alreadyWritten` bytes (the
  // header), with at most `novelPerSegment` new bytes (1 to kMaxSegmentNovel) in a segment.
  // `maxSize` (0: none) is the delta's largest worthwhile size: the writer stops adding once
  // the delta has grown past it.
  SegmentWriter(int fd, uint64_t alreadyWritten, uint32_t novelPerSegment, uint64_t maxSize);

  // Each returns false once the delta is larger than `maxSize`. Throw rivu::Error when the
  // delta cannot be written.
  bool AddNovel(std::string_view bytes);
  bool AddCopy(uint64_t offset, uint64_t length);
  // The last segment, then the end with `crc`, the new content's CRC-64.
  bool Finish(uint64_t crc);

  uint64_t written() const { return written_; }

 private:
  bool Flush();
  bool Write(std::string_view bytes);

  const int fd_;
  uint64_t written_;
  const uint32_t novelPerSegment_;
  const uint64_t maxSize_;
  std::string records_, novel_;
  uint32_t recordCount_ = 0;
  uint32_t pendingNovel_ = 0;  // new bytes not yet in a record
};

}  // namespace rivu::delta
