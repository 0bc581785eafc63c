#pragma once
// Making a delta from an old file to a new file (the publisher's side).
//
// The new content's novel bytes (novel_bytes.h) are packed with LZMA; zstd's patch-from mode
// then encodes the new content against the novel bytes followed by the old content as its
// reference prefix: long-distance matching finds the moved and unchanged stretches however far
// apart they are, and the window covers the reference and the new content, so every byte of
// both stays reachable. Making a delta maps both files and needs the block index (a quarter of
// the old size) plus zstd's match tables (a few hundred MiB for large files at the default
// level); only the delta itself is written.
//
// A file larger than kCopyFormSize (old or new) gets a delta in the copy form instead
// (copy_format.h, copy_delta_create.h), which any size allows in bounded memory.
#include <cstdint>
#include <string>

#include "delta/copy_format.h"

namespace rivu::delta {

// The zstd level deltas are made with (lazy matching, about 30 MiB/s of old content). The
// frame is almost all long copies, which every level finds alike through long-distance
// matching; the new bytes that would make a higher level worth its time travel in the LZMA
// stream. (zstd's optimal parser, 16 and above, indexes the reference prefix at about
// 0.4 MiB/s, far too slow for archives of hundreds of MiB.)
inline constexpr int kDefaultDeltaLevel = 12;

// Above this size (either file's) deltas are made in the copy form: zstd's window, which the
// player must hold, would take more than a gigabyte.
inline constexpr uint64_t kCopyFormSize = uint64_t{1} << 30;

enum class DeltaForm {
  kBySize,  // the zstd form up to kCopyFormSize, the copy form above
  kZstd,    // the zstd form (delta_format.h), for files up to kMaxDeltaFileSize
  kCopies,  // the copy form (copy_format.h) whatever the size
};

struct DeltaCreateOptions {
  DeltaForm form = DeltaForm::kBySize;
  // The copy form's new bytes per segment (1 to kMaxSegmentNovel).
  uint32_t segmentNovel = kMaxSegmentNovel;
  int level = kDefaultDeltaLevel;  // zstd compression level, 1 to 22
  // A delta larger than this is not worth publishing: making it stops as soon as it is clear
  // that it will not fit. 0: no limit.
  uint64_t maxDeltaSize = 0;
};

enum class DeltaCreateStatus {
  Created,     // the delta is at deltaPath
  TooLarge,    // in the zstd form, a file is above kMaxDeltaFileSize or the new content has
               // more than kMaxNovelBytes novel bytes: send the full file instead
  NotSmaller,  // the delta would be larger than maxDeltaSize
  Failed,      // a file could not be read or written (see message)
};

struct DeltaCreateResult {
  DeltaCreateStatus status = DeltaCreateStatus::Failed;
  uint64_t deltaSize = 0;  // bytes written to deltaPath when Created
  std::string message;     // what went wrong, for the other statuses
};

// The form CreateDelta makes from an old file of `oldSize` bytes to a new one of `newSize`:
// kZstd or kCopies.
DeltaForm FormFor(uint64_t oldSize, uint64_t newSize, const DeltaCreateOptions& options = {});

// Writes the delta that turns the content of `oldPath` into the content of `newPath` to
// `deltaPath` (created or truncated; removed again unless Created). Native paths. Raises
// nothing. Thread-safe: each call has its own zstd context.
DeltaCreateResult CreateDelta(const std::string& oldPath, const std::string& newPath,
                              const std::string& deltaPath, const DeltaCreateOptions& options = {});

}  // namespace rivu::delta
