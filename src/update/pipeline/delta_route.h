#pragma once
// Delta updates on the player's side (docs/delta-updates.md): a file to replace whose installed
// content the server's delta index names travels as a small delta instead of its full PATH.zip.
//
// The pass asks for the index (zv/live/update.delta) once, after planning and before its first
// download, kept in memory and size-capped like the manifest. A missing, unreadable or malformed
// index only means "no deltas". For a file the index covers, the delta is downloaded into a
// staged file beside the target (via the transport, resumable and moving to the next server
// like any download), then applied to the installed file into
// the staged ".new" file, whose size is capped at the signed size (unsigned: by the disk, see
// size_hint.h; on a worker), and the result is
// verified exactly as a full download is before the pass puts it in place. Whenever no delta
// fits or one fails (not on the server, damaged, made from another base, a result that does not
// verify), the caller downloads the full file instead: a delta never fails a pass.
//
// With signed metadata (a trusted key), the index and every delta must be listed in it: the
// index is used only when its SHA-256 and size are the signed ones, and a delta is applied only
// when it is listed and its SHA-256 matches; otherwise the full file is downloaded.
//
// Memory: applying a delta to a file of N bytes maps those N bytes; a delta in the zstd form
// (files up to 1 GiB) needs zstd's window, at most the size the delta declares for the new file
// (within the format's caps, and the signed size with a signature), and the
// delta's novel bytes, a part of that size; one in the copy form (larger files) one decoded
// segment of about 17 MiB, whatever the size (see delta/delta_apply.h).
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "delta/delta_index.h"
#include "manifest/file_descriptor.h"
#include "platform/text.h"
#include "trust/signed_metadata.h"
#include "update/install/install_tree.h"
#include "update/job/pass_progress.h"
#include "update/job/server_list.h"
#include "update/job/update_thread_param.h"
#include "update/transport/download_sink.h"
#include "update/transport/transport.h"

namespace rivu {

// Files whose full download is smaller than this always travel whole: a delta could save less
// than the round trips and the reading of the installed file cost.
inline constexpr uint64_t kMinDeltaDownloadSize = 64u << 10;

// A delta downloaded into its staged file, still to be applied.
struct FetchedDelta {
  StagedFile file;
  std::string name;                                // the delta's path below zv/live, for messages
  uint64_t size = 0;                               // its bytes
  const trust::SignedFile* signedDelta = nullptr;  // its signed hash, with a signature
};

class DeltaRoute {
 public:
  // `signature` is the verified signed metadata of the pass, or null without trusted keys.
  // The index comes from the pass's preferred server at the time it is asked for, the deltas
  // from the server list like any file, through `transport`; a server that fails them only
  // means the full files.
  // `manifestVersion` is the manifest's highest version: the index published with it is asked
  // for at its address that never changes first, so that a cache holding another publish's
  // update.delta cannot mix it in (manifest/immutable_address.h).
  DeltaRoute(Transport& transport, const ServerList& servers, const InstallTree& tree,
             TUpdateThreadParam& job, const trust::SignedMetadata* signature,
             uint32_t manifestVersion = 0);

  // A file planning found to differ: its native relative path, and its installed content's
  // fingerprint when planning already computed it ("" otherwise).
  struct Candidate {
    const tfile_descriptor* entry = nullptr;
    std::string relative;
    std::string fingerprint;
  };

  // After planning, before the first download, on the pass's thread: fetches the index when a
  // candidate could use a delta, fingerprints the installed files it covers (on every core)
  // and picks a delta for each file that has one. Fails nothing. With `checkOnly` (a check,
  // which writes nothing) what it skips is not logged either.
  void Prepare(const std::vector<Candidate>& candidates, bool checkOnly = false);

  // The bytes of the delta picked for `entry`; 0 when it travels whole. Known after Prepare,
  // so that the plan counts the delta's bytes rather than the full file's.
  uint64_t DeltaSize(const tfile_descriptor& entry) const;

  // Downloads the delta picked for `entry` (staged beside `relative`, continuing what an earlier
  // attempt kept), its bytes counted in `progress`, whose plan holds `plannedBytes` for it. Nothing
  // when there is none or its download fails (logged; the plan keeps only the bytes that
  // arrived, and bytes that can be continued stay for the next attempt). `stop` (the file's:
  // the pass's stop, or an earlier file's failure) stops it: nothing then, and nothing logged.
  // Throws UpdateError only when the staged file cannot be created.
  std::optional<FetchedDelta> Fetch(const tfile_descriptor& entry, const std::string& relative,
                                    PassProgress& progress, uint64_t plannedBytes,
                                    std::stop_token stop);

  // On a worker: applies `delta` to the installed file into a staged ".new" file and hands it
  // to `verify` (the checks of a full download; it throws UpdateError when they fail). The
  // checked staged file, or nothing (the reason logged) when the full file must be downloaded
  // instead; the delta's bytes travelled either way, so the pass's progress is not touched.
  // Throws UpdateError kCancelled on a stop of `stop` (the file's).
  std::optional<StagedFile> Apply(FetchedDelta& delta, const tfile_descriptor& entry,
                                  const std::string& relative, std::stop_token stop,
                                  const std::function<void(StagedFile&)>& verify);

 private:
  bool FetchIndex();
  // The index at `path` below the preferred server's base into `bytes`.
  DownloadResult FetchIndexAt(const WideString& path, MemorySink& bytes) const;
  void Skip(const std::string& what, const std::string& reason) const;

  Transport& transport_;
  const ServerList& servers_;
  const InstallTree& tree_;
  TUpdateThreadParam& job_;
  const trust::SignedMetadata* signature_;
  const uint32_t manifestVersion_;
  bool logging_ = true;
  std::optional<delta::DeltaIndex> index_;
  std::map<WideString, delta::DeltaChoice> picked_;  // by manifest path
};

}  // namespace rivu
