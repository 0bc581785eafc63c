#pragma once
// Applying a delta (either form: delta_format.h, copy_format.h) to an old file, into a new
// file (the player's side). A delta in the copy form is applied by copy_delta_apply.h, in about
// 26 MiB whatever the file's size; what follows is about the zstd form.
//
// Memory: the old file is mapped (its N bytes come from the page cache as zstd reads them),
// the delta's novel bytes are decoded into memory (a part of the new content, at most
// kMaxNovelBytes) through an LZMA window no larger than they are, and the decoder keeps the new
// content's window, which is at most the new content's size (and at most maxOutputSize); the
// frame is read and the output written in blocks of about 128 KiB. So applying a delta to a
// file of N bytes that becomes M bytes with K novel bytes needs N mapped + K + the larger of K
// and M, and K is at most M and at most 64 MiB. Every size the delta declares (the new
// content, the novel bytes and their stream, the LZMA and zstd windows) is checked against the
// delta's length, maxOutputSize and these caps before anything is allocated for it
// (declared_sizes.h): a delta whose headers lie is refused as Corrupt at the cost of a few reads.
//
// A delta that is damaged, made from another base, or hostile fails cleanly with a status and
// a message: nothing is written beyond maxOutputSize, nothing outside outputPath, and the
// output is removed. The caller still verifies the result (fingerprint, signed digest) before
// it puts it in place, as it would a downloaded file.
#include <cstdint>
#include <stop_token>
#include <string>

namespace rivu::delta {

struct DeltaApplyOptions {
  // The largest output to accept (the manifest's size of the new file, say). A delta that
  // declares a larger result is refused before anything is decoded.
  uint64_t maxOutputSize = 0;
  // Checked between blocks; once its stop is requested the apply ends with Stopped.
  std::stop_token stop;
};

enum class DeltaApplyStatus {
  Applied,       // outputPath holds the new content; the frame's checksum matched
  Stopped,       // the stop was requested
  BaseMismatch,  // the old file is not the one the delta was made from
  Corrupt,       // the delta is damaged, truncated, or not a delta
  TooLarge,      // the result would be larger than maxOutputSize
  IoError,       // a file could not be opened, read, or written (a full disk, say)
};

struct DeltaApplyResult {
  DeltaApplyStatus status = DeltaApplyStatus::IoError;
  uint64_t outputSize = 0;  // bytes of the new content when Applied
  std::string message;      // what went wrong, for the other statuses
};

// Decodes the delta at `deltaPath` against the content of `oldPath` into `outputPath`
// (created or truncated, never through a symbolic link; removed unless Applied). Native paths;
// outputPath must not be the old file (refused as IoError). Raises nothing. Thread-safe: each call
// has its own zstd context.
DeltaApplyResult ApplyDelta(const std::string& oldPath, const std::string& deltaPath,
                            const std::string& outputPath, const DeltaApplyOptions& options);

// The same from descriptors, for a caller that keeps its files open (an installation reached
// without following links): `oldFd` is mapped, `deltaFd` is read from its start, the output is
// written at `outputFd`'s current offset (an empty file, say). The descriptors stay open and
// the caller's; unless Applied, the output is truncated to nothing. `outputName` names the
// output in messages.
DeltaApplyResult ApplyDeltaToDescriptor(int oldFd, int deltaFd, int outputFd,
                                        const std::string& outputName,
                                        const DeltaApplyOptions& options);

// A short English name of a status ("applied", "corrupt delta", ...), for logs and messages.
const char* DeltaApplyStatusName(DeltaApplyStatus status);

}  // namespace rivu::delta
