/*
 * Implements the installation tree and its staged files. Lookups start from the root descriptor,
 * and every change goes through the shared InstallCalls wrapped in Uninterrupted. Stage and
 * StageContinuing build a StagedFile beside its target, reusing folder descriptors cached by
 * StagingFolder. The file is then written, sealed (mode, flush unless the batch flushes it, close)
 * and renamed over its leaf, and the folder is flushed after that. A StagedFile dropped before its
 * rename removes its hidden name unless KeepIfDropped was set. RemoveLeftovers walks the tree to
 * clear hidden names left by passes that were killed.
 */
#include "update/install/install_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "manifest/fingerprint.h"
#include "platform/beneath.h"
#include "platform/folder_entries.h"
#include "platform/regular_file.h"
#include "platform/whole_file.h"
#include "update/base/update_error.h"
#include "update/install/resume_state.h"

namespace rivu {

namespace {

// Folders below the installation deeper than this are not searched for leftovers.
constexpr int kMaxLeftoverDepth = 32;

// Packs the errno, the path and BeneathReason of the errno into an UpdateError and throws it, so
// every failing step surfaces as an exception rather than a return value.
[[noreturn]] void Fail(const std::string& what, const std::string& path, int error) {
  throw UpdateError(ErrnoError(what, path, error, BeneathReason(error)));
}

// The calls a tree makes: `given` (owned by the caller), else the kernel's.
std::shared_ptr<InstallCalls> CallsOrKernel(InstallCalls* given) {
  // The aliasing constructor with an empty owner points at `given` but never deletes it, so the
  // caller must keep it alive longer than the tree and every StagedFile it hands out.
  if (given) return std::shared_ptr<InstallCalls>(std::shared_ptr<InstallCalls>(), given);
  return std::make_shared<KernelInstallCalls>();
}

// Removes the temporary-named regular files that KeepForResuming does not claim, then descends
// into subfolders. `kept` only ever goes from false to true here.
void RemoveLeftoversIn(InstallCalls& calls, int folderFd, int depth, bool& kept) {
  std::vector<std::string> files, folders;
  for (const FolderName& e : ReadFolderNames(folderFd)) {
    // An entry whose d_type is DT_UNKNOWN is neither searched nor removed.
    if (e.type == DT_DIR) {
      folders.push_back(e.name);
    } else if (e.type == DT_REG && IsTemporaryName(e.name)) {
      if (KeepForResuming(folderFd, e.name)) {
        kept = true;
      } else {
        files.push_back(e.name);
      }
    }
  }
  for (const std::string& f : files)
    Uninterrupted([&] { return calls.UnlinkAt(folderFd, f.c_str(), 0); });
  // The root is depth 0, so a folder at depth 32 still has its files removed, but its subfolders
  // at depth 33 are never opened.
  if (depth >= kMaxLeftoverDepth) return;
  for (const std::string& f : folders) {
    // O_NOFOLLOW refuses a link named like a folder; any failed open just skips that subtree.
    UniqueFd sub(::openat(folderFd, f.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (sub.Valid()) RemoveLeftoversIn(calls, sub.Get(), depth + 1, kept);
  }
}

}  // namespace

// After Rename, Keep or Discard, name_ is empty, so this only closes the descriptor.
StagedFile::~StagedFile() {
  if (keepIfDropped_) {
    Keep();
  } else {
    Discard();
  }
}

void StagedFile::Discard() {
  // An empty name_ makes a second Discard, or a Discard after a commit, a no-op. A failed unlink
  // is ignored.
  if (folder_ && !name_.empty())
    Uninterrupted([&] { return calls_->UnlinkAt(folder_->Get(), name_.c_str(), 0); });
  name_.clear();
  fd_.Reset();
}

void StagedFile::Keep() {
  name_.clear();
  fd_.Reset();
}

// pwrite may write less than asked. For example, with 10 bytes the first call may put 4 at
// `offset` and the next 6 at offset+4. A write of 0 bytes becomes EIO so that the loop cannot spin
// forever.
int StagedFile::WriteAt(const void* bytes, size_t count, uint64_t offset) {
  const char* from = static_cast<const char*>(bytes);
  for (size_t done = 0; done < count;) {
    const ssize_t put = Uninterrupted([&] {
      return calls_->PWrite(fd_.Get(), from + done, count - done,
                            static_cast<off_t>(offset + done));
    });
    if (put < 0) return errno;
    if (put == 0) return EIO;
    done += static_cast<size_t>(put);
  }
  return 0;
}

void StagedFile::CommitAs(unsigned mode) {
  // The bytes are flushed before the rename makes the target name point at them; the folder is
  // flushed after it.
  Seal(mode);
  PutInPlace();
}

void StagedFile::Seal(unsigned mode) {
  SetMode(mode);
  const int fd = fd_.Get();
  // On failure the descriptor stays open and name_ stays set, so the destructor removes the staged
  // file.
  if (Uninterrupted([&] { return calls_->Fsync(fd); }) != 0) Fail("cannot flush", display_, errno);
  fd_.Reset();
}

void StagedFile::SealUnflushed(unsigned mode) {
  SetMode(mode);
  fd_.Reset();
}

void StagedFile::SetMode(unsigned mode) {
  const int fd = fd_.Get();
  if (Uninterrupted([&] { return calls_->Fchmod(fd, mode); }) != 0)
    Fail("cannot set the permissions of", display_, errno);
}

void StagedFile::PutInPlace() {
  Rename();
  FlushFolder();
}

// Both names are in the same folder, so the rename replaces the target in one step.
void StagedFile::Rename() {
  const int folder = FolderFd();
  if (Uninterrupted(
          [&] { return calls_->RenameAt(folder, name_.c_str(), folder, leaf_.c_str()); }) != 0) {
    Fail("cannot put in place", display_, errno);
  }
  // name_ is cleared only after a successful rename, so a failed one leaves the staged file for
  // the destructor to remove.
  name_.clear();  // committed: nothing left to remove
  for (const std::string& name : removeWhenInPlace_)
    Uninterrupted([&] { return calls_->UnlinkAt(folder, name.c_str(), 0); });
  removeWhenInPlace_.clear();
}

void StagedFile::FlushFolder() {
  const int folder = FolderFd();
  if (Uninterrupted([&] { return calls_->Fsync(folder); }) != 0)
    Fail("cannot flush the folder of", display_, errno);
}

InstallTree::InstallTree(InstallCalls* calls) : calls_(CallsOrKernel(calls)) {}

// The root is opened through calls_, so an OpenAt supplied by a test sees this open too.
InstallTree::InstallTree(const std::string& root, InstallCalls* calls)
    : calls_(CallsOrKernel(calls)), rootPath_(root) {
  root_.Reset(Uninterrupted([&] {
    return calls_->OpenAt(AT_FDCWD, root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  }));
  if (!root_.Valid()) Fail("cannot open the installation folder", root, errno);
}

InstallTree InstallTree::OpenIfPresent(const std::string& root, InstallCalls* calls) {
  InstallTree tree(calls);
  tree.rootPath_ = root;
  tree.root_.Reset(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Without a root descriptor every lookup below it fails, so every entry reads as missing.
  if (!tree.root_.Valid() && errno != ENOENT)
    Fail("cannot open the installation folder", root, errno);
  return tree;
}

// For example, leaf "a.pak" with tag "t" gives "." + "a.pak" + kTemporaryMarker + "t". The same
// leaf and tag always give the same name, which lets Stage, StageContinuing and RemoveLeftovers
// find it.
std::string InstallTree::StagedName(const std::string& leaf, const std::string& tag) {
  return "." + leaf + kTemporaryMarker + tag;
}

UniqueFd InstallTree::OpenParent(const std::string& relative, bool create,
                                 std::string& leaf) const {
  std::string folder;
  if (!SplitRelativePath(relative, folder, leaf)) {
    // Sets errno so that callers which report errno have a reason to give.
    errno = EINVAL;
    return UniqueFd();
  }
  return OpenFolder(folder, create);
}

UniqueFd InstallTree::OpenFolder(const std::string& folder, bool create) const {
  if (!create) return OpenFolderBeneath(root_.Get(), folder, false);
  InstallCalls& calls = *calls_;
  // Each missing level is made through calls.MkdirAt, retried on EINTR.
  return OpenFolderBeneath(root_.Get(), folder, true,
                           [&calls](int at, const char* name, unsigned mode) {
                             return Uninterrupted([&] { return calls.MkdirAt(at, name, mode); });
                           });
}

// Any failure, whether a missing folder, a missing leaf or a denied stat, reads as kMissing. A
// link reads as kLink, never as its target.
TreeEntryState InstallTree::Inspect(const std::string& relative) const {
  std::string leaf;
  UniqueFd parent = OpenParent(relative, false, leaf);
  if (!parent.Valid()) return {};  // no folder there: nothing of the file either
  struct stat st;
  if (::fstatat(parent.Get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
  return TreeEntryState::Of(st);
}

TreeEntryState TreeEntryState::Of(const struct stat& st) {
  TreeEntryState state;
  if (S_ISREG(st.st_mode)) {
    state.kind = TreeEntryState::kRegular;
    state.size = static_cast<uint64_t>(st.st_size);
    // The mask keeps the setuid, setgid and sticky bits as well. Entries that are not regular
    // files keep size and permissions at 0.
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
  return OnlyRegular(OpenFileBeneath(root_.Get(), relative, O_RDONLY | O_NONBLOCK));
}

std::string InstallTree::Fingerprint(const std::string& relative,
                                     const std::function<void(size_t)>& onBlock) const {
  UniqueFd fd = OpenRegular(relative);
  return fd.Valid() ? ComputeDescriptorFingerprint(fd.Get(), onBlock) : std::string();
}

// A staged file of `relative` without its file yet: its folder, made when missing, opened.
StagedFile InstallTree::StagedBeside(const std::string& relative) const {
  StagedFile staged;
  staged.calls_ = calls_;
  staged.display_ = rootPath_ + "/" + relative;
  staged.folder_ = StagingFolder(relative, staged.leaf_);
  if (!staged.folder_) Fail("cannot create the folder of", staged.display_, errno);
  return staged;
}

std::shared_ptr<const UniqueFd> InstallTree::StagingFolder(const std::string& relative,
                                                           std::string& leaf) const {
  // At most this many folders stay open: a pass stages into a few folders at a time.
  constexpr size_t kMostOpenFolders = 64;
  std::string folder;
  if (!SplitRelativePath(relative, folder, leaf)) {
    errno = EINVAL;
    return nullptr;
  }
  {
    // The lock covers only the map, and the open happens outside it. Two threads may therefore
    // both open one folder; emplace keeps the first, and each caller still gets its own
    // descriptor.
    std::lock_guard lock(openFolders_->mutex);
    const auto it = openFolders_->byPath.find(folder);
    if (it != openFolders_->byPath.end()) return it->second;
  }
  UniqueFd opened = OpenFolder(folder, true);
  if (!opened.Valid()) return nullptr;
  auto shared = std::make_shared<const UniqueFd>(std::move(opened));
  std::lock_guard lock(openFolders_->mutex);
  // When 64 folders are cached, the next insert empties the map first. Staged files still holding
  // a folder keep it open.
  if (openFolders_->byPath.size() >= kMostOpenFolders) openFolders_->byPath.clear();
  openFolders_->byPath.emplace(folder, shared);
  return shared;
}

StagedFile InstallTree::Stage(const std::string& relative, const std::string& tag) const {
  StagedFile staged = StagedBeside(relative);
  const std::string name = StagedName(staged.leaf_, tag);
  const int folder = staged.FolderFd();
  // O_EXCL with O_NOFOLLOW makes any existing name, a link included, fail the create rather than
  // be opened. Mode 0600 holds until Seal sets the final mode.
  const auto create = [&] {
    staged.fd_.Reset(Uninterrupted([&] {
      return calls_->OpenAt(folder, name.c_str(),
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    }));
  };
  create();
  // The file is re-created once only; if the name reappears in between, the second create fails
  // and Fail throws.
  if (!staged.fd_.Valid() && errno == EEXIST) {
    // Left by a killed pass (a link of that name is removed, never followed).
    Uninterrupted([&] { return calls_->UnlinkAt(folder, name.c_str(), 0); });
    create();
  }
  if (!staged.fd_.Valid()) Fail("cannot create a file beside", staged.display_, errno);
  // name_ is set only once the file exists, so a failing Stage leaves nothing for the destructor
  // to unlink.
  staged.name_ = name;
  return staged;
}

StagedFile InstallTree::StageContinuing(const std::string& relative, const std::string& tag) const {
  StagedFile staged = StagedBeside(relative);
  const std::string name = StagedName(staged.leaf_, tag);
  // There is no O_CREAT here, and O_NONBLOCK keeps a FIFO from blocking the open.
  UniqueFd fd(Uninterrupted([&] {
    return calls_->OpenAt(staged.FolderFd(), name.c_str(),
                          O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
  }));
  if (UniqueFd regular = OnlyRegular(std::move(fd)); regular.Valid()) {
    staged.fd_ = std::move(regular);
    staged.name_ = name;
    return staged;
  }
  // A missing name, a link or any non-regular file starts over with an empty file. The first
  // StagedFile has an empty name_, so dropping it unlinks nothing.
  return Stage(relative, tag);
}

void InstallTree::RemoveIfPresent(const std::string& relative) const {
  std::string leaf;
  UniqueFd parent = OpenParent(relative, false, leaf);
  // unlinkat with flags 0 removes a link itself rather than its target, and it refuses folders.
  if (parent.Valid())
    Uninterrupted([&] { return calls_->UnlinkAt(parent.Get(), leaf.c_str(), 0); });
}

void InstallTree::RemoveLeftovers() const {
  // Reset first so the flag reflects only this walk; the flag is mutable because the method is
  // const.
  keptPartials_ = false;
  RemoveLeftoversIn(*calls_, root_.Get(), 0, keptPartials_);
}

}  // namespace rivu
