#pragma once
// Applying a delta in the copy form (copy_format.h), streaming: the old file is mapped and its
// pages let go of once copied, one segment of the delta is decoded at a time, and the new
// content is written as it is produced. Memory: one decoded segment (at most kMaxSegmentBytes,
// about 17 MiB) and its LZMA window (no larger), whatever the file's size. Every size a
// segment declares is checked against the caps and the delta's length before anything is
// allocated for it, and every record against the old content and the announced new size.
// Pieces of copies that are all zeros are left as holes in an output that is empty from where
// the apply writes (a sparse file reads the same and costs no disk for them).
#include <string>

#include "delta/copy_format.h"
#include "delta/delta_apply.h"

namespace rivu::delta {

// The descriptors and names one apply works on (the caller's; see delta_apply.h).
struct ApplyFiles {
  int oldFd = -1, deltaFd = -1, outFd = -1;
  const std::string& oldName;
  const std::string& deltaName;
  const std::string& outName;
};

// Applies the delta at files.deltaFd whose header is `header`; its old file's size is already
// known to be header.oldSize, and header.newSize to be within options.maxOutputSize. Writes at
// files.outFd's offset; `outputTouched` becomes true once it may hold bytes of this apply.
// Raises only std::bad_alloc.
DeltaApplyResult ApplyCopyDelta(const ApplyFiles& files, const CopyHeader& header,
                                const DeltaApplyOptions& options, bool& outputTouched);

}  // namespace rivu::delta
