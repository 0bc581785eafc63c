#include "update/file_sync.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <semaphore>
#include <thread>
#include <vector>

#include "codec/descriptor_stream.h"
#include "codec/lzma_file.h"
#include "manifest/fingerprint.h"
#include "platform/free_descriptors.h"
#include "platform/launcher_log.h"
#include "platform/native_path.h"
#include "platform/parallel_for.h"
#include "update/plan/check_progress.h"
#include "update/pipeline/commit_order.h"
#include "update/pipeline/delta_route.h"
#include "update/pipeline/download_budget.h"
#include "update/pipeline/file_fetch.h"
#include "update/base/file_helpers.h"
#include "update/pipeline/local_copy.h"
#include "update/plan/local_copy_sources.h"
#include "update/job/pass_progress.h"
#include "update/job/pass_texts.h"
#include "update/install/resume_state.h"
#include "update/selfupdate/run_and_wait.h"
#include "update/selfupdate/self_update_script.h"
#include "update/job/signed_update.h"
#include "update/base/size_hint.h"
#include "update/pipeline/streaming_decode.h"
#include "update/base/update_error.h"
#include "update/base/work_queue.h"

namespace rivu {
namespace {

// The mode a new file gets: the old file's permissions when one is there (else 0644), plus
// execute permission wherever it may be read when it is a program, since the manifest carries
// no modes.
unsigned ModeFor(int fd, unsigned base) {
  char head[4] = {};
  const ssize_t n = ::pread(fd, head, sizeof head, 0);
  return ModeForProgram(head, n > 0 ? static_cast<size_t>(n) : 0, base);
}

// How far the downloads may run ahead of the files in place. On a link with a long round
// trip, many small files travel while a large one before them is still on its way: they wait,
// staged, for its turn, and the line stays full. Each waiting file holds its folder open and
// takes its room on disk beside the file it replaces: the files ahead are as many as the open
// descriptors allow (each download and each file being decoded holds a few besides its
// connection), up to kMostFilesAhead, and together at most kStagedAheadBytes.
constexpr size_t kMostFilesAhead = 4096;
constexpr uint64_t kStagedAheadBytes = uint64_t{256} << 20;
// The room beyond twice its hinted size that a download held in memory may take.
constexpr uint64_t kInMemorySlackBytes = uint64_t{1} << 20;

// A packed download this large is decoded as it arrives (streaming_decode.h), by at most
// kMostStreamingDecodes threads at once (each holds a decoder's window in memory): on a link
// with a long round trip the large files of a game share the line at once, and their bytes
// are decoded as they come instead of all at the end.
constexpr uint64_t kStreamFromBytes = uint64_t{1} << 20;
constexpr unsigned kMostStreamingDecodes = 8;

size_t FilesAhead(unsigned requests, unsigned finishers) {
  const size_t busy = 4 * (size_t{requests} + finishers + requests) + 64;
  const size_t free = FreeDescriptors();
  const size_t least = size_t{requests} + finishers + 1;
  return std::clamp(free > busy ? free - busy : 0, least, kMostFilesAhead);
}

class Synchroniser {
  // What planning found for one entry.
  struct Plan {
    std::string relative;
    bool upToDate = false;
    bool isFolder = false;
    unsigned baseMode = 0644;  // the old file's permissions, for the new one
    std::string fingerprint;   // the installed file's, when it was worth reading
    uint64_t size = 0;         // the installed file's
  };

  // A file downloaded into its staged name, still to be decoded and checked.
  struct PendingFile {
    const tfile_descriptor* entry = nullptr;
    std::string relative;
    StagedFile download;
    const trust::SignedFile* signedFile = nullptr;
    unsigned baseMode = 0644;
    std::optional<FetchedDelta> delta;  // downloaded as a delta instead (download is empty)
    size_t index = 0;                   // its place in the order of commits
    // The decode that followed the download as it arrived, if one did.
    std::unique_ptr<StreamingDecode> streamed;
  };

 public:
  Synchroniser(Transport& transport, const ServerList& servers, const UpdateRequest& request,
               const InstallTree& tree, Tmetafile& manifest,
               const std::optional<WideString>& selfUpdateKey, TUpdateThreadParam& job,
               const trust::SignedMetadata* signature)
      : transport_(transport),
        servers_(servers),
        request_(request),
        tree_(tree),
        manifest_(manifest),
        selfUpdateKey_(selfUpdateKey),
        job_(job),
        signature_(signature),
        deltas_(transport, servers, tree, job, signature) {}

  // The number of files planned for download.
  size_t Run() {
    std::vector<const tfile_descriptor*> entries;
    for (const auto& [key, entry] : manifest_.Entries) entries.push_back(&entry);
    // Planning: which files differ, compared on every core before anything is fetched.
    const std::vector<Plan> plans = Compare(entries);
    PlanLocalCopies(entries, plans);
    if (!request_.checkOnly) CheckFreeSpace(entries, plans);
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
    CommitOrder order(FilesAhead(requests, finishers), kStagedAheadBytes);
    order_ = &order;
    DownloadBudget budget(settings.maxBytesInFlight);
    budget_ = &budget;
    WorkQueue finishing(finishers, finishers + requests);
    WorkQueue fetching(requests, requests);
    try {
      Walk(entries, plans, finishing, fetching);
      fetching.Drain();
    } catch (...) {
      // No file after this point is started or put in place; the files before it finish and
      // go in place, as a pass one file at a time would have left them.
      order.Fail(nextDownload_);
      try {
        fetching.Drain();
      } catch (...) {
      }
      try {
        finishing.Drain();
      } catch (...) {
      }
      throw;
    }
    finishing.Drain();
    job_.SetCurrentFile({});
    job_.FilePercent = 0;
    job_.TotalPercent = 100;
    return downloads;
  }

 private:
  void Walk(const std::vector<const tfile_descriptor*>& entries, const std::vector<Plan>& plans,
            WorkQueue& finishing, WorkQueue& fetching) {
    for (size_t i = 0; i < entries.size(); ++i) {
      const tfile_descriptor& entry = *entries[i];
      if (job_.Cancelled) break;
      if (IsLauncher(entry)) {
        // Every earlier file is downloaded and in place before the hand-over.
        fetching.Drain();
        finishing.Drain();
        ReplaceLauncher(entry, planned_[i]);
        continue;
      }
      const Plan& plan = plans[i];
      if (plan.isFolder) {
        throw UpdateError(FailureKind::kLocalFile, "\"" + Display(plan.relative) +
                                                       "\" is a folder, but the manifest "
                                                       "lists a file there");
      }
      if (plan.upToDate) {
        RemoveOldDownload(entry, plan.relative);
        if (tree_.KeptPartialDownloads()) RemovePartialDownload(tree_, plan.relative);
        continue;
      }
      const size_t index = nextDownload_;
      if (!order_->WaitForTurn(index, entry.Size, job_.Cancelled.Token())) break;
      if (!copyFrom_[i].empty()) {
        ++nextDownload_;
        QueueLocalCopy(entry, plan, copyFrom_[i], index, finishing);
        continue;
      }
      const uint64_t planned = planned_[i];
      if (!budget_->Take(planned, job_.Cancelled.Token(), order_->FailureToken())) break;
      ++nextDownload_;
      QueueDownload(entry, plan, index, planned, fetching, finishing);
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
  // puts it in place in its turn on a worker. A failure stops the files after it.
  void QueueDownload(const tfile_descriptor& entry, const Plan& plan, size_t index,
                     uint64_t planned, WorkQueue& fetching, WorkQueue& finishing) {
    fetching.Push([this, &entry, &plan, &finishing, index, planned] {
      // The plan's bytes for this file are out of flight once its download ended.
      struct GiveBack {
        DownloadBudget& budget;
        uint64_t bytes;
        ~GiveBack() { budget.Give(bytes); }
      } giveBack{*budget_, planned};
      if (order_->Stopped(index)) return;  // an earlier file failed: its failure is the pass's
      FailingTheFileOnError(index, [&] {
        const uint64_t deltaBytes = deltas_.DeltaSize(entry);
        job_.Report(
            {PassEvent::kFileStarted, entry.Path, deltaBytes ? deltaBytes : entry.DownloadSize, 0});
        auto pending =
            std::make_shared<PendingFile>(StartDeltaOrFetch(entry, plan.relative, index, planned));
        pending->baseMode = plan.baseMode;
        QueueFinish(std::move(pending), index, finishing);
      });
    });
  }

  // Decodes and checks a downloaded file on a worker and puts it in place in its turn.
  void QueueFinish(std::shared_ptr<PendingFile> pending, size_t index, WorkQueue& finishing) {
    finishing.Push([this, pending, index] {
      FailingTheFileOnError(index, [&] {
        PutInPlaceInTurn(index, FinishFetch(*pending), pending->baseMode, *pending->entry,
                         pending->relative);
      });
    });
  }

  // Flushes and closes the checked file `staged` on this worker, then puts it in place in its
  // turn (commit_order.h).
  void PutInPlaceInTurn(size_t index, StagedFile staged, unsigned baseMode,
                        const tfile_descriptor& entry, std::string relative) {
    staged.Seal(ModeFor(staged.Fd(), baseMode));
    auto ready = std::make_shared<StagedFile>(std::move(staged));
    order_->Ready(index, [this, ready, &entry, relative = std::move(relative)] {
      ready->PutInPlace();
      // Up to date now, whichever way it came: what an earlier attempt kept of its full
      // download or of its delta is of no more use. This pass keeps a partial download only
      // of a delta it gave up; other partials are an earlier pass's.
      if (tree_.KeptPartialDownloads() || deltas_.DeltaSize(entry) != 0)
        RemovePartialDownload(tree_, relative);
      job_.Report({PassEvent::kFileDone, entry.Path, 0, 0});
    });
  }

  // Whether `e` only says that file `index` stopped because an earlier file failed: that
  // failure is the one the pass reports.
  bool StoppedByEarlierFailure(const UpdateError& e, size_t index) const {
    return e.Kind() == FailureKind::kCancelled && order_->Stopped(index) && !job_.Cancelled;
  }

  // Which entries are up to date: first what is there (cheap, so that the bytes to read are
  // known before any is read), then the fingerprints of the files worth reading, the
  // comparison's progress shown as it goes (check_progress.h).
  std::vector<Plan> Compare(const std::vector<const tfile_descriptor*>& entries) const {
    std::vector<Plan> plans(entries.size());
    std::vector<TreeEntryState> states(entries.size());
    const unsigned workers = WorkQueue::DefaultWorkers();
    ParallelFor(entries.size(), workers, [&](unsigned, size_t i) {
      if (job_.Cancelled) return;
      plans[i].relative = ToNativePath(entries[i]->Path);
      states[i] = tree_.Inspect(plans[i].relative);
    });
    uint64_t bytesToCheck = 0;
    for (size_t i = 0; i < entries.size(); ++i)
      if (WorthReading(*entries[i], states[i])) bytesToCheck += states[i].size;
    CheckProgress check(job_, bytesToCheck);
    ParallelFor(entries.size(), workers, [&](unsigned, size_t i) {
      if (!job_.Cancelled) PlanEntry(*entries[i], states[i], check, plans[i]);
    });
    return plans;
  }

  // The fingerprint decides, whatever the manifest's size says; only a signed size binds,
  // and then a file of another size needs no reading.
  bool WorthReading(const tfile_descriptor& entry, const TreeEntryState& state) const {
    return state.kind == TreeEntryState::kRegular && (!signature_ || state.size == entry.Size);
  }

  void PlanEntry(const tfile_descriptor& entry, const TreeEntryState& state, CheckProgress& check,
                 Plan& plan) const {
    plan.isFolder = state.kind == TreeEntryState::kFolder;
    if (state.kind == TreeEntryState::kRegular) plan.baseMode = state.permissions & 0666;
    plan.size = state.size;
    if (!WorthReading(entry, state)) return;
    CheckProgress::File progress(check, entry.Path, state.size);
    plan.fingerprint =
        tree_.Fingerprint(plan.relative, [&progress](size_t bytes) { progress.Add(bytes); });
    plan.upToDate = plan.fingerprint == entry.Fingerprint && HasSignedHash(entry, plan.relative);
  }

  // The files to replace that a delta could bring (the running launcher travels whole).
  std::vector<DeltaRoute::Candidate> DeltaCandidates(
      const std::vector<const tfile_descriptor*>& entries, const std::vector<Plan>& plans) const {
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
                    const std::vector<Plan>& plans) {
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
                       const std::vector<Plan>& plans) {
    std::vector<CopyPlanEntry> files(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      const trust::SignedFile* signedFile = SignedFileOf(*entries[i]);
      files[i] = {plans[i].relative,
                  plans[i].upToDate,
                  !plans[i].upToDate && !plans[i].isFolder && !IsLauncher(*entries[i]),
                  plans[i].size,
                  plans[i].fingerprint,
                  entries[i],
                  signedFile ? &signedFile->installed : nullptr};
    }
    copyFrom_ = PickLocalCopies(tree_, files, signature_ != nullptr, WorkQueue::DefaultWorkers(),
                                job_.Cancelled.Flag());
  }

  // Copies `source` into the staged file of `entry` on a worker and puts it in place in its
  // turn, checked like a download; when the copy cannot be made or is not the file the
  // manifest describes, the file is downloaded instead (and joins the plan).
  void QueueLocalCopy(const tfile_descriptor& entry, const Plan& plan, const std::string& source,
                      size_t index, WorkQueue& finishing) {
    finishing.Push([this, &entry, &plan, &source, index] {
      FailingTheFileOnError(index, [&] {
        PassEvent started{PassEvent::kFileStarted, entry.Path, 0, 0};
        started.source = source;
        job_.Report(started);
        PutInPlaceInTurn(index, CopyOrFetch(entry, plan.relative, source, index), plan.baseMode,
                         entry, plan.relative);
      });
    });
  }

  StagedFile CopyOrFetch(const tfile_descriptor& entry, const std::string& relative,
                         const std::string& source, size_t index) {
    if (order_->Stopped(index)) throw UpdateError(FailureKind::kCancelled, kPassStoppedText);
    std::string reason;
    bool stopped = false;
    const auto stop = [this, index] { return job_.Cancelled || order_->Stopped(index); };
    std::optional<StagedFile> copy =
        CopyInstalledFile(tree_, source, relative, cloner_, stop, stopped, reason);
    if (stopped) throw UpdateError(FailureKind::kCancelled, kPassStoppedText);
    if (copy) {
      try {
        Verify(*copy, entry, SignedFileOf(entry));
        return std::move(*copy);
      } catch (const UpdateError& e) {
        reason = e.what();
      }
    }
    AppendToLauncherLog("local copy of \"" + Narrow(entry.Path) + "\" from \"" + source +
                        "\": " + reason + "; the file is downloaded");
    job_.Report({PassEvent::kFileStarted, entry.Path, entry.DownloadSize, 0});
    PendingFile full = StartFetch(entry, relative, index, 0);
    return FinishFetch(full);
  }

  // The running launcher's own line, replaced by the hand-over rather than like a game file.
  bool IsLauncher(const tfile_descriptor& entry) const {
    return selfUpdateKey_ && entry.Path == *selfUpdateKey_;
  }

  // The entry's signed hashes, with a signature; null without one.
  const trust::SignedFile* SignedFileOf(const tfile_descriptor& entry) const {
    return signature_ ? &SignedEntry(*signature_, entry.Path) : nullptr;
  }

  std::string Display(const std::string& relative) const { return tree_.Root() + "/" + relative; }

  // Before the first byte is written: the downloads of this pass and the largest file staged
  // beside them must fit on the installation's file system, or the pass fails at once and
  // says how much is needed.
  void CheckFreeSpace(const std::vector<const tfile_descriptor*>& entries,
                      const std::vector<Plan>& plans) const {
    uint64_t downloads = 0, largest = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
      if (plans[i].upToDate || plans[i].relative.empty()) continue;
      downloads += entries[i]->DownloadSize;
      largest = std::max<uint64_t>(largest, entries[i]->Size);
    }
    struct statvfs fs;
    if (downloads == 0 || ::fstatvfs(tree_.RootFd(), &fs) != 0) return;
    const uint64_t free = uint64_t{fs.f_bavail} * fs.f_frsize;
    const uint64_t needed = downloads + largest;
    if (needed > free) {
      auto mib = [](uint64_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20); };
      throw UpdateError(FailureKind::kDiskFull, "not enough free space in \"" + tree_.Root() +
                                                    "\": the update needs " + mib(needed) +
                                                    " MiB, " + mib(free) + " MiB are free");
    }
  }

  // Asked only with a signature and the verify option: the installed file's SHA-256.
  bool HasSignedHash(const tfile_descriptor& entry, const std::string& relative) const {
    if (!signature_ || !request_.verifyHashes) return true;
    UniqueFd fd = tree_.OpenRegular(relative);
    return fd.Valid() && HashDescriptor(fd.Get()) == SignedEntry(*signature_, entry.Path).installed;
  }

  // An older launcher downloaded "<file>.zip" beside the file and deleted it after decoding;
  // a pass ended in between left it. It goes once the file is up to date, unless the manifest
  // lists a game file of that very name.
  void RemoveOldDownload(const tfile_descriptor& entry, const std::string& relative) {
    if (entry.Packed != 1 || manifest_.Entries.count(entry.Path + u".zip")) return;
    if (tree_.Inspect(relative + ".zip").kind == TreeEntryState::kRegular)
      tree_.RemoveIfPresent(relative + ".zip");
  }

  // Downloads (and decodes) the entry into a staged file that holds exactly what the manifest
  // describes, not yet in place.
  // `planned`: the bytes the plan holds for it.
  StagedFile Fetch(const tfile_descriptor& entry, const std::string& relative, uint64_t planned) {
    PendingFile pending = StartFetch(entry, relative, 0, planned);
    return FinishFetch(pending);
  }

  // The delta when one was picked and arrives, else the full download; on the fetch queue.
  // `planned`: the bytes the plan holds for the file (for its delta when one was picked).
  PendingFile StartDeltaOrFetch(const tfile_descriptor& entry, const std::string& relative,
                                size_t index, uint64_t planned) {
    const bool delta = deltas_.DeltaSize(entry) != 0;
    std::optional<FetchedDelta> fetched = deltas_.Fetch(
        entry, relative, *progress_, planned, [this, index] { return order_->Stopped(index); },
        order_->FailureToken());
    // A delta that did not arrive leaves the full download outside the plan: it joins it now.
    if (!fetched) return StartFetch(entry, relative, index, delta ? 0 : planned);
    PendingFile pending;
    pending.index = index;
    pending.entry = &entry;
    pending.relative = relative;
    pending.signedFile = SignedFileOf(entry);
    pending.delta = std::move(fetched);
    return pending;
  }

  // The download, on the fetch queue (or on the pass's own thread for the launcher), of which
  // the plan holds `planned` bytes (0 when it replaces a delta that failed).
  PendingFile StartFetch(const tfile_descriptor& entry, const std::string& relative, size_t index,
                         uint64_t planned) {
    const bool packed = entry.Packed == 1;
    // A small packed file travels into memory: no partial file and validator are made beside
    // it (two more files to create and remove, for a download cheaper to fetch again than to
    // continue). Partial downloads an earlier pass kept are continued as ever.
    const bool inMemory =
        packed && entry.DownloadSize < kResumableFromBytes && !tree_.KeptPartialDownloads();
    std::optional<ResumableDownload> kept;
    if (inMemory)
      kept.emplace(StagedFile::InMemory(Display(relative)));
    else
      kept.emplace(tree_, relative);
    ResumableDownload& download = *kept;
    PassProgress::File progress(*progress_, entry.Path, entry.DownloadSize, planned);
    FileFetchRequest fetch;
    std::unique_ptr<StreamingDecode> streamed;
    if (packed && !inMemory && entry.DownloadSize >= kStreamFromBytes) {
      streamed = StartStreamingDecode(entry, relative, download.Fd());
      if (streamed) fetch.arriving = &streamed->Arrivals();
    }
    fetch.urlPath = entry.Path + (packed ? u".zip" : u"");
    fetch.options.job = &job_;
    // Stops when an earlier file fails, on the fetch queue and in a fallback from a delta alike.
    fetch.options.stopRequested = [this, index] { return order_->Stopped(index); };
    fetch.options.recheck = order_->FailureToken();
    // The manifest's sizes only bound the body, with room to spare (size_hint.h).
    fetch.options.maxBytes = SizeHintCap(
        packed ? entry.DownloadSize : std::max<uint64_t>(entry.Size, entry.DownloadSize));
    // In memory the room beyond the hint is smaller, so that answers far larger than their
    // manifest says, on every request in flight, cannot take the machine's memory.
    if (inMemory) fetch.options.maxBytes = 2 * entry.DownloadSize + kInMemorySlackBytes;
    const trust::SignedFile* signedFile = SignedFileOf(entry);
    if (signedFile) fetch.options.maxBytes = signedFile->served.size;
    const DownloadResult result = FetchFile(transport_, fetch, servers_, download, progress);
    if (!result.ok) {
      // More than the signed size is not the signed file: a signature failure, not noise.
      const FailureKind kind = signedFile && result.kind == FailureKind::kBadData
                                   ? FailureKind::kSignature
                                   : result.kind;
      throw UpdateError(kind, "cannot download \"" + Narrow(entry.Path) + (packed ? ".zip" : "") +
                                  "\": " + result.reason);
    }
    PendingFile pending;
    pending.index = index;
    pending.entry = &entry;
    pending.relative = relative;
    pending.download = download.Release();
    pending.signedFile = signedFile;
    pending.streamed = std::move(streamed);
    return pending;
  }

  // A decode that follows the download of `entry` (in `packedFd`) as it arrives, when a place
  // for one is free; null otherwise.
  std::unique_ptr<StreamingDecode> StartStreamingDecode(const tfile_descriptor& entry,
                                                        const std::string& relative, int packedFd) {
    if (!streamingPlaces_.try_acquire()) return nullptr;
    try {
      return std::make_unique<StreamingDecode>(packedFd, tree_.Stage(relative, "new"),
                                               DecodedSizeCap(entry), &job_.Cancelled.Flag(),
                                               [this] { streamingPlaces_.release(); });
    } catch (...) {
      streamingPlaces_.release();
      throw;
    }
  }

  // How large a decoded file may grow: a stream that expands far beyond the manifest's size
  // (or at all beyond a signed one) is refused before it fills the disk.
  uint64_t DecodedSizeCap(const tfile_descriptor& entry) const {
    return signature_ ? uint64_t{entry.Size} : SizeHintCap(entry.Size);
  }

  // The checks and the decoding, on a worker (or on the pass's thread for the launcher).
  StagedFile FinishFetch(PendingFile& pending) {
    // A file after one that failed is never put in place: no decoding, no delta, no fallback.
    if (order_->Stopped(pending.index))
      throw UpdateError(FailureKind::kCancelled, kPassStoppedText);
    const tfile_descriptor& entry = *pending.entry;
    const bool packed = entry.Packed == 1;
    if (pending.delta) {
      // Applied and checked here; when the delta does not give the file, the full download.
      std::optional<StagedFile> made =
          deltas_.Apply(*pending.delta, entry, pending.relative,
                        [&](StagedFile& staged) { Verify(staged, entry, pending.signedFile); });
      if (made) return std::move(*made);
      // On this worker, through the transport; it stops like the fetch queue's downloads when
      // an earlier file failed. The plan held only the
      // delta: the full download joins it.
      PendingFile full = StartFetch(entry, pending.relative, pending.index, 0);
      return FinishFetch(full);
    }
    const std::string name = Narrow(entry.Path) + (packed ? ".zip" : "");
    if (pending.signedFile) {
      CheckSignedContent(*pending.signedFile, trust::FileForm::kServed, pending.download.Fd(),
                         name);
    }
    if (!packed) {
      Verify(pending.download, entry, pending.signedFile);
      return std::move(pending.download);
    }
    // Decoded as it arrived, when that went well; else decoded now, which says what is wrong.
    std::optional<StagedFile> plain;
    if (pending.streamed) plain = pending.streamed->Take();
    // Gone before the file is staged again: a decode that gave up removes its staged file by
    // the same name.
    pending.streamed.reset();
    if (!plain) {
      plain = tree_.Stage(pending.relative, "new");
      Decode(pending.download, *plain, entry);
    }
    pending.download.Discard();
    Verify(*plain, entry, pending.signedFile);
    return std::move(*plain);
  }

  void Decode(StagedFile& packed, StagedFile& plain, const tfile_descriptor& entry) {
    if (::lseek(packed.Fd(), 0, SEEK_SET) != 0) {
      throw UpdateError(FailureKind::kLocalFile,
                        "cannot read \"" + packed.DisplayName() + "\": " + std::strerror(errno));
    }
    TDescriptorStream in(packed.Fd(), packed.DisplayName() + ".zip");
    TDescriptorStream out(plain.Fd(), plain.DisplayName(), DecodedSizeCap(entry));
    try {
      DecodeLzmaStream(in, out, &job_.Cancelled.Flag());
    } catch (const Error& e) {
      if (job_.Cancelled) throw UpdateError(FailureKind::kCancelled, kPassStoppedText);
      const FailureKind kind =
          out.WriteError() ? KindOfErrno(out.WriteError()) : FailureKind::kBadData;
      throw UpdateError(kind, "cannot decode \"" + Narrow(entry.Path) + ".zip\": " + e.what());
    }
  }

  void Verify(StagedFile& staged, const tfile_descriptor& entry,
              const trust::SignedFile* signedFile) {
    if (signedFile) {
      CheckSignedContent(*signedFile, trust::FileForm::kInstalled, staged.Fd(), Narrow(entry.Path));
    }
    struct stat st;
    if (::fstat(staged.Fd(), &st) != 0 || ::lseek(staged.Fd(), 0, SEEK_SET) != 0) {
      throw UpdateError(FailureKind::kLocalFile,
                        "cannot read \"" + staged.DisplayName() + "\": " + std::strerror(errno));
    }
    // The fingerprint decides; a signed size was checked with the signed hash above.
    const std::string fingerprint = ComputeDescriptorFingerprint(staged.Fd());
    if (fingerprint != entry.Fingerprint) {
      throw UpdateError(FailureKind::kBadData,
                        "the download of \"" + Narrow(entry.Path) +
                            "\" is not the file the manifest describes (fingerprint " +
                            fingerprint + ", expected " + entry.Fingerprint + "; size " +
                            std::to_string(st.st_size) + ", the manifest says " +
                            std::to_string(entry.Size) + ")");
    }
  }

  // Replaces the running launcher (installDir/<name>) with the manifest's and hands over to
  // it. The new launcher is complete and checked before anything of the old one moves; the old
  // program stays reachable as "<name>.old" for the script, and on every failure the original
  // is back in place with its permissions.
  void ReplaceLauncher(const tfile_descriptor& entry, uint64_t planned) {
    job_.SetCurrentFile(request_.launcherName);
    const std::string relative = ToNativePath(entry.Path);
    const std::string program = Narrow(request_.launcherProgram);
    StagedFile ready = Fetch(entry, relative, planned);
    struct stat st;
    if (::stat(program.c_str(), &st) != 0) {
      throw UpdateError(FailureKind::kLocalFile,
                        "cannot read the launcher \"" + program + "\": " + std::strerror(errno));
    }
    const unsigned mode = ModeFor(ready.Fd(), (st.st_mode & 0777) | 0400);

    const std::string exe = Narrow(ExtractFileName(request_.launcherProgram));
    const std::string old = Narrow(request_.installDir) + "/" + exe + ".old";
    if (::unlink(old.c_str()) != 0 && errno != ENOENT) {
      throw UpdateError(FailureKind::kLocalFile,
                        "cannot remove \"" + old + "\": " + std::strerror(errno));
    }
    // A second name for the old program, so that the launcher's own name never goes missing:
    // the new file then replaces it in one rename.
    if (::link(program.c_str(), old.c_str()) != 0) {
      throw UpdateError(KindOfErrno(errno),
                        "cannot keep the old launcher as \"" + old + "\": " + std::strerror(errno));
    }
    try {
      ready.CommitAs(mode);
    } catch (...) {
      ::unlink(old.c_str());
      throw;
    }
    RemovePartialDownload(tree_, relative);
    WriteSelfUpdateScript(request_.installDir, request_.launcherProgram, request_.launcherName);
    RunAndWait(u"\"" + request_.installDir + u"\\" + kSelfUpdateScriptName + u"\"", u"./");

    // Still running: the script did not start or did not end this process. The new launcher
    // is in place; the pass goes on with it as the installation's launcher.
    struct stat now;
    if (::lstat(program.c_str(), &now) != 0 || !S_ISREG(now.st_mode)) {
      throw UpdateError(FailureKind::kLocalFile, "the new launcher \"" + program + "\" is missing");
    }
  }

  Transport& transport_;
  const ServerList& servers_;
  const UpdateRequest& request_;
  const InstallTree& tree_;
  Tmetafile& manifest_;
  const std::optional<WideString>& selfUpdateKey_;
  TUpdateThreadParam& job_;
  const trust::SignedMetadata* signature_;
  std::unique_ptr<PassProgress> progress_;
  std::vector<uint64_t> planned_;  // by entry: the bytes the plan holds for its download
  CommitOrder* order_ = nullptr;
  DownloadBudget* budget_ = nullptr;
  size_t nextDownload_ = 0;  // the place of the next file to download in the order of commits
  // A place for each decode that may follow its download at once.
  std::counting_semaphore<kMostStreamingDecodes> streamingPlaces_{kMostStreamingDecodes};
  DeltaRoute deltas_;
  std::vector<std::string> copyFrom_;  // by entry: the installed file to copy it from, or ""
  KernelCloneCalls cloner_;
};

}  // namespace

void FilterByVersion(Tmetafile& manifest, uint32_t installedVersion, SelfUpdatePolicy policy,
                     const InstallTree* tree, const std::optional<WideString>& keep) {
  const bool compareNothing = policy == SelfUpdatePolicy::kCompareNothing;
  std::erase_if(manifest.Entries, [&](const auto& item) {
    const tfile_descriptor& e = item.second;
    if (compareNothing) return true;
    if (keep && item.first == *keep) return false;
    if (e.Version == 0 || e.Version > installedVersion) return false;
    if (!tree) return true;
    const TreeEntryState state = tree->Inspect(ToNativePath(e.Path));
    return state.kind == TreeEntryState::kRegular && state.size == e.Size;
  });
}

size_t SyncFiles(Transport& transport, const ServerList& servers, const UpdateRequest& request,
                 const InstallTree& tree, Tmetafile& manifest,
                 const std::optional<WideString>& selfUpdateKey, TUpdateThreadParam& job,
                 const trust::SignedMetadata* signature) {
  return Synchroniser(transport, servers, request, tree, manifest, selfUpdateKey, job, signature)
      .Run();
}

}  // namespace rivu
