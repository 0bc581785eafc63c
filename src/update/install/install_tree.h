#pragma once
// The installation folder as one pass sees it: every file is reached below the folder without
// following symbolic links, and every new file is staged beside its target, checked, flushed
// and only then renamed over it, so that the old file stays whole and usable until that
// rename and a crash at any moment leaves either the old file or the new one. Every call that
// changes the tree goes through its InstallCalls (install_calls.h).
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/unique_fd.h"
#include "update/install/install_calls.h"

namespace rivu {

// What stands at an entry's place.
struct TreeEntryState {
  enum Kind { kMissing, kRegular, kLink, kSpecial, kFolder } kind = kMissing;
  uint64_t size = 0;
  unsigned permissions = 0;  // of a regular file: its mode's permission bits

  // What the status `st` (of the entry itself, links not followed) says stands there.
  static TreeEntryState Of(const struct stat& st);
};

// A file being staged: created empty at a fixed hidden name beside its target (so that a pass
// killed half-way leaves a name the next pass recognises), removed again unless committed.
class StagedFile {
 public:
  StagedFile() = default;
  StagedFile(StagedFile&&) = default;
  StagedFile& operator=(StagedFile&&) = default;
  ~StagedFile();

  int Fd() const { return fd_.Get(); }
  const std::string& DisplayName() const { return display_; }
  // Writes all `count` bytes at `offset` through the tree's calls (the descriptor's own
  // offset stays): 0, or the errno of the failure.
  int WriteAt(const void* bytes, size_t count, uint64_t offset);
  // Flushes the file, gives it `mode`, renames it over `leaf` in its folder and flushes the
  // folder. Throws UpdateError.
  void CommitAs(unsigned mode);
  // The two halves of CommitAs: Seal gives the file `mode`, flushes it and closes it (a file
  // waiting for its turn holds only its folder open, and its flush is off the path that puts
  // files in place one after another); PutInPlace then renames it over its target and flushes
  // the folder. Both throw UpdateError.
  void Seal(unsigned mode);
  void PutInPlace();
  // Seal without the flush, for a file whose bytes are made durable together with others
  // (placement_batch.h) before it is renamed. Throws UpdateError.
  void SealUnflushed(unsigned mode);
  // PutInPlace without the flush of the folder: the rename alone. Throws UpdateError.
  void Rename();
  // Flushes the folder the file is staged in. Throws UpdateError.
  void FlushFolder();
  // Removes the staged file now.
  void Discard();
  // Leaves the staged file where it is (a partial download kept for resuming) and lets go.
  void Keep();
  // From now on, dropped without being put in place, the file stays (Keep) instead of going:
  // a complete download kept until its file is in place. Discard still removes it.
  void KeepIfDropped() { keepIfDropped_ = true; }
  // `name`, another staged file in the same folder, goes right after this file was put in
  // place (the download it was made from, and that download's record).
  void RemoveWhenInPlace(std::string name) { removeWhenInPlace_.push_back(std::move(name)); }
  // The folder it is staged in and its name there.
  int FolderFd() const { return folder_ ? folder_->Get() : -1; }
  const std::string& Name() const { return name_; }

 private:
  friend class InstallTree;
  // Gives the file `mode`. Throws UpdateError.
  void SetMode(unsigned mode);

  std::shared_ptr<InstallCalls> calls_;     // the tree's; null for a file in memory
  std::shared_ptr<const UniqueFd> folder_;  // shared with the tree's open folders
  UniqueFd fd_;
  std::string name_;     // the staged name in the folder
  std::string leaf_;     // the target's name in the folder
  std::string display_;  // the target's path for messages
  bool keepIfDropped_ = false;
  std::vector<std::string> removeWhenInPlace_;
};

class InstallTree {
 public:
  // Opens the installation folder (a native absolute path). Throws UpdateError. The tree
  // changes itself through `calls` (which outlive it), the kernel's when not given.
  explicit InstallTree(const std::string& root, InstallCalls* calls = nullptr);
  // Opens the folder for reading only: a folder that does not exist yet reads as empty, every
  // entry missing (a check must not make it). Other failures throw UpdateError.
  static InstallTree OpenIfPresent(const std::string& root, InstallCalls* calls = nullptr);

  int RootFd() const { return root_.Get(); }
  InstallCalls& Calls() const { return *calls_; }
  const std::string& Root() const { return rootPath_; }

  // `relative` uses "/" between levels (a manifest path made native).
  TreeEntryState Inspect(const std::string& relative) const;
  // The fingerprint of the regular file at `relative`; "" when there is none (missing, a link,
  // a special file, unreadable). `onBlock` hears the byte count of every block read.
  std::string Fingerprint(const std::string& relative,
                          const std::function<void(size_t)>& onBlock = {}) const;
  // The regular file at `relative` opened for reading; invalid when there is none.
  UniqueFd OpenRegular(const std::string& relative) const;
  // Creates the missing folders of `relative` and an empty staged file for it, with `tag` in
  // its name; an old staged file of that name goes first. Throws UpdateError (a link or a
  // file where a folder should be is refused).
  StagedFile Stage(const std::string& relative, const std::string& tag) const;
  // As Stage, but a staged file of that name that is already there (a regular file) is opened
  // as it is, for a download that continues it.
  StagedFile StageContinuing(const std::string& relative, const std::string& tag) const;
  // Removes the file `relative` when it is there (never through a link). Ignores failures.
  void RemoveIfPresent(const std::string& relative) const;
  // Removes every staged file that a pass killed before it could clean up left in the tree,
  // except partial downloads kept for resuming (see resume_state.h).
  void RemoveLeftovers() const;
  // Whether RemoveLeftovers kept any partial download (else no file has one to clean up).
  bool KeptPartialDownloads() const { return keptPartials_; }

  // The staged name of `leaf` with `tag`.
  static std::string StagedName(const std::string& leaf, const std::string& tag);

 private:
  explicit InstallTree(InstallCalls* calls);
  UniqueFd OpenParent(const std::string& relative, bool create, std::string& leaf) const;
  // The folder `folder` below the root ("" for the root), made when missing if `create`.
  UniqueFd OpenFolder(const std::string& folder, bool create) const;
  StagedFile StagedBeside(const std::string& relative) const;
  // The folder of `relative` (made when missing) and the leaf's name in it, kept open for the
  // files staged after it: a game's files come folder by folder, and walking down from the
  // root for each of them costs a few calls more than the file itself. Null on failure
  // (errno says why).
  std::shared_ptr<const UniqueFd> StagingFolder(const std::string& relative,
                                                std::string& leaf) const;

  // The folders staged into lately, by their path below the root.
  struct OpenFolders {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<const UniqueFd>> byPath;
  };

  std::shared_ptr<InstallCalls> calls_;
  std::string rootPath_;
  UniqueFd root_;
  mutable bool keptPartials_ = false;
  std::shared_ptr<OpenFolders> openFolders_ = std::make_shared<OpenFolders>();
};

}  // namespace rivu
