#pragma once
// The way of one file of a pass from the server (or from another installed file) to a staged
// file that holds exactly what the manifest describes, not yet in place: the download (whole,
// or as a delta applied to the installed file), the decode (as it arrives, or afterwards) and
// the checks (the fingerprint; with signed metadata the signed SHA-256 as served and as
// installed). Downloads run on the fetch queue, decodes and checks on the workers. Each file's
// steps observe the file's stop (CommitOrder::FileStop: the pass's stop, or a failure of an
// earlier file); a file after one that failed (CommitOrder::Stopped) goes no further.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <semaphore>
#include <stop_token>
#include <string>

#include "codec/byte_stream.h"
#include "manifest/file_descriptor.h"
#include "trust/signed_metadata.h"
#include "update/install/file_clone.h"
#include "update/install/install_tree.h"
#include "update/job/pass_progress.h"
#include "update/job/server_list.h"
#include "update/job/update_thread_param.h"
#include "update/pipeline/commit_order.h"
#include "update/pipeline/delta_route.h"
#include "update/pipeline/streaming_decode.h"
#include "update/transport/transport.h"

namespace rivu {

// A file downloaded into its staged name, still to be decoded and checked.
struct PendingFile {
  const tfile_descriptor* entry = nullptr;
  std::string relative;
  StagedFile download;
  const trust::SignedFile* signedFile = nullptr;
  unsigned baseMode = 0644;
  std::optional<FetchedDelta> delta;  // downloaded as a delta instead (download is empty)
  size_t index = 0;                   // its place in the order of commits
  std::stop_token stop;               // the file's stop
  // The decode that followed the download as it arrived, if one did.
  std::unique_ptr<StreamingDecode> streamed;
  // The download is what an earlier attempt kept whole: nothing came in this one.
  bool reused = false;
  // The download is a small one, held in memory (never on disk, never continued): `body`
  // holds it, and `download` is empty.
  bool inMemory = false;
  std::string body;
};

class FilePipeline {
 public:
  // `signature` is the verified signed metadata of the pass, or null without trusted keys.
  FilePipeline(Transport& transport, const ServerList& servers, const InstallTree& tree,
               TUpdateThreadParam& job, const trust::SignedMetadata* signature, DeltaRoute& deltas);

  // The pass's progress of its downloads and its order of commits, known once the plan is.
  void Begin(PassProgress& progress, CommitOrder& order) {
    progress_ = &progress;
    order_ = &order;
  }

  // Downloads (and decodes) the entry into a checked staged file, on the calling thread.
  // `planned`: the bytes the plan holds for it.
  StagedFile Fetch(const tfile_descriptor& entry, const std::string& relative, uint64_t planned);

  // The delta when one was picked and arrives, else the full download; on the fetch queue.
  // `planned`: the bytes the plan holds for the file (for its delta when one was picked);
  // `stop`: the file's stop.
  PendingFile StartDeltaOrFetch(const tfile_descriptor& entry, const std::string& relative,
                                size_t index, std::stop_token stop, uint64_t planned);

  // The checks and the decoding, on a worker (or on the pass's thread for the launcher).
  // A download kept whole by an earlier attempt that fails its checks is removed and the file
  // downloaded again; one that came in this pass and fails them fails the file (and goes).
  StagedFile FinishFetch(PendingFile& pending);

  // Copies the installed file `source` into the staged file of `entry` and checks it like a
  // download; when the copy cannot be made or is not the file the manifest describes, the
  // file is downloaded instead (and joins the plan).
  StagedFile CopyOrFetch(const tfile_descriptor& entry, const std::string& relative,
                         const std::string& source, size_t index, std::stop_token stop);

  // The entry's signed hashes, with a signature; null without one.
  const trust::SignedFile* SignedFileOf(const tfile_descriptor& entry) const;

 private:
  PendingFile StartFetch(const tfile_descriptor& entry, const std::string& relative, size_t index,
                         std::stop_token stop, uint64_t planned);
  // FinishFetch's checks and decoding of a full download.
  StagedFile CheckDownload(PendingFile& pending);
  std::unique_ptr<StreamingDecode> StartStreamingDecode(const tfile_descriptor& entry,
                                                        const std::string& relative, int packedFd,
                                                        std::stop_token stop);
  uint64_t DecodedSizeCap(const tfile_descriptor& entry) const;
  // Decodes the packed download read from `in` into `plain`.
  WrittenBytes Decode(TByteStream& in, StagedFile& plain, const tfile_descriptor& entry,
                      std::stop_token stop);
  // Throws UpdateError unless the staged file is the entry's (and the signed one). `written`,
  // when given, is what was written into it: the file is then not read again for its
  // fingerprint.
  void Verify(StagedFile& staged, const tfile_descriptor& entry,
              const trust::SignedFile* signedFile, const WrittenBytes* written = nullptr);
  std::string Display(const std::string& relative) const { return tree_.Root() + "/" + relative; }

  // At most this many decodes follow their downloads at once (each holds a decoder's window
  // in memory).
  static constexpr unsigned kMostStreamingDecodes = 8;

  Transport& transport_;
  const ServerList& servers_;
  const InstallTree& tree_;
  TUpdateThreadParam& job_;
  const trust::SignedMetadata* signature_;
  DeltaRoute& deltas_;
  PassProgress* progress_ = nullptr;
  CommitOrder* order_ = nullptr;
  // A place for each decode that may follow its download at once.
  std::counting_semaphore<kMostStreamingDecodes> streamingPlaces_{kMostStreamingDecodes};
  KernelCloneCalls cloner_;
};

}  // namespace rivu
