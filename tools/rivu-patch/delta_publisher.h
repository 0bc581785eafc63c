#pragma once
// The deltas a build publishes beside the patch-server tree (see docs/delta-updates.md).
//
//   SERVER_ROOT/zv/live/update.delta                    the delta index
//   SERVER_ROOT/zv/live/.rivu-delta/PATH/OLDFP.zst      a delta from content OLDFP to PATH's
//                                                       current content
//   SERVER_ROOT/.rivu-history/recent                    per path, the fingerprints of its last
//                                                       K published contents, newest first
//   SERVER_ROOT/.rivu-history/PATH/FP                   those contents but the newest (which
//                                                       PATH.zip holds), uncompressed
//
// For every changed file a build makes a delta from each of the file's last K contents to the
// new one and keeps those at least 20 % smaller than the file's new PATH.zip. The tree of the
// manifest and the PATH[.zip] files does not depend on any of this.
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "delta/delta_index.h"
#include "manifest/manifest.h"

namespace rivu::patch {

inline constexpr char kHistoryFolder[] = ".rivu-history";
inline constexpr unsigned kDefaultDeltaSources = 3;

class DeltaPublisher {
 public:
  // `keep` is K; 0 publishes no deltas and removes those of earlier builds.
  DeltaPublisher(const std::string& serverRoot, const std::string& liveDir, unsigned keep);

  // Before the files are processed: reads the history and the index of the last build.
  // Throws rivu::Error.
  void Prepare(const ManifestEntries& published);

  // On a worker thread, once the new PATH.zip of a changed file is made (its size in
  // `zipSize`): makes the deltas from the file's recent contents to `nativePath`. They wait
  // under temporary names until Publish. Throws rivu::Error when a file cannot be read or
  // written; a delta that does not pay is simply left out.
  void MakeDeltas(const tfile_descriptor& published, const tfile_descriptor& entry,
                  const std::string& nativePath, uint64_t zipSize);

  // After the manifest `entries` is in place: the deltas into place, the index, the history,
  // then everything no longer referenced removed. Throws rivu::Error.
  void Publish(const ManifestEntries& entries);

  // Removes what MakeDeltas left under temporary names (a failed build).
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
  void WriteRecentList(const std::map<WideString, std::vector<std::string>>& recent);
  void Prune(const std::map<WideString, std::vector<std::string>>& recent,
             const delta::DeltaIndex& index);
  void RemoveEverything();

  const std::string liveDir_, historyDir_, deltaDir_;
  const unsigned keep_;
  std::map<WideString, std::vector<std::string>> recent_;  // from the last build
  delta::DeltaIndex index_;                                // from the last build
  std::mutex mutex_;
  std::vector<Pending> pending_;
};

}  // namespace rivu::patch
