#include "delta/copy_delta_create.h"

#include "delta/copy_format.h"
#include "delta/segment_writer.h"
#include "delta/shared_stretches.h"
#include "platform/error.h"
#include "platform/file_write.h"

namespace rivu::delta {

namespace {

// The index holds at most this many windows of the old content: 128 MiB of slots.
constexpr uint64_t kMaxIndexedWindows = uint64_t{1} << 23;
// A shorter shared stretch costs about as much as a record as it does as new bytes.
constexpr size_t kMinCopy = 128;

DeltaCreateResult Outcome(DeltaCreateStatus status, uint64_t size, std::string message) {
  DeltaCreateResult result;
  result.status = status;
  result.deltaSize = size;
  result.message = std::move(message);
  return result;
}

// The CRC-64 of a mapped file, read in pieces let go of once read.
uint64_t ChecksumOf(const MappedFile& file) {
  uint64_t crc = 0;
  constexpr size_t kPiece = size_t{8} << 20;
  for (size_t at = 0; at < file.size(); at += kPiece) {
    crc = ContinueChecksum(crc, file.bytes().substr(at, kPiece));
    file.Release(at, kPiece);
  }
  return crc;
}

}  // namespace

DeltaCreateResult CreateCopyDelta(const MappedFile& oldFile, const MappedFile& newFile, int fd,
                                  const DeltaCreateOptions& options) {
  const std::string_view old = oldFile.bytes(), next = newFile.bytes();
  const std::string header = FormatCopyHeader({old.size(), next.size()});
  try {
    if (!WriteAllToFile(fd, header.data(), header.size())) throw Error("cannot write the delta");
    SegmentWriter writer(fd, header.size(), options.segmentNovel, options.maxDeltaSize);
    size_t novelStart = 0;
    bool fits = true;
    FindSharedStretches(
        old, next, StrideFor(old.size(), kMaxIndexedWindows), kMinCopy,
        [&](const SharedStretch& shared) {
          fits = writer.AddNovel(next.substr(novelStart, shared.newOffset - novelStart)) &&
                 writer.AddCopy(shared.oldOffset, shared.length);
          novelStart = shared.newOffset + shared.length;
          return fits;
        },
        [&](std::string_view part) {
          oldFile.Release(part);
          newFile.Release(part);
        });
    fits = fits && writer.AddNovel(next.substr(novelStart)) && writer.Finish(ChecksumOf(newFile));
    if (!fits) {
      return Outcome(DeltaCreateStatus::NotSmaller, 0,
                     "the delta is larger than " + std::to_string(options.maxDeltaSize) + " bytes");
    }
    return Outcome(DeltaCreateStatus::Created, writer.written(), "");
  } catch (const Error& e) {
    return Outcome(DeltaCreateStatus::Failed, 0, e.what());
  }
}

}  // namespace rivu::delta
