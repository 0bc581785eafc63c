#include "update/pipeline/delta_route.h"

#include <utility>

#include "delta/delta_apply.h"
#include "delta/delta_format.h"
#include "manifest/immutable_address.h"
#include "platform/launcher_log.h"
#include "platform/native_path.h"
#include "platform/parallel_for.h"
#include "trust/metadata_verify.h"
#include "trust/sha256.h"
#include "update/base/size_hint.h"
#include "update/base/update_error.h"
#include "update/base/work_queue.h"
#include "update/job/job_download.h"
#include "update/job/pass_texts.h"
#include "update/job/signed_update.h"
#include "update/pipeline/file_fetch.h"
#include "update/transport/download_sink.h"
#include "update/transport/transport.h"

namespace rivu {

DeltaRoute::DeltaRoute(Transport& transport, const ServerList& servers, const InstallTree& tree,
                       TUpdateThreadParam& job, const trust::SignedMetadata* signature,
                       uint32_t manifestVersion)
    : transport_(transport),
      servers_(servers),
      tree_(tree),
      job_(job),
      signature_(signature),
      manifestVersion_(manifestVersion) {}

void DeltaRoute::Skip(const std::string& what, const std::string& reason) const {
  if (job_.Cancelled || !logging_) return;
  AppendToLauncherLog("delta update: " + ToNativePath(what) + ": " + reason +
                      "; the full file is downloaded");
}

bool DeltaRoute::FetchIndex() {
  // A signed tree lists its index when it has deltas; without that line there is nothing a
  // launcher that trusts a key may use.
  if (signature_ && !signature_->Find(delta::kDeltaIndexName)) return false;
  MemorySink bytes(delta::kMaxDeltaIndexSize);
  DownloadResult fetched;
  // The index published with this manifest, where the publisher keeps it; a tree without
  // deltas, or laid out without such addresses, answers 404 and the live index is asked for.
  if (manifestVersion_ != 0 && !servers_.LacksImmutable(servers_.Preferred())) {
    fetched = FetchIndexAt(VersionedMetadataPath(manifestVersion_, delta::kDeltaIndexName), bytes);
  }
  if (!fetched.ok && fetched.kind != FailureKind::kCancelled) {
    bytes.Rewind();
    fetched = FetchIndexAt(Widen(delta::kDeltaIndexName), bytes);
  }
  if (!fetched.ok) {
    // A server without deltas answers 404: nothing to say about that.
    if (fetched.kind != FailureKind::kNotOnServer) Skip(delta::kDeltaIndexName, fetched.reason);
    return false;
  }
  if (signature_) {
    const trust::SignedFile* listed = signature_->Find(delta::kDeltaIndexName);  // never null
    const trust::FileHash hash{trust::Sha256Of(bytes.Bytes()), bytes.Bytes().size()};
    if (listed->installed != hash) {
      Skip(delta::kDeltaIndexName, "not the signed index");
      return false;
    }
  }
  std::string error;
  index_ = delta::DeltaIndex::Parse(bytes.Bytes(), &error);
  if (!index_) Skip(delta::kDeltaIndexName, error);
  return index_.has_value();
}

DownloadResult DeltaRoute::FetchIndexAt(const WideString& path, MemorySink& bytes) const {
  DownloadOptions options = JobDownloadOptions(job_);
  options.maxBytes = delta::kMaxDeltaIndexSize;
  const size_t server = servers_.Preferred();
  options.route = servers_.RouteTo(server);
  options.immutable = path != Widen(delta::kDeltaIndexName);
  return transport_.Download(servers_.At(server).Url(path), bytes, options);
}

void DeltaRoute::Prepare(const std::vector<Candidate>& candidates, bool checkOnly) {
  logging_ = !checkOnly;
  // Only a file with an installed copy and a large enough, delta-sized download can use one.
  std::vector<Candidate> usable;
  for (const Candidate& c : candidates) {
    if (c.entry->DownloadSize < kMinDeltaDownloadSize) continue;
    if (tree_.Inspect(c.relative).kind != TreeEntryState::kRegular) continue;
    usable.push_back(c);
  }
  if (usable.empty() || job_.Cancelled || !FetchIndex()) return;

  // The installed fingerprints of the files the index names, where planning did not read them.
  std::erase_if(usable, [this](const Candidate& c) {
    const auto it = index_->entries().lower_bound({c.entry->Path, std::string()});
    return it == index_->entries().end() || it->first.first != c.entry->Path;
  });
  ParallelFor(usable.size(), WorkQueue::DefaultWorkers(), [&](unsigned, size_t i) {
    if (usable[i].fingerprint.empty() && !job_.Cancelled)
      usable[i].fingerprint = tree_.Fingerprint(usable[i].relative);
  });
  for (const Candidate& c : usable) {
    std::optional<delta::DeltaChoice> choice =
        index_->Lookup(c.entry->Path, c.fingerprint, c.entry->Fingerprint);
    if (!choice) continue;
    // A delta is no use when it is not smaller than the full download.
    if (choice->size >= c.entry->DownloadSize) continue;
    if (signature_ && !signature_->Find(Narrow(choice->relativePath))) {
      Skip(Narrow(choice->relativePath), "not in the signed metadata");
      continue;
    }
    choice->immutablePath = ImmutableDeltaPath(c.entry->Version, c.entry->Path, choice->name);
    picked_.emplace(c.entry->Path, std::move(*choice));
  }
}

uint64_t DeltaRoute::DeltaSize(const tfile_descriptor& entry) const {
  const auto it = picked_.find(entry.Path);
  return it == picked_.end() ? 0 : it->second.size;
}

std::optional<FetchedDelta> DeltaRoute::Fetch(const tfile_descriptor& entry,
                                              const std::string& relative, PassProgress& progress,
                                              uint64_t plannedBytes, std::stop_token stop) {
  const auto it = picked_.find(entry.Path);
  if (it == picked_.end() || stop.stop_requested()) return std::nullopt;
  const delta::DeltaChoice& choice = it->second;
  FetchedDelta fetched;
  fetched.name = Narrow(choice.relativePath);
  fetched.size = choice.size;
  if (signature_) fetched.signedDelta = signature_->Find(fetched.name);
  // Resumable like any download: a delta cut off half-way continues on the next attempt.
  ResumableDownload download(tree_, relative, kDeltaPartialTag);
  PassProgress::File shown(progress, entry.Path, choice.size, plannedBytes);
  FileFetchRequest fetch;
  fetch.urlPath = choice.relativePath;
  fetch.immutablePath = choice.immutablePath;
  fetch.options = JobDownloadOptions(job_);
  fetch.options.stop = stop;
  fetch.options.maxBytes = fetched.signedDelta ? fetched.signedDelta->served.size : choice.size;
  fetch.wholeSize = fetch.options.maxBytes;
  const DownloadResult result = FetchFile(transport_, fetch, servers_, download, shown);
  if (!result.ok) {
    // Stopped: the pass ends, no full file follows, and there is nothing to log.
    if (result.kind != FailureKind::kCancelled) Skip(fetched.name, result.reason);
    shown.GiveUp();
    return std::nullopt;
  }
  fetched.file = download.Release();
  return fetched;
}

std::optional<StagedFile> DeltaRoute::Apply(FetchedDelta& delta, const tfile_descriptor& entry,
                                            const std::string& relative, std::stop_token stop,
                                            const std::function<void(StagedFile&)>& verify) {
  const auto fallBack = [&](const std::string& reason) -> std::optional<StagedFile> {
    Skip(delta.name, reason);
    DiscardDownload(delta.file);
    return std::nullopt;
  };
  if (delta.signedDelta) {
    const trust::TrustCheck check = trust::CheckSignedFile(
        *delta.signedDelta, trust::FileForm::kServed, HashDescriptor(delta.file.Fd()));
    if (!check.ok()) return fallBack(check.reason);
  }
  UniqueFd old = tree_.OpenRegular(relative);
  if (!old.Valid()) return fallBack("the installed file cannot be read");
  StagedFile result = tree_.Stage(relative, "new");
  delta::DeltaApplyOptions options;
  // A signed size binds; the manifest's own is a hint that bounds nothing (size_hint.h): the
  // delta's declared size is still checked against its own length and the format's caps.
  options.maxOutputSize = signature_ ? uint64_t{entry.Size} : kUnsignedFileCap;
  options.stop = std::move(stop);
  const delta::DeltaApplyResult applied = delta::ApplyDeltaToDescriptor(
      old.Get(), delta.file.Fd(), result.Fd(), result.DisplayName(), options);
  if (applied.status == delta::DeltaApplyStatus::Stopped) {
    throw UpdateError(FailureKind::kCancelled, kPassStoppedText);
  }
  if (applied.status != delta::DeltaApplyStatus::Applied) {
    result.Discard();
    return fallBack(std::string(delta::DeltaApplyStatusName(applied.status)) + ": " +
                    applied.message);
  }
  try {
    verify(result);
  } catch (const UpdateError& e) {
    if (job_.Cancelled) throw;
    result.Discard();
    return fallBack(std::string("the result does not verify: ") + e.what());
  }
  // The delta stays until the file made from it is in place.
  RemoveWhenInPlace(delta.file, result);
  return result;
}

}  // namespace rivu
