/*
 * Makes a delta from an old file to a new one, in the copy form or the zstd form as FormFor
 * decides. In the zstd form, Create maps both files, collects the new content's novel bytes and
 * packs them with LZMA. It then builds a reference area from the novel bytes and the old content,
 * and compresses the new content against it as a zstd prefix into an anonymous mapping. Only once
 * the frame fits is the delta file opened, and the header, the packed stream and the frame are
 * written in that order. CreateDelta wraps Create: it unlinks deltaPath on any status but Created
 * and turns an allocation failure into Failed.
 */
#include "delta/delta_create.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "delta/copy_delta_create.h"
#include "delta/delta_format.h"
#include "delta/mapped_file.h"
#include "delta/novel_bytes.h"
#include "delta/novel_packing.h"
#include "delta/reference_area.h"
#include "platform/error.h"
#include "platform/file_write.h"
#include "platform/regular_file.h"
#include "platform/unique_fd.h"

namespace rivu::delta {

namespace {

// Lets the unique_ptr free the compression context on every return path of Create.
struct ContextFree {
  void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};

// Anonymous memory for the compressed frame, reserved up front and filled only as far as the
// frame reaches, so a generous bound costs address space rather than memory.
class OutputArea {
 public:
  // MAP_NORESERVE commits pages only as zstd writes into them; a failed mapping throws bad_alloc,
  // which CreateDelta turns into Failed.
  explicit OutputArea(size_t size) : size_(size) {
    data_ = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (data_ == MAP_FAILED) throw std::bad_alloc();
  }
  ~OutputArea() { ::munmap(data_, size_); }
  OutputArea(const OutputArea&) = delete;
  OutputArea& operator=(const OutputArea&) = delete;
  char* data() const { return static_cast<char*>(data_); }
  size_t size() const { return size_; }

 private:
  void* data_ = nullptr;
  size_t size_ = 0;
};

// deltaSize stays 0 in every failed result.
DeltaCreateResult Fail(DeltaCreateStatus status, std::string message) {
  DeltaCreateResult result;
  result.status = status;
  result.message = std::move(message);
  return result;
}

// Stores the zstd error's name in `error` for the caller's message.
bool Check(size_t code, std::string& error) {
  if (!ZSTD_isError(code)) return true;
  error = ZSTD_getErrorName(code);
  return false;
}

// The delta in the copy form, written straight into `deltaPath`.
DeltaCreateResult CreateInCopyForm(const MappedFile& oldFile, const MappedFile& newFile,
                                   const std::string& deltaPath,
                                   const DeltaCreateOptions& options) {
  const UniqueFd fd(::open(deltaPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (fd.Get() < 0) {
    return Fail(DeltaCreateStatus::Failed, ErrnoMessage("cannot create", deltaPath, errno));
  }
  // Only Failed gets the path prefixed; NotSmaller and TooLarge messages from the copy form pass
  // unchanged.
  DeltaCreateResult result = CreateCopyDelta(oldFile, newFile, fd.Get(), options);
  if (result.status == DeltaCreateStatus::Failed) {
    result.message = "cannot write \"" + deltaPath + "\": " + result.message;
  }
  return result;
}

DeltaCreateResult Create(const std::string& oldPath, const std::string& newPath,
                         const std::string& deltaPath, const DeltaCreateOptions& options) {
  std::string error;
  // The descriptor stays open past mapping because ReferenceArea::Build reads the old content
  // through it again.
  const UniqueFd oldFd = OpenRegularFileForReading(oldPath);
  if (oldFd.Get() < 0) {
    return Fail(DeltaCreateStatus::Failed, ErrnoMessage("cannot open", oldPath, errno));
  }
  MappedFile oldFile, newFile;
  if (!oldFile.Map(oldFd.Get(), oldPath, error) || !newFile.Open(newPath, error)) {
    return Fail(DeltaCreateStatus::Failed, error);
  }
  // The form is chosen before the size cap, so kBySize sends a file above kCopyFormSize to the
  // copy form; only a forced kZstd can reach TooLarge here.
  if (FormFor(oldFile.size(), newFile.size(), options) == DeltaForm::kCopies) {
    return CreateInCopyForm(oldFile, newFile, deltaPath, options);
  }
  const uint64_t largest = std::max(oldFile.size(), newFile.size());
  if (largest > kMaxDeltaFileSize) {
    return Fail(DeltaCreateStatus::TooLarge,
                "a file of " + std::to_string(largest) + " bytes is beyond the delta window");
  }

  DeltaHeader header;
  header.oldSize = oldFile.size();
  header.newSize = newFile.size();
  const std::string novel = CollectNovelBytes(oldFile.bytes(), newFile.bytes());
  if (novel.size() > kMaxNovelBytes) {
    return Fail(DeltaCreateStatus::TooLarge, std::to_string(novel.size()) +
                                                 " new bytes, more than a delta carries (" +
                                                 std::to_string(kMaxNovelBytes) + ")");
  }
  std::string packed;
  try {
    packed = PackNovelBytes(novel);
  } catch (const Error& e) {
    return Fail(DeltaCreateStatus::Failed, std::string("lzma: ") + e.what());
  }
  header.novelSize = novel.size();
  header.novelPackedSize = packed.size();
  // headerSize is 48 plus the packed stream. The skippable frame's payload size field (40 plus the
  // stream) has four bytes, so the header must stay below UINT32_MAX.
  const uint64_t headerSize = header.FrameOffset();
  if (headerSize > UINT32_MAX) {
    return Fail(DeltaCreateStatus::TooLarge, "the new bytes are too many for one delta");
  }
  // If the header alone reaches the limit, no frame can fit. This check also keeps `maxDeltaSize -
  // headerSize` below from wrapping. Example: a limit of 1000 with a 1000-byte header gives
  // NotSmaller.
  if (options.maxDeltaSize > 0 && options.maxDeltaSize <= headerSize) {
    return Fail(DeltaCreateStatus::NotSmaller,
                "the delta is larger than " + std::to_string(options.maxDeltaSize) + " bytes");
  }

  ReferenceArea reference;
  if (!reference.Build(novel, oldFd.Get(), oldFile.size(), oldPath, error)) {
    return Fail(DeltaCreateStatus::Failed, error);
  }
  std::unique_ptr<ZSTD_CCtx, ContextFree> context(ZSTD_createCCtx());
  if (!context) throw std::bad_alloc();
  ZSTD_CCtx* c = context.get();
  // Out-of-range levels are pulled in: 0 becomes 1, and 30 becomes ZSTD_maxCLevel().
  const int level = std::clamp(options.level, 1, ZSTD_maxCLevel());
  // The window log comes from the header through DeltaWindowLog, which the player computes the
  // same way. The prefix is referenced only when the reference has bytes, and it must outlive
  // ZSTD_compress2 below.
  if (!Check(ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, level), error) ||
      !Check(ZSTD_CCtx_setParameter(c, ZSTD_c_windowLog, DeltaWindowLog(header)), error) ||
      !Check(ZSTD_CCtx_setParameter(c, ZSTD_c_enableLongDistanceMatching, 1), error) ||
      !Check(ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 1), error) ||
      !Check(ZSTD_CCtx_setParameter(c, ZSTD_c_contentSizeFlag, 1), error) ||
      (!reference.bytes().empty() &&
       !Check(ZSTD_CCtx_refPrefix(c, reference.bytes().data(), reference.bytes().size()), error))) {
    return Fail(DeltaCreateStatus::Failed, "zstd: " + error);
  }

  // Example: a bound of 5,000,000, a limit of 1,000,000 and a 48-byte header give a capacity of
  // 999,952, so header plus frame never exceed the limit.
  const size_t bound = ZSTD_compressBound(newFile.size());
  size_t capacity = bound;
  if (options.maxDeltaSize > 0) {
    capacity = std::min<uint64_t>(bound, options.maxDeltaSize - headerSize);
  }
  // The mapping is at least one byte, since mmap refuses a zero length.
  OutputArea area(std::max<size_t>(capacity, 1));
  const size_t frameSize =
      ZSTD_compress2(c, area.data(), capacity, newFile.bytes().data(), newFile.size());
  if (ZSTD_isError(frameSize)) {
    // dstSize_tooSmall means the limit cut the buffer below the bound only when capacity < bound;
    // at the full bound any error is a real failure.
    if (ZSTD_getErrorCode(frameSize) == ZSTD_error_dstSize_tooSmall && capacity < bound) {
      return Fail(DeltaCreateStatus::NotSmaller,
                  "the delta is larger than " + std::to_string(options.maxDeltaSize) + " bytes");
    }
    return Fail(DeltaCreateStatus::Failed, std::string("zstd: ") + ZSTD_getErrorName(frameSize));
  }

  // The delta file is created only after the whole frame is in memory.
  UniqueFd fd(::open(deltaPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd.Valid()) {
    return Fail(DeltaCreateStatus::Failed, ErrnoMessage("cannot create", deltaPath, errno));
  }
  const std::string fixed = FormatDeltaHeader(header);
  const bool written = WriteAllToFile(fd.Get(), fixed.data(), fixed.size()) &&
                       WriteAllToFile(fd.Get(), packed.data(), packed.size()) &&
                       WriteAllToFile(fd.Get(), area.data(), frameSize);
  // errno is saved before Close can overwrite it. If a write failed, its errno is reported;
  // otherwise Close's is.
  const int writeErrno = errno;
  if (fd.Close() != 0 || !written) {
    ::unlink(deltaPath.c_str());
    return Fail(DeltaCreateStatus::Failed,
                ErrnoMessage("cannot write", deltaPath, written ? errno : writeErrno));
  }
  DeltaCreateResult result;
  result.status = DeltaCreateStatus::Created;
  // deltaSize counts the fixed header, the packed stream and the frame.
  result.deltaSize = headerSize + frameSize;
  return result;
}

}  // namespace

// An explicit form is returned as is. Under kBySize, old 900 MiB and new 1.1 GiB give kCopies,
// while exactly 1 GiB stays kZstd because the comparison is strict.
DeltaForm FormFor(uint64_t oldSize, uint64_t newSize, const DeltaCreateOptions& options) {
  if (options.form != DeltaForm::kBySize) return options.form;
  return std::max(oldSize, newSize) > kCopyFormSize ? DeltaForm::kCopies : DeltaForm::kZstd;
}

DeltaCreateResult CreateDelta(const std::string& oldPath, const std::string& newPath,
                              const std::string& deltaPath, const DeltaCreateOptions& options) {
  try {
    DeltaCreateResult result = Create(oldPath, newPath, deltaPath, options);
    // This also removes a file the copy form left behind, and any existing file at deltaPath when
    // Create failed before opening it.
    if (result.status != DeltaCreateStatus::Created) ::unlink(deltaPath.c_str());
    return result;
  } catch (const std::bad_alloc&) {
    ::unlink(deltaPath.c_str());
    return Fail(DeltaCreateStatus::Failed, "out of memory");
  }
}

}  // namespace rivu::delta
