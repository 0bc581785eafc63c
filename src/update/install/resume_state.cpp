/*
 * Keeps a partial download and a small validator file beside it, so a later attempt can continue
 * the download. The constructor opens the continuing staged file and empties it unless
 * ReadValidator finds a readable validator. Remember, Forget and StartOver keep the validator file
 * and validator_ in step, and the destructor or Release decides what stays on disk. The free
 * functions work from names alone: KeepForResuming judges a partial file and its validator
 * together, by the partial's size, its age and whether its validator can be read.
 */
#include "update/install/resume_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/beneath.h"
#include "platform/file_write.h"
#include "platform/unique_fd.h"
#include "platform/whole_file.h"
#include "update/base/update_error.h"

namespace rivu {
namespace {

constexpr char kValidatorHeader[] = "rivu-resume 1\n";
// A read that fills the whole buffer is refused, so a validator file must be under 1024 bytes. The
// 14-byte header, a validator of at most 256 bytes (see Remember) and a newline fit.
constexpr size_t kMaxValidatorFile = 1024;

std::string ValidatorName(const std::string& partialName) {
  return partialName + kValidatorSuffix;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The validator stored beside `partialName`; "" when there is none that can be read.
std::string ReadValidator(int folderFd, const std::string& partialName) {
  // O_NONBLOCK keeps the open from waiting on a FIFO at this name, and O_NOFOLLOW refuses a
  // symlink. The fstat below refuses anything that is not a regular file.
  const UniqueFd fd(::openat(folderFd, ValidatorName(partialName).c_str(),
                             O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.Valid()) return {};
  char buffer[kMaxValidatorFile];
  struct stat st;
  ssize_t n = -1;
  if (::fstat(fd.Get(), &st) == 0 && S_ISREG(st.st_mode))
    n = ::read(fd.Get(), buffer, sizeof buffer);
  // Only one read is made: an empty file, a failed read or a read that fills the buffer all count
  // as no validator.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) return {};
  std::string text(buffer, static_cast<size_t>(n));
  const std::string header = kValidatorHeader;
  // For "rivu-resume 1\nabc\n" the validator is "abc". A file holding only the header yields "",
  // which callers treat as no validator.
  if (text.rfind(header, 0) != 0 || text.back() != '\n') return {};
  std::string validator = text.substr(header.size(), text.size() - header.size() - 1);
  for (char c : validator) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return {};  // no header injection
  }
  return validator;
}

bool IsRegular(int folderFd, const std::string& name, struct stat& st) {
  return ::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// Without a readable validator the kept bytes cannot be guarded on the next request, so they are
// emptied before anything is appended.
ResumableDownload::ResumableDownload(const InstallTree& tree, const std::string& relative,
                                     const char* tag)
    : file_(tree.StageContinuing(relative, tag)) {
  validator_ = ReadValidator(file_.FolderFd(), file_.Name());
  if (validator_.empty()) StartOver();
}

ResumableDownload::ResumableDownload(std::string displayName)
    : inMemory_(true), memoryName_(std::move(displayName)) {}

// A Bytes() of 0, which also comes from a failed fstat, makes even a file with a validator go.
// Forget removes the validator file before the partial file.
ResumableDownload::~ResumableDownload() {
  if (released_) return;
  if (!validator_.empty() && Bytes() > 0) {
    file_.Keep();
    return;
  }
  Forget();
  file_.Discard();
}

uint64_t ResumableDownload::Bytes() const {
  if (inMemory_) return memory_.size();
  struct stat st;
  return ::fstat(file_.Fd(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// A validator over 256 bytes is not stored, which keeps the file within kMaxValidatorFile.
// validator_ changes only after the write succeeds, so the destructor's choice matches what is on
// disk.
void ResumableDownload::Remember(const std::string& validator) {
  if (file_.Name().empty()) return;  // in memory: never continued
  if (validator.empty() || validator.size() > 256) {
    Forget();
    return;
  }
  const std::string name = ValidatorName(file_.Name());
  const UniqueFd fd(::openat(file_.FolderFd(), name.c_str(),
                             O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  const std::string text = kValidatorHeader + validator + "\n";
  if (!fd.Valid() || !WriteAllToFile(fd.Get(), text.data(), text.size())) {
    Forget();  // without its validator the partial file is never continued
    return;
  }
  validator_ = validator;
}

void ResumableDownload::Forget() {
  validator_.clear();
  if (!file_.Name().empty()) ::unlinkat(file_.FolderFd(), ValidatorName(file_.Name()).c_str(), 0);
}

// The validator goes first: if emptying then fails and throws, the bytes left behind have no
// validator and are never continued.
void ResumableDownload::StartOver() {
  Forget();
  if (inMemory_) {
    memory_.clear();
    return;
  }
  if (::ftruncate(file_.Fd(), 0) != 0 || ::lseek(file_.Fd(), 0, SEEK_SET) != 0) {
    throw UpdateError(ErrnoError("cannot empty", file_.DisplayName(), errno));
  }
}

// released_ stops the destructor from keeping or discarding the file, so that choice moves to
// whoever holds the returned file.
StagedFile ResumableDownload::Release() {
  released_ = true;
  if (!validator_.empty()) file_.KeepIfDropped();
  return std::move(file_);
}

// When the download is itself the result, only its validator is scheduled, because the file named
// is the one being put in place.
void RemoveWhenInPlace(const StagedFile& download, StagedFile& result) {
  if (download.Name().empty()) return;  // in memory, or gone already
  result.RemoveWhenInPlace(ValidatorName(download.Name()));
  if (&download != &result) result.RemoveWhenInPlace(download.Name());
}

void DiscardDownload(StagedFile& download) {
  if (!download.Name().empty())
    ::unlinkat(download.FolderFd(), ValidatorName(download.Name()).c_str(), 0);
  download.Discard();
}

// A validator is judged by its partial file: a name "X-validator", where X ends with the marker
// and a tag, is looked up as X. That way both names stay or go together. The first tag whose
// ending matches decides.
bool KeepForResuming(int folderFd, const std::string& name) {
  for (const char* tag : kResumableTags) {
    const std::string partialEnd = std::string(kTemporaryMarker) + tag;
    std::string partial = name;
    if (EndsWith(name, partialEnd + kValidatorSuffix)) {
      partial = name.substr(0, name.size() - std::strlen(kValidatorSuffix));
    } else if (!EndsWith(name, partialEnd)) {
      continue;
    }
    struct stat st;
    if (!IsRegular(folderFd, partial, st) || st.st_size == 0) return false;
    // 14 days is 1,209,600 seconds, counted from the partial file's last change.
    if (std::time(nullptr) - st.st_mtime > kKeepPartialDays * 24L * 3600) return false;
    return !ReadValidator(folderFd, partial).empty();
  }
  return false;
}

uint64_t KeptPartialBytes(const InstallTree& tree, const std::string& relative, const char* tag) {
  std::string folder, leaf;
  if (!SplitRelativePath(relative, folder, leaf)) return 0;
  UniqueFd parent = OpenFolderBeneath(tree.RootFd(), folder, false);
  if (!parent.Valid()) return 0;
  const std::string partial = InstallTree::StagedName(leaf, tag);
  struct stat st;
  // IsRegular runs again only to get the size, which KeepForResuming does not hand back.
  if (!KeepForResuming(parent.Get(), partial) || !IsRegular(parent.Get(), partial, st)) return 0;
  return static_cast<uint64_t>(st.st_size);
}

// Failures are ignored, since a name that is not there needs no removing.
void RemovePartialDownload(const InstallTree& tree, const std::string& relative) {
  std::string folder, leaf;
  if (!SplitRelativePath(relative, folder, leaf)) return;
  UniqueFd parent = OpenFolderBeneath(tree.RootFd(), folder, false);
  if (!parent.Valid()) return;
  // unlinkat never follows a link and refuses a folder: only such files can go.
  for (const char* tag : kResumableTags) {
    const std::string partial = InstallTree::StagedName(leaf, tag);
    ::unlinkat(parent.Get(), partial.c_str(), 0);
    ::unlinkat(parent.Get(), ValidatorName(partial).c_str(), 0);
  }
}

}  // namespace rivu
