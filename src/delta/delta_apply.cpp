#include "delta/delta_apply.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "delta/copy_delta_apply.h"
#include "delta/copy_format.h"
#include "delta/declared_sizes.h"
#include "delta/delta_format.h"
#include "delta/novel_decode.h"
#include "delta/reference_area.h"
#include "platform/error.h"
#include "platform/file_write.h"
#include "platform/regular_file.h"
#include "platform/unique_fd.h"

namespace rivu::delta {

namespace {

DeltaApplyResult Fail(DeltaApplyStatus status, std::string message) {
  DeltaApplyResult result;
  result.status = status;
  result.message = std::move(message);
  return result;
}

std::string SystemError(const std::string& what, const std::string& path) {
  return ErrnoMessage("cannot " + what, path, errno);
}

// Reads up to `size` bytes; fewer only at the end of the file. -1 on a read error.
ssize_t ReadSome(int fd, char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

bool Ok(const DeltaApplyResult& result) {
  return result.status == DeltaApplyStatus::Applied;
}

DeltaApplyResult Done() {
  DeltaApplyResult result;
  result.status = DeltaApplyStatus::Applied;
  return result;
}

struct ContextFree {
  void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};
using Context = std::unique_ptr<ZSTD_DCtx, ContextFree>;

// Decodes a delta from descriptors: the delta is read from its start, the old file mapped, the
// output written from its current offset. The descriptors stay the caller's. The header's form
// decides the way: copies (copy_delta_apply.h) or a zstd frame against the novel bytes and the
// old content.
class Applier {
 public:
  Applier(int oldFd, const std::string& oldName, int deltaFd, const std::string& deltaName,
          int outFd, const std::string& outName, const DeltaApplyOptions& options)
      : files_{oldFd, deltaFd, outFd, oldName, deltaName, outName}, options_(options) {}

  DeltaApplyResult Run() {
    std::string fixed;
    if (DeltaApplyResult failed = ReadFixedHeader(fixed); !Ok(failed)) return failed;
    if (const std::optional<CopyHeader> copies = ParseCopyHeader(fixed)) {
      if (DeltaApplyResult failed = CheckSizes(copies->oldSize, copies->newSize); !Ok(failed)) {
        return failed;
      }
      return ApplyCopyDelta(files_, *copies, options_, outputTouched_);
    }
    const std::optional<DeltaHeader> header = ParseDeltaHeader(fixed);
    if (!header) return Fail(DeltaApplyStatus::Corrupt, "not a delta file");
    return RunFrame(*header);
  }

  // True once the output may hold bytes of this apply.
  bool outputTouched() const { return outputTouched_; }

 private:
  // The zstd form: the declared sizes checked, the reference laid out, the frame decoded.
  DeltaApplyResult RunFrame(const DeltaHeader& header) {
    if (header.newSize <= options_.maxOutputSize &&
        (header.oldSize > kMaxDeltaFileSize || header.newSize > kMaxDeltaFileSize)) {
      return Fail(DeltaApplyStatus::Corrupt, "the delta's header names impossible sizes");
    }
    if (DeltaApplyResult failed = CheckSizes(header.oldSize, header.newSize); !Ok(failed)) {
      return failed;
    }
    struct stat deltaInfo {};
    if (::fstat(files_.deltaFd, &deltaInfo) != 0) {
      return Fail(DeltaApplyStatus::IoError, SystemError("read", files_.deltaName));
    }
    // Nothing whose size the delta decides is allocated before every such size is checked.
    const DeclaredSizes declared =
        CheckDeclaredSizes(files_.deltaFd, static_cast<uint64_t>(deltaInfo.st_size), header);
    if (declared.verdict != DeclaredSizes::kFit) {
      return Fail(declared.verdict == DeclaredSizes::kLie ? DeltaApplyStatus::Corrupt
                                                          : DeltaApplyStatus::IoError,
                  declared.message);
    }
    std::string error;
    ReferenceArea reference;
    if (!reference.Reserve(header.novelSize, files_.oldFd, header.oldSize, files_.oldName, error)) {
      return Fail(DeltaApplyStatus::IoError, error);
    }
    if (DeltaApplyResult failed = ReadNovelBytes(header, reference.novel()); !Ok(failed)) {
      return failed;
    }
    Context context;
    if (DeltaApplyResult failed = OpenFrame(header, reference, context); !Ok(failed)) {
      return failed;
    }
    if (DeltaApplyResult failed = CheckOutputIsNotOld(); !Ok(failed)) return failed;
    return DecodeFrame(header, context.get());
  }

  // The header's fixed part (either form), as much of it as the delta has.
  DeltaApplyResult ReadFixedHeader(std::string& fixed) {
    if (::lseek(files_.deltaFd, 0, SEEK_SET) != 0) {
      return Fail(DeltaApplyStatus::IoError, SystemError("read", files_.deltaName));
    }
    fixed.resize(kDeltaHeaderSize);
    const ssize_t got = ReadSome(files_.deltaFd, fixed.data(), fixed.size());
    if (got < 0) return Fail(DeltaApplyStatus::IoError, SystemError("read", files_.deltaName));
    fixed.resize(static_cast<size_t>(got));
    return Done();
  }

  // The new size within the caller's cap, and the old file the size the delta was made from.
  DeltaApplyResult CheckSizes(uint64_t oldSize, uint64_t newSize) {
    if (newSize > options_.maxOutputSize) {
      return Fail(DeltaApplyStatus::TooLarge,
                  "the delta makes " + std::to_string(newSize) + " bytes, more than the " +
                      std::to_string(options_.maxOutputSize) + " expected");
    }
    if (::fstat(files_.oldFd, &oldInfo_) != 0 || !S_ISREG(oldInfo_.st_mode)) {
      return Fail(DeltaApplyStatus::IoError,
                  "cannot map \"" + files_.oldName + "\": not a regular file");
    }
    if (static_cast<uint64_t>(oldInfo_.st_size) != oldSize) {
      return Fail(DeltaApplyStatus::BaseMismatch,
                  "the delta was made from " + std::to_string(oldSize) +
                      " bytes, the old file has " + std::to_string(oldInfo_.st_size));
    }
    return Done();
  }

  // Decodes the novel bytes' stream that follows the header's fixed part into `novel`, which
  // has room for exactly the announced bytes. Applied when it holds them.
  DeltaApplyResult ReadNovelBytes(const DeltaHeader& header, std::span<char> novel) {
    if (header.novelPackedSize == 0) return Done();
    try {
      DecodeNovelBytes(files_.deltaFd, header.fixedSize, header.novelPackedSize, novel,
                       options_.stop);
    } catch (const Error& e) {
      if (options_.stop.stop_requested()) {
        return Fail(DeltaApplyStatus::Stopped, "stopped");
      }
      return Fail(DeltaApplyStatus::Corrupt,
                  std::string("the delta's new bytes do not decode: ") + e.what());
    }
    return Done();
  }

  // A decoder whose window is the header's and whose prefix is the reference, with the delta
  // positioned at the frame.
  DeltaApplyResult OpenFrame(const DeltaHeader& header, const ReferenceArea& reference,
                             Context& context) {
    const off_t frameOffset = static_cast<off_t>(header.FrameOffset());
    if (::lseek(files_.deltaFd, frameOffset, SEEK_SET) != frameOffset) {
      return Fail(DeltaApplyStatus::IoError, SystemError("read", files_.deltaName));
    }
    context.reset(ZSTD_createDCtx());
    if (!context) throw std::bad_alloc();
    ZSTD_DCtx* d = context.get();
    size_t code = ZSTD_DCtx_setParameter(d, ZSTD_d_windowLogMax, DeltaWindowLog(header));
    if (!ZSTD_isError(code) && !reference.bytes().empty()) {
      code = ZSTD_DCtx_refPrefix(d, reference.bytes().data(), reference.bytes().size());
    }
    if (ZSTD_isError(code)) {
      return Fail(DeltaApplyStatus::IoError, std::string("zstd: ") + ZSTD_getErrorName(code));
    }
    return Done();
  }

  // Truncating the mapped old file would pull the ground from under the decoder.
  DeltaApplyResult CheckOutputIsNotOld() {
    struct stat outInfo {};
    if (::fstat(files_.outFd, &outInfo) == 0 && oldInfo_.st_dev == outInfo.st_dev &&
        oldInfo_.st_ino == outInfo.st_ino) {
      return Fail(DeltaApplyStatus::IoError,
                  "the output \"" + files_.outName + "\" is the old file");
    }
    return Done();
  }

  // Reads the frame in blocks and writes what it decodes to, until the frame and the delta
  // end together.
  DeltaApplyResult DecodeFrame(const DeltaHeader& header, ZSTD_DCtx* d) {
    outputTouched_ = true;
    std::vector<char> in(ZSTD_DStreamInSize()), outBuffer(ZSTD_DStreamOutSize());
    ZSTD_inBuffer input{in.data(), 0, 0};
    uint64_t written = 0;
    bool frameDone = false, endOfDelta = false, outputFull = false;
    for (;;) {
      if (options_.stop.stop_requested()) {
        return Fail(DeltaApplyStatus::Stopped, "stopped");
      }
      if (input.pos == input.size && !endOfDelta && !outputFull) {
        const ssize_t n = ReadSome(files_.deltaFd, in.data(), in.size());
        if (n < 0) return Fail(DeltaApplyStatus::IoError, SystemError("read", files_.deltaName));
        if (n == 0) endOfDelta = true;
        input = {in.data(), static_cast<size_t>(n), 0};
      }
      if (frameDone) {
        if (input.pos < input.size) {
          return Fail(DeltaApplyStatus::Corrupt, "data after the delta's frame");
        }
        if (endOfDelta) break;
        continue;
      }
      if (input.pos == input.size && endOfDelta && !outputFull) break;
      ZSTD_outBuffer output{outBuffer.data(), outBuffer.size(), 0};
      const size_t left = ZSTD_decompressStream(d, &output, &input);
      if (ZSTD_isError(left)) {
        return Fail(ZSTD_getErrorCode(left) == ZSTD_error_memory_allocation
                        ? DeltaApplyStatus::IoError
                        : DeltaApplyStatus::Corrupt,
                    std::string("the delta does not decode: ") + ZSTD_getErrorName(left));
      }
      written += output.pos;
      if (written > header.newSize) {
        return Fail(DeltaApplyStatus::Corrupt, "the delta makes more than it announced");
      }
      if (output.pos > 0 && !WriteAllToFile(files_.outFd, outBuffer.data(), output.pos)) {
        return Fail(DeltaApplyStatus::IoError, SystemError("write", files_.outName));
      }
      outputFull = output.pos == output.size;
      if (left == 0) {
        frameDone = true;
        outputFull = false;
      }
    }
    if (!frameDone || written != header.newSize) {
      return Fail(DeltaApplyStatus::Corrupt, "the delta ends early");
    }
    DeltaApplyResult result = Done();
    result.outputSize = written;
    return result;
  }

  const ApplyFiles files_;
  const DeltaApplyOptions& options_;
  struct stat oldInfo_ {};
  bool outputTouched_ = false;
};

DeltaApplyResult RunCatching(Applier& applier) {
  try {
    return applier.Run();
  } catch (const std::bad_alloc&) {
    return Fail(DeltaApplyStatus::IoError, "out of memory");
  }
}

}  // namespace

DeltaApplyResult ApplyDelta(const std::string& oldPath, const std::string& deltaPath,
                            const std::string& outputPath, const DeltaApplyOptions& options) {
  UniqueFd delta = OpenRegularFileForReading(deltaPath);
  if (delta.Get() < 0) return Fail(DeltaApplyStatus::IoError, SystemError("open", deltaPath));
  UniqueFd old = OpenRegularFileForReading(oldPath);
  if (old.Get() < 0) return Fail(DeltaApplyStatus::IoError, SystemError("open", oldPath));
  // Opening the output with O_TRUNC would empty the old file if both were one: refused first.
  struct stat oldInfo {
  }, outInfo{};
  if (::fstat(old.Get(), &oldInfo) == 0 && ::stat(outputPath.c_str(), &outInfo) == 0 &&
      oldInfo.st_dev == outInfo.st_dev && oldInfo.st_ino == outInfo.st_ino) {
    return Fail(DeltaApplyStatus::IoError, "the output \"" + outputPath + "\" is the old file");
  }
  // The output is never written through a symbolic link.
  UniqueFd out(
      ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (out.Get() < 0) return Fail(DeltaApplyStatus::IoError, SystemError("create", outputPath));
  Applier applier(old.Get(), oldPath, delta.Get(), deltaPath, out.Get(), outputPath, options);
  DeltaApplyResult result = RunCatching(applier);
  if (result.status == DeltaApplyStatus::Applied && out.Close() != 0) {
    result = Fail(DeltaApplyStatus::IoError, SystemError("write", outputPath));
  }
  if (result.status != DeltaApplyStatus::Applied) ::unlink(outputPath.c_str());
  return result;
}

DeltaApplyResult ApplyDeltaToDescriptor(int oldFd, int deltaFd, int outputFd,
                                        const std::string& outputName,
                                        const DeltaApplyOptions& options) {
  const std::string oldName = "the old " + outputName, deltaName = "the delta of " + outputName;
  Applier applier(oldFd, oldName, deltaFd, deltaName, outputFd, outputName, options);
  DeltaApplyResult result = RunCatching(applier);
  if (result.status != DeltaApplyStatus::Applied && applier.outputTouched()) {
    if (::ftruncate(outputFd, 0) != 0 || ::lseek(outputFd, 0, SEEK_SET) != 0) {
      // The caller discards the output anyway.
    }
  }
  return result;
}

const char* DeltaApplyStatusName(DeltaApplyStatus status) {
  switch (status) {
    case DeltaApplyStatus::Applied:
      return "applied";
    case DeltaApplyStatus::Stopped:
      return "stopped";
    case DeltaApplyStatus::BaseMismatch:
      return "delta made from another base";
    case DeltaApplyStatus::Corrupt:
      return "corrupt delta";
    case DeltaApplyStatus::TooLarge:
      return "delta result too large";
    case DeltaApplyStatus::IoError:
      return "input/output error";
  }
  return "unknown";
}

}  // namespace rivu::delta
