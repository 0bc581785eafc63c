#include "update/install/install_tree.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "manifest/fingerprint.h"
#include "platform/beneath.h"
#include "platform/folder_entries.h"
#include "platform/whole_file.h"
#include "update/base/update_error.h"
#include "update/install/resume_state.h"

namespace rivu {

namespace {

// Folders below the installation deeper than this are not searched for leftovers.
constexpr int kMaxLeftoverDepth = 32;

[[noreturn]] void Fail(const std::string& what, const std::string& path, int error) {
  throw UpdateError(ErrnoError(what, path, error, BeneathReason(error)));
}

void RemoveLeftoversIn(int folderFd, int depth, bool& kept) {
  std::vector<std::string> files, folders;
  for (const FolderEntry& e : ReadFolderEntries(folderFd)) {
    if (S_ISDIR(e.status.st_mode)) {
      folders.push_back(e.name);
    } else if (S_ISREG(e.status.st_mode) && IsTemporaryName(e.name)) {
      if (KeepForResuming(folderFd, e.name)) {
        kept = true;
      } else {
        files.push_back(e.name);
      }
    }
  }
  for (const std::string& f : files) ::unlinkat(folderFd, f.c_str(), 0);
  if (depth >= kMaxLeftoverDepth) return;
  for (const std::string& f : folders) {
    UniqueFd sub(::openat(folderFd, f.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (sub.Valid()) RemoveLeftoversIn(sub.Get(), depth + 1, kept);
  }
}

}  // namespace

StagedFile StagedFile::InMemory(const std::string& display) {
  StagedFile file;
  file.display_ = display;
  file.fd_.Reset(::memfd_create("rivu-download", MFD_CLOEXEC));
  if (!file.fd_.Valid()) Fail("cannot make room in memory for", display, errno);
  return file;
}

StagedFile::~StagedFile() {
  if (keepIfDropped_) {
    Keep();
  } else {
    Discard();
  }
}

void StagedFile::Discard() {
  if (folder_.Valid() && !name_.empty()) ::unlinkat(folder_.Get(), name_.c_str(), 0);
  name_.clear();
  fd_.Reset();
}

void StagedFile::Keep() {
  name_.clear();
  fd_.Reset();
}

void StagedFile::CommitAs(unsigned mode) {
  Seal(mode);
  PutInPlace();
}

void StagedFile::Seal(unsigned mode) {
  if (::fchmod(fd_.Get(), mode) != 0) Fail("cannot set the permissions of", display_, errno);
  if (::fsync(fd_.Get()) != 0) Fail("cannot flush", display_, errno);
  fd_.Reset();
}

void StagedFile::PutInPlace() {
  if (::renameat(folder_.Get(), name_.c_str(), folder_.Get(), leaf_.c_str()) != 0) {
    Fail("cannot put in place", display_, errno);
  }
  name_.clear();  // committed: nothing left to remove
  for (const std::string& name : removeWhenInPlace_) ::unlinkat(folder_.Get(), name.c_str(), 0);
  removeWhenInPlace_.clear();
  if (::fsync(folder_.Get()) != 0) Fail("cannot flush the folder of", display_, errno);
}

InstallTree::InstallTree(const std::string& root) : rootPath_(root) {
  root_.Reset(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root_.Valid()) Fail("cannot open the installation folder", root, errno);
}

InstallTree InstallTree::OpenIfPresent(const std::string& root) {
  InstallTree tree;
  tree.rootPath_ = root;
  tree.root_.Reset(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Without a root descriptor every lookup below it fails, so every entry reads as missing.
  if (!tree.root_.Valid() && errno != ENOENT)
    Fail("cannot open the installation folder", root, errno);
  return tree;
}

std::string InstallTree::StagedName(const std::string& leaf, const std::string& tag) {
  return "." + leaf + kTemporaryMarker + tag;
}

UniqueFd InstallTree::OpenParent(const std::string& relative, bool create,
                                 std::string& leaf) const {
  std::string folder;
  if (!SplitRelativePath(relative, folder, leaf)) {
    errno = EINVAL;
    return UniqueFd();
  }
  return OpenFolderBeneath(root_.Get(), folder, create);
}

TreeEntryState InstallTree::Inspect(const std::string& relative) const {
  TreeEntryState state;
  std::string leaf;
  UniqueFd parent = OpenParent(relative, false, leaf);
  if (!parent.Valid()) return state;  // no folder there: nothing of the file either
  struct stat st;
  if (::fstatat(parent.Get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return state;
  if (S_ISREG(st.st_mode)) {
    state.kind = TreeEntryState::kRegular;
    state.size = static_cast<uint64_t>(st.st_size);
    state.permissions = st.st_mode & 07777;
  } else if (S_ISLNK(st.st_mode)) {
    state.kind = TreeEntryState::kLink;
  } else if (S_ISDIR(st.st_mode)) {
    state.kind = TreeEntryState::kFolder;
  } else {
    state.kind = TreeEntryState::kSpecial;
  }
  return state;
}

UniqueFd InstallTree::OpenRegular(const std::string& relative) const {
  // Only a regular file is opened; O_NONBLOCK keeps a FIFO swapped in meanwhile from blocking.
  UniqueFd fd = OpenFileBeneath(root_.Get(), relative, O_RDONLY | O_NONBLOCK);
  struct stat st;
  if (fd.Valid() && (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode))) fd.Reset();
  return fd;
}

std::string InstallTree::Fingerprint(const std::string& relative,
                                     const std::function<void(size_t)>& onBlock) const {
  UniqueFd fd = OpenRegular(relative);
  return fd.Valid() ? ComputeDescriptorFingerprint(fd.Get(), onBlock) : std::string();
}

StagedFile InstallTree::Stage(const std::string& relative, const std::string& tag) const {
  StagedFile staged;
  staged.display_ = rootPath_ + "/" + relative;
  staged.folder_ = OpenParent(relative, true, staged.leaf_);
  if (!staged.folder_.Valid()) Fail("cannot create the folder of", staged.display_, errno);
  const std::string name = StagedName(staged.leaf_, tag);
  ::unlinkat(staged.folder_.Get(), name.c_str(), 0);  // left by a killed pass
  staged.fd_.Reset(::openat(staged.folder_.Get(), name.c_str(),
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!staged.fd_.Valid()) Fail("cannot create a file beside", staged.display_, errno);
  staged.name_ = name;
  return staged;
}

StagedFile InstallTree::StageContinuing(const std::string& relative, const std::string& tag) const {
  StagedFile staged;
  staged.display_ = rootPath_ + "/" + relative;
  staged.folder_ = OpenParent(relative, true, staged.leaf_);
  if (!staged.folder_.Valid()) Fail("cannot create the folder of", staged.display_, errno);
  const std::string name = StagedName(staged.leaf_, tag);
  UniqueFd fd(
      ::openat(staged.folder_.Get(), name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st;
  if (fd.Valid() && ::fstat(fd.Get(), &st) == 0 && S_ISREG(st.st_mode)) {
    staged.fd_ = std::move(fd);
    staged.name_ = name;
    return staged;
  }
  return Stage(relative, tag);
}

void InstallTree::RemoveIfPresent(const std::string& relative) const {
  std::string leaf;
  UniqueFd parent = OpenParent(relative, false, leaf);
  if (parent.Valid()) ::unlinkat(parent.Get(), leaf.c_str(), 0);
}

void InstallTree::RemoveLeftovers() const {
  keptPartials_ = false;
  RemoveLeftoversIn(root_.Get(), 0, keptPartials_);
}

}  // namespace rivu
