#pragma once
// Making a delta in the copy form (copy_format.h), for files of any size.
//
// The old content is indexed at a stride that keeps the index at most 128 MiB
// (shared_stretches.h); the new content is scanned once, its shared stretches become copies
// and the rest new bytes, written segment by segment as they come (segment_writer.h). Memory:
// the index, one segment (at most about 17 MiB) and its LZMA encoder (about 200 MiB at most),
// beside the two mapped files.

#include "delta/delta_create.h"
#include "delta/mapped_file.h"

namespace rivu::delta {

// Writes the delta from `old` to `next` at `fd` (an empty file, the caller's), letting go of
// the mapped pages of both as it passes them. Created, NotSmaller (the delta grew past
// options.maxDeltaSize) or Failed; throws nothing but std::bad_alloc.
DeltaCreateResult CreateCopyDelta(const MappedFile& old, const MappedFile& next, int fd,
                                  const DeltaCreateOptions& options);

}  // namespace rivu::delta
