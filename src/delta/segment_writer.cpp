/*
 * Buffers one segment at a time: copy records go into records_, new bytes into novel_, and
 * pendingNovel_ counts the new bytes the next record must place before its copy. Flush closes a
 * segment with a record for any trailing new bytes, packs records and new bytes as one stream, and
 * writes the header and the stream. Finish flushes, then appends an empty header and the checksum.
 * Every write adds to written_, which is then compared with maxSize.
 */
#include "delta/segment_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "delta/novel_packing.h"
#include "platform/error.h"
#include "platform/file_write.h"

namespace rivu::delta {

SegmentWriter::SegmentWriter(int fd, uint64_t alreadyWritten, uint32_t novelPerSegment,
                             uint64_t maxSize)
    : fd_(fd),
      written_(alreadyWritten),
      novelPerSegment_(std::clamp<uint32_t>(novelPerSegment, 1, kMaxSegmentNovel)),
      maxSize_(maxSize) {}

bool SegmentWriter::AddNovel(std::string_view bytes) {
  while (!bytes.empty()) {
    // Fills the segment up to its limit and flushes when it is exactly full, so a long run of new
    // bytes spans several segments.
    const size_t room = novelPerSegment_ - novel_.size();
    const size_t take = std::min(room, bytes.size());
    novel_.append(bytes.data(), take);
    pendingNovel_ += static_cast<uint32_t>(take);
    bytes.remove_prefix(take);
    if (novel_.size() == novelPerSegment_ && !Flush()) return false;
  }
  return true;
}

bool SegmentWriter::AddCopy(uint64_t offset, uint64_t length) {
  if (length == 0) return true;
  // The record carries the count of new bytes since the last record, then the copy's offset and
  // length.
  AppendCopyRecord(records_, {pendingNovel_, offset, length});
  pendingNovel_ = 0;
  // Room is kept for the record of new bytes that may close the segment.
  if (++recordCount_ == kMaxSegmentRecords - 1) return Flush();
  return true;
}

bool SegmentWriter::Finish(uint64_t crc) {
  if (!Flush()) return false;
  return Write(FormatSegmentHeader({}) + FormatChecksum(crc));
}

bool SegmentWriter::Flush() {
  if (pendingNovel_ > 0) {
    // A record with zero copy length carries only new bytes.
    AppendCopyRecord(records_, {pendingNovel_, 0, 0});
    ++recordCount_;
    pendingNovel_ = 0;
  }
  if (recordCount_ == 0) return true;
  const std::string packed = PackNovelBytes(records_ + novel_);
  SegmentHeader header;
  header.records = recordCount_;
  header.novel = static_cast<uint32_t>(novel_.size());
  header.packedSize = packed.size();
  records_.clear();
  novel_.clear();
  recordCount_ = 0;
  return Write(FormatSegmentHeader(header)) && Write(packed);
}

bool SegmentWriter::Write(std::string_view bytes) {
  if (!WriteAllToFile(fd_, bytes.data(), bytes.size())) {
    throw ErrnoError("cannot write the delta", "", errno);
  }
  written_ += bytes.size();
  // A too-large delta is reported only after the write, so those bytes stay in the file.
  return maxSize_ == 0 || written_ <= maxSize_;
}

}  // namespace rivu::delta
