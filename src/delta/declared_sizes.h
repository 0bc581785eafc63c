#pragma once
// What a delta declares about the memory applying it takes, checked before anything is
// allocated for it: the sizes in its header, in the header of its novel bytes' LZMA stream and
// in the header of its zstd frame. Each must fit the delta's own length, the new content's
// size (which the caller has already held against the size it expects) and a fixed cap, so
// that a delta whose headers lie costs a few small reads, never the memory it asks for.
#include <cstdint>
#include <string>

#include "delta/delta_format.h"

namespace rivu::delta {

struct DeclaredSizes {
  enum Verdict {
    kFit,         // every declared size is within bounds
    kLie,         // a declared size is impossible or beyond a bound: the delta is damaged
    kUnreadable,  // the delta could not be read
  };
  Verdict verdict = kFit;
  std::string message;  // why, for kLie and kUnreadable
};

// Checks the delta open at `deltaFd` (`deltaLength` bytes, read with pread, the offset
// untouched) whose fixed header is `header`:
//  - the novel bytes are at most kMaxNovelBytes;
//  - their stream lies inside the delta with room for a frame header after it, and its own
//    LZMA header declares exactly the novel bytes' size (so its dictionary, which the decoder
//    never makes larger than that size, is bounded too);
//  - the frame is one zstd frame with a checksum that states the header's new size, and its
//    window is no larger than DeltaWindowLog(header) allows.
DeclaredSizes CheckDeclaredSizes(int deltaFd, uint64_t deltaLength, const DeltaHeader& header);

// Checks that the LZMA-alone stream of `packedSize` bytes at `offset` in the delta open at
// `deltaFd` has a valid header that declares exactly `expected` decoded bytes (so its
// dictionary, which the decoder never makes larger than that, is bounded too). `what` names
// the stream in messages ("the delta's new bytes' stream").
DeclaredSizes CheckStreamDeclares(int deltaFd, uint64_t offset, uint64_t packedSize,
                                  uint64_t expected, const std::string& what);

}  // namespace rivu::delta
