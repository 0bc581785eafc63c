/*
 * Applies a delta in the copy form by streaming it. Run first opens the files: it measures the
 * delta, maps the old file and refuses an output that is the old file. It then reads 16-byte
 * segment headers in turn. Each non-end segment has its declared sizes checked, its LZMA stream
 * decoded into one reused buffer, and its records carried out as new bytes written and old ranges
 * copied. The read position at_, the produced count written_ and the running crc_ are shared by
 * every step. On the end marker, CheckEnd verifies the checksum, the size and the absence of
 * trailing bytes.
 */
#include "delta/copy_delta_apply.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>
#include <vector>

#include "delta/declared_sizes.h"
#include "delta/mapped_file.h"
#include "delta/novel_decode.h"
#include "platform/error.h"
#include "platform/file_write.h"
#include "platform/read_at.h"

namespace rivu::delta {

namespace {

// Copies are written from the mapped old file in pieces of this size, each let go of after.
constexpr size_t kCopyPiece = size_t{4} << 20;

// Only status and message are set; outputSize keeps its default.
DeltaApplyResult Fail(DeltaApplyStatus status, std::string message) {
  DeltaApplyResult result;
  result.status = status;
  result.message = std::move(message);
  return result;
}

DeltaApplyResult Corrupt(std::string message) {
  return Fail(DeltaApplyStatus::Corrupt, std::move(message));
}

// Carries out one delta in the copy form, segment by segment.
class CopyApplier {
 public:
  // Holds only references, so the files, header, options and flag must outlive the applier;
  // ApplyCopyDelta runs it within one expression.
  CopyApplier(const ApplyFiles& files, const CopyHeader& header, const DeltaApplyOptions& options,
              bool& outputTouched)
      : files_(files), header_(header), options_(options), outputTouched_(outputTouched) {}

  // Open must come first, because it sets at_ just past the 24-byte header. Each segment is
  // decoded before its records run. The first result that is not Applied is returned at once, and
  // an all-zero header leads to CheckEnd.
  DeltaApplyResult Run() {
    if (DeltaApplyResult failed = Open(); !Ok(failed)) return failed;
    for (;;) {
      SegmentHeader segment;
      if (DeltaApplyResult failed = ReadSegmentHeader(segment); !Ok(failed)) return failed;
      if (segment.IsEnd()) return CheckEnd();
      if (DeltaApplyResult failed = DecodeSegment(segment); !Ok(failed)) return failed;
      if (DeltaApplyResult failed = CarryOut(segment); !Ok(failed)) return failed;
    }
  }

 private:
  // Only Applied counts as success; every other status stops the apply.
  static bool Ok(const DeltaApplyResult& r) { return r.status == DeltaApplyStatus::Applied; }
  static DeltaApplyResult Done() {
    DeltaApplyResult r;
    r.status = DeltaApplyStatus::Applied;
    return r;
  }
  // Reads errno when called, so it must run right after the read that failed.
  DeltaApplyResult ReadError() const {
    return Fail(DeltaApplyStatus::IoError, ErrnoMessage("cannot read", files_.deltaName, errno));
  }
  bool Stopped() const { return options_.stop.stop_requested(); }

  // The delta's length, the old file mapped, the output known not to be the old file.
  DeltaApplyResult Open() {
    // The stat structures start zeroed. If fstat fails on the output, its mode stays 0, so S_ISREG
    // is false and holes are refused.
    struct stat delta {
    }, old{}, out{};
    if (::fstat(files_.deltaFd, &delta) != 0) return ReadError();
    deltaLength_ = static_cast<uint64_t>(delta.st_size);
    // Segments begin right after the copy header that the caller has already parsed.
    at_ = kCopyHeaderSize;
    // Same device and inode means one file; writing it would change the mapped bytes that copies
    // read. If either fstat fails, this check is skipped.
    if (::fstat(files_.oldFd, &old) == 0 && ::fstat(files_.outFd, &out) == 0 &&
        old.st_dev == out.st_dev && old.st_ino == out.st_ino) {
      return Fail(DeltaApplyStatus::IoError,
                  "the output \"" + files_.outName + "\" is the old file");
    }
    // Zeros may be left as holes only where the output has nothing yet.
    const off_t start = ::lseek(files_.outFd, 0, SEEK_CUR);
    // A fresh empty file at offset 0 gives size 0 ≤ 0, so holes are allowed. A 100-byte file
    // written from offset 50 gives 100 > 50, so none are allowed, since a skipped range would keep
    // the old bytes there. A failed lseek gives -1, which also refuses holes.
    holesAllowed_ = start >= 0 && out.st_size <= start && S_ISREG(out.st_mode);
    std::string error;
    if (!old_.Map(files_.oldFd, files_.oldName, error)) {
      return Fail(DeltaApplyStatus::IoError, error);
    }
    // The caller already checked the size with fstat; a differing mapped size means the file
    // changed in between.
    if (old_.size() != header_.oldSize) {
      return Fail(DeltaApplyStatus::BaseMismatch, "the old file changed while it was read");
    }
    return Done();
  }

  // Reads `size` bytes at the delta's current position; Corrupt when the delta ends first.
  DeltaApplyResult ReadExactly(char* data, size_t size) {
    // Reads at an explicit offset, leaving the descriptor's offset alone; a short count means the
    // delta ended.
    const ssize_t got = ReadAt(files_.deltaFd, data, size, at_);
    if (got < 0) return ReadError();
    if (static_cast<size_t>(got) < size) return Corrupt("the delta ends early");
    at_ += size;
    return Done();
  }

  DeltaApplyResult ReadSegmentHeader(SegmentHeader& segment) {
    char bytes[kSegmentHeaderSize];
    if (DeltaApplyResult failed = ReadExactly(bytes, sizeof bytes); !Ok(failed)) return failed;
    // Parsing cannot fail; every bound on these fields is checked in DecodeSegment.
    segment = ParseSegmentHeader(std::string_view(bytes, sizeof bytes));
    return Done();
  }

  // Checks what the segment declares, then decodes its stream into segment_.
  DeltaApplyResult DecodeSegment(const SegmentHeader& segment) {
    // The caps bound what one segment decodes to by kMaxSegmentBytes, before segment_ is resized.
    if (segment.records > kMaxSegmentRecords || segment.novel > kMaxSegmentNovel) {
      return Corrupt("a segment of the delta announces " + std::to_string(segment.records) +
                     " records and " + std::to_string(segment.novel) +
                     " new bytes, more than a segment may hold");
    }
    // An all-zero header was already taken as the end, so zero records here always means damage.
    if (segment.records == 0) return Corrupt("a segment of the delta has no records");
    // The min keeps the subtraction from wrapping if at_ passed the end. With deltaLength 1000 and
    // at_ 40, up to 960 bytes are allowed, so 961 is rejected.
    if (segment.packedSize > deltaLength_ - std::min(deltaLength_, at_)) {
      return Corrupt("a segment of the delta announces a stream of " +
                     std::to_string(segment.packedSize) + " bytes, beyond the delta's end");
    }
    // The stream's own LZMA header must declare exactly DecodedSize; this is checked before the
    // buffer below is allocated.
    const DeclaredSizes declared = CheckStreamDeclares(files_.deltaFd, at_, segment.packedSize,
                                                       segment.DecodedSize(), "a segment's stream");
    if (declared.verdict != DeclaredSizes::kFit) {
      return Fail(declared.verdict == DeclaredSizes::kLie ? DeltaApplyStatus::Corrupt
                                                          : DeltaApplyStatus::IoError,
                  declared.message);
    }
    // The vector is reused across segments and sized exactly to what the stream must fill.
    segment_.resize(static_cast<size_t>(segment.DecodedSize()));
    try {
      // Decoding failures arrive as Error. If a stop was requested, the failure is reported as
      // Stopped rather than Corrupt.
      DecodeNovelBytes(files_.deltaFd, at_, segment.packedSize, segment_, options_.stop);
    } catch (const Error& e) {
      if (Stopped()) return Fail(DeltaApplyStatus::Stopped, "stopped");
      return Corrupt(std::string("a segment of the delta does not decode: ") + e.what());
    }
    // The next segment header follows this stream directly.
    at_ += segment.packedSize;
    return Done();
  }

  // Writes what the decoded segment's records say, in order.
  DeltaApplyResult CarryOut(const SegmentHeader& segment) {
    const std::string_view decoded(segment_.data(), segment_.size());
    // The records fill the first records × 20 bytes, and the new bytes follow them. DecodedSize
    // guarantees this offset lies within decoded.
    std::string_view novel = decoded.substr(uint64_t{segment.records} * kCopyRecordSize);
    for (uint32_t i = 0; i < segment.records; ++i) {
      // Record i is the 20 bytes at offset i × 20, parsed in the order AppendCopyRecord wrote
      // them.
      const CopyRecord record = ParseCopyRecord(decoded.substr(size_t{i} * kCopyRecordSize));
      if (DeltaApplyResult failed = CheckRecord(record, novel.size()); !Ok(failed)) return failed;
      // New bytes go before the copy, matching the record's meaning; novel shrinks as records
      // consume it.
      if (DeltaApplyResult failed = Write(novel.substr(0, record.novel)); !Ok(failed)) {
        return failed;
      }
      novel.remove_prefix(record.novel);
      if (DeltaApplyResult failed = Copy(record.offset, record.copy); !Ok(failed)) return failed;
    }
    // Every new byte the segment declares must be used. If the records use 90 of 100 new bytes,
    // the delta is corrupt.
    if (!novel.empty()) return Corrupt("a segment of the delta leaves new bytes unused");
    return Done();
  }

  // The comparisons are ordered so no subtraction wraps. Offset is checked against oldSize first,
  // so with oldSize 1000 and offset 900, a copy of 200 exceeds the 100 left. Earlier records keep
  // written_ at or below newSize, so left never wraps either.
  DeltaApplyResult CheckRecord(const CopyRecord& record, size_t novelLeft) const {
    if (record.novel == 0 && record.copy == 0) return Corrupt("a record of the delta is empty");
    if (record.novel > novelLeft) return Corrupt("a record of the delta wants more new bytes");
    if (record.offset > header_.oldSize || record.copy > header_.oldSize - record.offset) {
      return Corrupt("a record of the delta copies beyond the old file's end");
    }
    const uint64_t left = header_.newSize - written_;
    if (record.novel > left || record.copy > left - record.novel) {
      return Corrupt("the delta makes more than it announced");
    }
    return Done();
  }

  // Copies in pieces of at most 4 MiB, checking for a stop before each one. Each piece's mapped
  // pages are released once it is written. The offset fits size_t because CheckRecord held it
  // within the mapped old size.
  DeltaApplyResult Copy(uint64_t offset, uint64_t length) {
    while (length > 0) {
      if (Stopped()) return Fail(DeltaApplyStatus::Stopped, "stopped");
      const size_t piece = static_cast<size_t>(std::min<uint64_t>(length, kCopyPiece));
      const size_t from = static_cast<size_t>(offset);
      const std::string_view bytes = old_.bytes().substr(from, piece);
      // All-zero pieces become holes only when Open found the output empty from here on.
      DeltaApplyResult done = holesAllowed_ && AllZero(bytes) ? Skip(bytes) : Write(bytes);
      if (!Ok(done)) return done;
      old_.Release(from, piece);
      offset += piece;
      length -= piece;
    }
    return Done();
  }

  // If the first byte is zero and every byte equals the next one, all bytes are zero. For three
  // bytes, memcmp compares bytes 0–1 with bytes 1–2.
  static bool AllZero(std::string_view bytes) {
    return bytes.empty() ||
           (bytes[0] == '\0' && std::memcmp(bytes.data(), bytes.data() + 1, bytes.size() - 1) == 0);
  }

  // Zeros copied as a hole: the output's offset moves on, its end is set at the end.
  DeltaApplyResult Skip(std::string_view zeros) {
    // Marked before the seek, so a failure still lets the caller treat the output as touched.
    outputTouched_ = true;
    if (::lseek(files_.outFd, static_cast<off_t>(zeros.size()), SEEK_CUR) < 0) {
      return Fail(DeltaApplyStatus::IoError, ErrnoMessage("cannot write", files_.outName, errno));
    }
    // Moving the offset does not grow the file, so CheckEnd must set its size if nothing is
    // written after this.
    holeAtEnd_ = true;
    // The skipped zeros still count toward the checksum and the produced size.
    crc_ = ContinueChecksum(crc_, zeros);
    written_ += zeros.size();
    return Done();
  }

  DeltaApplyResult Write(std::string_view bytes) {
    // Records with no new bytes pass an empty view here; it leaves the output untouched.
    if (bytes.empty()) return Done();
    outputTouched_ = true;
    // A write after a hole extends the file past it, so no truncation is needed for that hole.
    holeAtEnd_ = false;
    if (!WriteAllToFile(files_.outFd, bytes.data(), bytes.size())) {
      return Fail(DeltaApplyStatus::IoError, ErrnoMessage("cannot write", files_.outName, errno));
    }
    crc_ = ContinueChecksum(crc_, bytes);
    written_ += bytes.size();
    return Done();
  }

  // After the end's segment header: the checksum, then nothing.
  DeltaApplyResult CheckEnd() {
    // The 8 bytes after the end header hold the CRC-64 of the new content.
    char bytes[8];
    if (DeltaApplyResult failed = ReadExactly(bytes, sizeof bytes); !Ok(failed)) return failed;
    // The checksum must end the delta exactly; anything after it is damage.
    if (at_ != deltaLength_) return Corrupt("data after the delta's end");
    if (written_ != header_.newSize) return Corrupt("the delta ends early");
    const off_t end = ::lseek(files_.outFd, 0, SEEK_CUR);
    // After a trailing hole, the file ends before the offset. For example, 10 bytes written then
    // 4096 zeros skipped leaves size 10 at offset 4106, and ftruncate sets the size to 4106.
    if (holeAtEnd_ && (end < 0 || ::ftruncate(files_.outFd, end) != 0)) {
      return Fail(DeltaApplyStatus::IoError, ErrnoMessage("cannot write", files_.outName, errno));
    }
    // The stored CRC is compared with the CRC of every produced byte, skipped zeros included.
    if (ParseChecksum(std::string_view(bytes, sizeof bytes)) != crc_) {
      return Corrupt(
          "the result does not match the delta's checksum (another base, or a "
          "damaged delta)");
    }
    DeltaApplyResult result = Done();
    // outputSize is set only on success and counts holes as well as written bytes.
    result.outputSize = written_;
    return result;
  }

  const ApplyFiles& files_;
  const CopyHeader& header_;
  const DeltaApplyOptions& options_;
  bool& outputTouched_;
  MappedFile old_;
  uint64_t deltaLength_ = 0;
  uint64_t at_ = 0;  // where the delta is read next
  // New-content bytes produced so far, written or skipped; CheckRecord keeps it at or below
  // header_.newSize.
  uint64_t written_ = 0;
  // Running CRC-64 of the produced content, starting from 0.
  uint64_t crc_ = 0;
  bool holesAllowed_ = false;  // the output is empty from where this apply writes
  bool holeAtEnd_ = false;     // the last bytes were left as a hole
  std::vector<char> segment_;  // the decoded segment: its records, then its new bytes
};

}  // namespace

// The temporary applier lives only for this call, so all the references it holds stay valid.
DeltaApplyResult ApplyCopyDelta(const ApplyFiles& files, const CopyHeader& header,
                                const DeltaApplyOptions& options, bool& outputTouched) {
  return CopyApplier(files, header, options, outputTouched).Run();
}

}  // namespace rivu::delta
