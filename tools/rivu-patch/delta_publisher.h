#pragma once
// The deltas a build publishes beside the patch-server tree (see docs/delta-updates.md).
//
//   SERVER_ROOT/zv/live/update.delta                    the delta index
//   SERVER_ROOT/zv/live/.rivu-delta/PATH/OLDFP.zst      a delta from content OLDFP to PATH's
//                                                       current content (OLDFP.rdc in the
//                                                       copy form, for files above 1 GiB)
//   HISTORY/recent                                      per path, the fingerprints of its last
//                                                       K published contents, newest first
//   HISTORY/PATH/FP                                     those contents but the newest (which
//                                                       PATH.zip holds), uncompressed
//
// HISTORY lies outside the server tree (history_folder.h). For every changed file a build makes
// a delta from each of the file's last K contents to the new one and keeps those at least 20 %
// smaller than the file's new PATH.zip. The tree of the manifest and the PATH[.zip] files does
// not depend on any of this.
//
// Nothing of the served tree changes before the switch: the deltas, the index and the history
// list are written under temporary names first (MakeDeltas, Stage), renamed into place by
// SwitchDeltas and SwitchIndex, and the history brought up to date by Finish.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "delta/delta_create.h"
#include "delta/delta_index.h"
#include "made_folders.h"
#include "manifest/manifest.h"
#include "shard_record.h"
#include "staged_file.h"

namespace rivu::patch {

// The history's folder name: SERVER_ROOT/.rivu-history in earlier builds; beside the server
// root, SERVER_ROOT's own name with this appended.
inline constexpr char kHistoryFolder[] = ".rivu-history";
inline constexpr unsigned kDefaultDeltaSources = 3;
// The history's list of recent contents, beside the folders of the paths.
inline constexpr char kRecentName[] = "recent";

class DeltaPublisher {
 public:
  // `keep` is K; 0 publishes no deltas and removes those of earlier builds. The folders it
  // makes are recorded in `folders`.
  DeltaPublisher(const std::string& historyDir, const std::string& liveDir, unsigned keep,
                 MadeFolders& folders);

  // The form of the deltas made: by the files' sizes (the copy form above 1 GiB) unless told
  // otherwise. Call before MakeDeltas.
  void ChooseForm(delta::DeltaForm form);

  // For a shard of a build: the new deltas go below `folder` (the staging folder) instead of
  // the served tree, and the history is shared with the other shards, so leftovers in it are
  // not cleared. Call before Prepare.
  void WriteDeltasInto(const std::string& folder);

  // Before the files are processed: reads the history and the index of the last build.
  // Throws rivu::Error.
  void Prepare(const ManifestEntries& published);

  // On a worker thread, once the new PATH.zip of a changed file is made (its size in
  // `zipSize`): makes the deltas from the file's recent contents to `nativePath`. They wait
  // under temporary names until SwitchDeltas. Throws rivu::Error when a file cannot be read or
  // written; a delta that does not pay is simply left out.
  void MakeDeltas(const tfile_descriptor& published, const tfile_descriptor& entry,
                  const std::string& nativePath, uint64_t zipSize);

  // On a worker thread, for the merge of a sharded build: a delta a shard made, put by `place`
  // under a temporary name beside its place in the served tree, as if MakeDeltas had made it.
  // Throws rivu::Error.
  void Adopt(const MadeDelta& made, const std::function<void(const std::string&)>& place);

  // The deltas made so far, as a shard records them (without their hashes).
  std::vector<MadeDelta> Made() const;

  // Once every file is processed, for the new manifest `entries`: writes the new index and the
  // new history list under temporary names. The index the tree will have, or nullptr when no
  // deltas are published. Throws rivu::Error.
  const delta::DeltaIndex* Stage(const ManifestEntries& entries);

  // Where the content of a delta file (by its final path) or of the index lies until the
  // switch.
  std::string StagedPathOf(const std::string& finalPath) const;
  const std::string& IndexPath() const { return stagedIndex_.path(); }

  // The switch: the new deltas into place (beside the old ones, which stay until Finish), then
  // the index (or, when K is 0, the old index removed). Throws rivu::Error.
  void SwitchDeltas();
  void SwitchIndex();

  // After the switch: the history list into place, then every delta and history content no
  // longer referenced removed. The published tree is complete already, so a failure here only
  // comes back as a warning ("" when all went well).
  std::string Finish();

  // A failed build: removes everything written under temporary names and the old contents
  // it added to the history.
  void Discard();

  size_t deltasMade() const { return pending_.size(); }

 private:
  struct Pending {
    WideString path;
    std::string oldFingerprint;
    delta::DeltaEntry entry;
    std::string temporaryPath, finalPath;
  };

  std::string HistoryFile(const WideString& path, const std::string& fingerprint) const;
  std::string DeltaFile(const WideString& path, const std::string& name) const;
  bool EnsurePublishedContentInHistory(const tfile_descriptor& published);
  void Prune();
  void RemoveEverything();

  const std::string liveDir_, historyDir_, deltaDir_;
  std::string newDeltaDir_;  // where MakeDeltas writes: deltaDir_, or a shard's staging folder
  bool sharedHistory_ = false;
  delta::DeltaForm form_ = delta::DeltaForm::kBySize;
  const unsigned keep_;
  MadeFolders& folders_;
  std::map<WideString, std::vector<std::string>> recent_;  // from the last build
  delta::DeltaIndex index_;                                // from the last build
  mutable std::mutex mutex_;
  std::vector<Pending> pending_;
  std::vector<std::string> addedToHistory_;                   // taken away again by Discard
  std::map<WideString, std::vector<std::string>> newRecent_;  // from Stage
  delta::DeltaIndex newIndex_;                                // from Stage
  StagedFile stagedIndex_, stagedRecent_;
};

}  // namespace rivu::patch
