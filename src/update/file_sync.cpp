#include "update/file_sync.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "platform/free_descriptors.h"
#include "platform/native_path.h"
#include "update/base/file_helpers.h"
#include "update/base/update_error.h"
#include "update/base/work_queue.h"
#include "update/install/placement_batch.h"
#include "update/install/resume_state.h"
#include "update/job/pass_progress.h"
#include "update/pipeline/commit_order.h"
#include "update/pipeline/delta_route.h"
#include "update/pipeline/download_budget.h"
#include "update/pipeline/file_pipeline.h"
#include "update/plan/installed_comparison.h"
#include "update/plan/local_copy_sources.h"
#include "update/selfupdate/launcher_replacement.h"

namespace rivu {
namespace {

// How far the downloads may run ahead of the files in place. On a link with a long round
// trip, many small files travel while a large one before them is still on its way: they wait,
// staged, for its turn, and the line stays full. Each waiting file holds its folder open and
// takes its room on disk beside the file it replaces: the files ahead are as many as the open
// descriptors allow (each download and each file being decoded holds a few besides its
// connection), up to kMostFilesAhead, and together at most kStagedAheadBytes.
constexpr size_t kMostFilesAhead = 4096;
constexpr uint64_t kStagedAheadBytes = uint64_t{256} << 20;

// Checked files go in place a batch at a time (placement_batch.h): one flush of the file
// system for the bytes of the whole batch instead of one per file, which is what a game of
// many small files spends its time on otherwise. A batch holds its files' folders open and
// their bytes on disk beside the files they replace, so it is bounded in both, and in time,
// so that files do not wait long behind a large one still on its way.
constexpr size_t kBatchFiles = 256;
constexpr uint64_t kBatchBytes = uint64_t{64} << 20;
constexpr std::chrono::steady_clock::duration kBatchWait = std::chrono::seconds(1);

size_t FilesAhead(unsigned requests, unsigned finishers) {
  const size_t busy = 4 * (size_t{requests} + finishers + requests) + kBatchFiles + 64;
  const size_t free = FreeDescriptors();
  const size_t least = size_t{requests} + finishers + 1;
  return std::clamp(free > busy ? free - busy : 0, least, kMostFilesAhead);
}

class Synchroniser {
 public:
  Synchroniser(Transport& transport, const ServerList& servers, const UpdateRequest& request,
               const InstallTree& tree, Tmetafile& manifest,
               const std::optional<WideString>& selfUpdateKey, TUpdateThreadParam& job,
               const trust::SignedMetadata* signature)
      : transport_(transport),
        request_(request),
        tree_(tree),
        manifest_(manifest),
        selfUpdateKey_(selfUpdateKey),
        job_(job),
        signature_(signature),
        deltas_(transport, servers, tree, job, signature, manifest.LatestVersion),
        files_(transport, servers, tree, job, signature, deltas_) {}

  // The number of files planned for download.
  size_t Run() {
    std::vector<const tfile_descriptor*> entries;
    for (const auto& [key, entry] : manifest_.Entries) entries.push_back(&entry);
    // Planning: which files differ, compared on every core before anything is fetched.
    const std::vector<FilePlan> plans =
        CompareInstalled(tree_, entries, job_, signature_, request_.verifyHashes);
    PlanLocalCopies(entries, plans);
    if (!request_.checkOnly) CheckFreeSpace(tree_, entries, plans, signature_, job_);
    // The deltas are picked before the plan is reported, so that it counts what will travel.
    deltas_.Prepare(DeltaCandidates(entries, plans), request_.checkOnly);
    const size_t downloads = ReportPlan(entries, plans);
    // A check ends with its plan: nothing is fetched or written.
    if (request_.checkOnly) return downloads;
    if (downloads > 0) {
      // The bars and the status line now follow the downloads.
      job_.SetCurrentFile({});
      job_.FilePercent = 0;
      job_.TotalPercent = 0;
    }
    progress_ = std::make_unique<PassProgress>(job_, job_.BytesToDownload);
    // Many downloads are in flight at once through the transport (each waits on a thread of
    // the fetch queue while its request travels), bounded in number and in planned bytes,
    // while the files they finished are decoded and checked on the workers; files go in place
    // in the manifest's order (commit_order.h).
    // Declared in this order so that the queues' threads end before what they use.
    const TransportSettings& settings = transport_.Settings();
    const unsigned requests =
        static_cast<unsigned>(std::clamp<size_t>(downloads, 1, std::max(settings.maxRequests, 1u)));
    // Twice as many finishing threads as cores: a thread flushing a file, or putting a run of
    // waiting files in place one after another, waits on the disk, and the others decode.
    const unsigned finishers = 2 * WorkQueue::DefaultWorkers();
    // Each file started has its own stop there, which follows the pass's.
    CommitOrder order(FilesAhead(requests, finishers), kStagedAheadBytes);
    order_ = &order;
    files_.Begin(*progress_, order);
    DownloadBudget budget(settings.maxBytesInFlight);
    budget_ = &budget;
    PlacementBatch batch(tree_.Calls(), kBatchFiles, kBatchBytes, kBatchWait);
    batch_ = &batch;
    WorkQueue finishing(finishers, finishers + requests);
    // Twice as many downloads queued or running as threads: a thread whose download ended
    // takes the next one at once, rather than sleeping until the walk queues it.
    WorkQueue fetching(requests, 2 * size_t{requests});
    try {
      Walk(entries, plans, finishing, fetching);
      fetching.Drain();
      finishing.Drain();
    } catch (...) {
      // No file after this point is started or put in place; the files before it finish and
      // go in place, as a pass one file at a time would have left them (a failure stops only
      // the files after it: commit_order.h).
      // Drain would return at the first failure, with the earlier files' downloads still
      // running: their decoding would then be queued on a queue already going away.
      order.Fail(nextDownload_);
      fetching.Settle();
      finishing.Settle();
      PutBatchInPlaceAfterFailure(batch);
      throw;
    }
    batch.PutInPlace();
    job_.SetCurrentFile({});
    job_.FilePercent = 0;
    job_.TotalPercent = 100;
    return downloads;
  }

 private:
  void Walk(const std::vector<const tfile_descriptor*>& entries, const std::vector<FilePlan>& plans,
            WorkQueue& finishing, WorkQueue& fetching) {
    for (size_t i = 0; i < entries.size(); ++i) {
      const tfile_descriptor& entry = *entries[i];
      if (job_.Cancelled) break;
      if (IsLauncher(entry)) {
        // Every earlier file is downloaded and in place before the hand-over.
        fetching.Drain();
        finishing.Drain();
        batch_->PutInPlace();
        ReplaceLauncher(entry, planned_[i]);
        continue;
      }
      const FilePlan& plan = plans[i];
      if (plan.isFolder) {
        throw UpdateError(FailureKind::kLocalFile, "\"" + tree_.Root() + "/" + plan.relative +
                                                       "\" is a folder, but the manifest "
                                                       "lists a file there");
      }
      if (plan.upToDate) {
        if (plan.oldDownloadBeside) RemoveOldDownload(entry, plan.relative);
        if (tree_.KeptPartialDownloads()) RemovePartialDownload(tree_, plan.relative);
        continue;
      }
      const size_t index = nextDownload_;
      if (!order_->WaitForTurn(index, entry.Size, job_.Cancelled.Token())) break;
      // The pass's stop or an earlier file's failure: each step of this file observes it.
      const std::stop_token stop = order_->FileStop(index);
      if (!copyFrom_[i].empty()) {
        ++nextDownload_;
        if (!QueueLocalCopy(entry, plan, copyFrom_[i], index, stop, finishing)) break;
        continue;
      }
      const uint64_t planned = planned_[i];
      if (!budget_->Take(planned, stop)) break;
      ++nextDownload_;
      if (!QueueDownload(entry, plan, index, stop, planned, fetching, finishing)) break;
    }
  }

  // Runs a step of file `index`. A failure fails the file, and so stops the files after it,
  // unless it is only the stop that an earlier file's failure caused (that failure is the
  // pass's).
  template <typename Step>
  void FailingTheFileOnError(size_t index, Step&& step) {
    try {
      step();
    } catch (const UpdateError& e) {
      if (StoppedByEarlierFailure(e, index)) return;
      order_->Fail(index);
      throw;
    } catch (...) {
      order_->Fail(index);
      throw;
    }
  }

  // Downloads `entry` (whole or as a delta) on a transport thread, then decodes, checks and
  // puts it in place in its turn on a worker. A failure stops the files after it. False when
  // `stop` (the file's) came before there was room for it.
  bool QueueDownload(const tfile_descriptor& entry, const FilePlan& plan, size_t index,
                     std::stop_token stop, uint64_t planned, WorkQueue& fetching,
                     WorkQueue& finishing) {
    const bool queued = fetching.Push(
        [this, &entry, &plan, &finishing, index, stop, planned] {
          // The plan's bytes for this file are out of flight once its download ended.
          struct GiveBack {
            DownloadBudget& budget;
            uint64_t bytes;
            ~GiveBack() { budget.Give(bytes); }
          } giveBack{*budget_, planned};
          if (order_->Stopped(index)) return;  // an earlier file failed: its failure is the pass's
          FailingTheFileOnError(index, [&] {
            const uint64_t deltaBytes = deltas_.DeltaSize(entry);
            job_.Report({PassEvent::kFileStarted, entry.Path,
                         deltaBytes ? deltaBytes : entry.DownloadSize, 0});
            auto pending = std::make_shared<PendingFile>(
                files_.StartDeltaOrFetch(entry, plan.relative, index, stop, planned));
            pending->baseMode = plan.baseMode;
            // A small file held in memory is decoded, checked and staged here: handing it to
            // a worker would cost more switches between threads than its decoding takes
            // (a game of many small files is bound by them).
            if (pending->inMemory && !pending->streamed) {
              PutInPlaceInTurn(index, files_.FinishFetch(*pending), pending->baseMode,
                               *pending->entry, pending->relative);
              return;
            }
            QueueFinish(std::move(pending), index, finishing);
          });
        },
        stop);
    if (!queued) budget_->Give(planned);
    return queued;
  }

  // Decodes and checks a downloaded file on a worker and puts it in place in its turn. A file
  // stopped before there is room for it on the workers goes no further.
  void QueueFinish(std::shared_ptr<PendingFile> pending, size_t index, WorkQueue& finishing) {
    const std::stop_token stop = pending->stop;
    finishing.Push(
        [this, pending, index] {
          FailingTheFileOnError(index, [&] {
            PutInPlaceInTurn(index, files_.FinishFetch(*pending), pending->baseMode,
                             *pending->entry, pending->relative);
          });
        },
        stop);
  }

  // Closes the checked file `staged` on this worker, then in its turn (commit_order.h) adds it
  // to the batch that puts it in place after the flush of its bytes.
  void PutInPlaceInTurn(size_t index, StagedFile staged, unsigned baseMode,
                        const tfile_descriptor& entry, std::string relative) {
    staged.SealUnflushed(ModeForFile(staged.Fd(), baseMode));
    auto ready = std::make_shared<StagedFile>(std::move(staged));
    order_->Ready(index, [this, ready, &entry, relative = std::move(relative)] {
      batch_->Add(std::move(*ready), entry.Size, [this, &entry, relative] {
        // Up to date now, whichever way it came: what an earlier attempt kept of its full
        // download or of its delta is of no more use. This pass keeps a partial download
        // only of a delta it gave up; other partials are an earlier pass's.
        if (tree_.KeptPartialDownloads() || deltas_.DeltaSize(entry) != 0)
          RemovePartialDownload(tree_, relative);
        job_.Report({PassEvent::kFileDone, entry.Path, 0, 0});
      });
    });
  }

  // After a failure the files ready before it still go in place, as a pass one file at a
  // time would have left them; a failure of that is not the pass's first and is dropped.
  static void PutBatchInPlaceAfterFailure(PlacementBatch& batch) {
    try {
      batch.PutInPlace();
    } catch (...) {
    }
  }

  // Whether `e` only says that file `index` stopped because an earlier file failed: that
  // failure is the one the pass reports.
  bool StoppedByEarlierFailure(const UpdateError& e, size_t index) const {
    return e.Kind() == FailureKind::kCancelled && order_->Stopped(index) && !job_.Cancelled;
  }

  // The files to replace that a delta could bring (the running launcher travels whole).
  std::vector<DeltaRoute::Candidate> DeltaCandidates(
      const std::vector<const tfile_descriptor*>& entries,
      const std::vector<FilePlan>& plans) const {
    std::vector<DeltaRoute::Candidate> candidates;
    for (size_t i = 0; i < entries.size(); ++i) {
      if (plans[i].upToDate || plans[i].isFolder) continue;
      if (IsLauncher(*entries[i]) || !copyFrom_[i].empty()) continue;
      candidates.push_back({entries[i], plans[i].relative, plans[i].fingerprint});
    }
    return candidates;
  }

  // The files this pass downloads and the bytes that will travel for them, the launcher's own
  // line included when it is to be replaced: a file's delta when one was picked, else its full
  // download, less what a kept partial download holds of either (only the rest is asked for).
  // A file copied from the installation travels not at all: it is counted apart.
  size_t ReportPlan(const std::vector<const tfile_descriptor*>& entries,
                    const std::vector<FilePlan>& plans) {
    uint64_t bytes = 0, localBytes = 0;
    size_t files = 0, localFiles = 0;
    planned_.assign(entries.size(), 0);
    // A pass that kept no partial download at its start has none to look for.
    const bool partials = request_.checkOnly || tree_.KeptPartialDownloads();
    const auto rest = [&](uint64_t whole, const std::string& relative, const char* tag) {
      const uint64_t kept = partials ? KeptPartialBytes(tree_, relative, tag) : 0;
      return whole - std::min(kept, whole);
    };
    for (size_t i = 0; i < entries.size(); ++i) {
      if (!IsLauncher(*entries[i]) && (plans[i].upToDate || plans[i].isFolder)) continue;
      ++files;
      if (!copyFrom_[i].empty()) {
        ++localFiles;
        localBytes += entries[i]->Size;
        continue;
      }
      const uint64_t delta = deltas_.DeltaSize(*entries[i]);
      planned_[i] = delta ? rest(delta, plans[i].relative, kDeltaPartialTag)
                          : rest(entries[i]->DownloadSize, plans[i].relative, kPartialTag);
      bytes += planned_[i];
    }
    job_.BytesToDownload = bytes;
    // Counted from here against the plan: the manifest's and the signature's bytes are not in it.
    job_.BytesReceived = 0;
    PassEvent plan{PassEvent::kPlan, {}, bytes, files};
    plan.localFiles = localFiles;
    plan.localBytes = localBytes;
    job_.Report(plan);
    return files;
  }

  // Which files to bring have their bytes in the installation already, under another name:
  // those are copied rather than downloaded (local_copy_sources.h).
  void PlanLocalCopies(const std::vector<const tfile_descriptor*>& entries,
                       const std::vector<FilePlan>& plans) {
    std::vector<CopyPlanEntry> files(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      const trust::SignedFile* signedFile = files_.SignedFileOf(*entries[i]);
      files[i] = {plans[i].relative,
                  plans[i].upToDate,
                  !plans[i].upToDate && !plans[i].isFolder && !IsLauncher(*entries[i]),
                  plans[i].size,
                  plans[i].fingerprint,
                  entries[i],
                  signedFile ? &signedFile->installed : nullptr};
    }
    copyFrom_ = PickLocalCopies(tree_, files, signature_ != nullptr, WorkQueue::DefaultWorkers(),
                                job_.Cancelled.Token());
  }

  // Copies `source` into the staged file of `entry` on a worker and puts it in place in its
  // turn, checked like a download; when the copy cannot be made or is not the file the
  // manifest describes, the file is downloaded instead (and joins the plan). False when `stop`
  // (the file's) came before there was room for it.
  bool QueueLocalCopy(const tfile_descriptor& entry, const FilePlan& plan,
                      const std::string& source, size_t index, std::stop_token stop,
                      WorkQueue& finishing) {
    return finishing.Push(
        [this, &entry, &plan, &source, index, stop] {
          FailingTheFileOnError(index, [&] {
            PassEvent started{PassEvent::kFileStarted, entry.Path, 0, 0};
            started.source = source;
            job_.Report(started);
            PutInPlaceInTurn(index, files_.CopyOrFetch(entry, plan.relative, source, index, stop),
                             plan.baseMode, entry, plan.relative);
          });
        },
        stop);
  }

  // The running launcher's own line, replaced by the hand-over rather than like a game file.
  bool IsLauncher(const tfile_descriptor& entry) const {
    return selfUpdateKey_ && entry.Path == *selfUpdateKey_;
  }

  // Replaces the running launcher with the manifest's and hands over to it
  // (launcher_replacement.h).
  void ReplaceLauncher(const tfile_descriptor& entry, uint64_t planned) {
    job_.SetCurrentFile(request_.launcherName);
    const std::string relative = ToNativePath(entry.Path);
    rivu::ReplaceLauncher(files_.Fetch(entry, relative, planned), relative, request_, tree_);
  }

  // An older launcher downloaded "<file>.zip" beside the file and deleted it after decoding;
  // a pass ended in between left it. It goes once the file is up to date, unless the manifest
  // lists a game file of that very name.
  void RemoveOldDownload(const tfile_descriptor& entry, const std::string& relative) {
    if (entry.Packed != 1 || manifest_.Entries.count(entry.Path + u".zip")) return;
    if (tree_.Inspect(relative + ".zip").kind == TreeEntryState::kRegular)
      tree_.RemoveIfPresent(relative + ".zip");
  }

  Transport& transport_;
  const UpdateRequest& request_;
  const InstallTree& tree_;
  Tmetafile& manifest_;
  const std::optional<WideString>& selfUpdateKey_;
  TUpdateThreadParam& job_;
  const trust::SignedMetadata* signature_;
  std::vector<uint64_t> planned_;  // by entry: the bytes the plan holds for its download
  CommitOrder* order_ = nullptr;
  DownloadBudget* budget_ = nullptr;
  PlacementBatch* batch_ = nullptr;
  size_t nextDownload_ = 0;  // the place of the next file to download in the order of commits
  std::unique_ptr<PassProgress> progress_;
  DeltaRoute deltas_;
  FilePipeline files_;
  std::vector<std::string> copyFrom_;  // by entry: the installed file to copy it from, or ""
};

}  // namespace

size_t SyncFiles(Transport& transport, const ServerList& servers, const UpdateRequest& request,
                 const InstallTree& tree, Tmetafile& manifest,
                 const std::optional<WideString>& selfUpdateKey, TUpdateThreadParam& job,
                 const trust::SignedMetadata* signature) {
  return Synchroniser(transport, servers, request, tree, manifest, selfUpdateKey, job, signature)
      .Run();
}

}  // namespace rivu
