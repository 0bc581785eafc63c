#pragma once
// The manifest's Size and DownloadSize columns are hints, not promises: whether a file is the
// right one is decided by its fingerprint alone (and, with signed metadata, by the signed size
// and SHA-256, which bind). DownloadSize weights the progress and picks how a download travels
// (in memory when small); Size is a cheap "has it changed" test in a normal update
// (FilterByVersion). Neither bounds anything: without a signature, what a pass downloads,
// decodes or makes from a delta for one file is bounded by the free space of the file system
// that holds the installation (a full disk fails the pass as such) and by the pass's stop, so
// that a manifest that gives 0, or less or more than the file, still installs it. Memory never
// follows a column: a download held in memory has a fixed cap and moves to disk beyond it.
#include <cstdint>
#include <limits>

namespace rivu {

// The most bytes written for one file of an unsigned pass: no cap of its own; the disk's free
// space bounds it.
inline constexpr uint64_t kUnsignedFileCap = std::numeric_limits<uint64_t>::max();

}  // namespace rivu
