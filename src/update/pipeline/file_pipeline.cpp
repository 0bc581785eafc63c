#include "update/pipeline/file_pipeline.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "codec/descriptor_stream.h"
#include "codec/lzma_file.h"
#include "codec/memory_stream.h"
#include "manifest/fingerprint.h"
#include "manifest/immutable_address.h"
#include "platform/launcher_log.h"
#include "platform/native_path.h"
#include "update/base/size_hint.h"
#include "update/base/update_error.h"
#include "update/install/resume_state.h"
#include "update/job/job_download.h"
#include "update/job/pass_texts.h"
#include "update/job/signed_update.h"
#include "update/pipeline/file_fetch.h"
#include "update/pipeline/local_copy.h"
#include "update/pipeline/staged_file_sink.h"

namespace rivu {
namespace {

// The most a download held in memory may take, whatever the manifest says of it: an answer
// longer than this (a DownloadSize that says less than the file) is downloaded again to disk.
constexpr uint64_t kMostInMemoryBytes = 2 * kResumableFromBytes + (uint64_t{1} << 20);

// A packed download this large is decoded as it arrives (streaming_decode.h), by at most
// kMostStreamingDecodes threads at once: on a link with a long round trip the large files of a
// game share the line at once, and their bytes are decoded as they come instead of all at the
// end.
constexpr uint64_t kStreamFromBytes = uint64_t{1} << 20;

}  // namespace

FilePipeline::FilePipeline(Transport& transport, const ServerList& servers, const InstallTree& tree,
                           TUpdateThreadParam& job, const trust::SignedMetadata* signature,
                           DeltaRoute& deltas)
    : transport_(transport),
      servers_(servers),
      tree_(tree),
      job_(job),
      signature_(signature),
      deltas_(deltas) {}

// Downloads (and decodes) the entry into a staged file that holds exactly what the manifest
// describes, not yet in place.
// `planned`: the bytes the plan holds for it.
StagedFile FilePipeline::Fetch(const tfile_descriptor& entry, const std::string& relative,
                               uint64_t planned) {
  PendingFile pending = StartFetch(entry, relative, 0, job_.Cancelled.Token(), planned);
  return FinishFetch(pending);
}

// The delta when one was picked and arrives, else the full download; on the fetch queue.
// `planned`: the bytes the plan holds for the file (for its delta when one was picked).
PendingFile FilePipeline::StartDeltaOrFetch(const tfile_descriptor& entry,
                                            const std::string& relative, size_t index,
                                            std::stop_token stop, uint64_t planned) {
  const bool delta = deltas_.DeltaSize(entry) != 0;
  std::optional<FetchedDelta> fetched = deltas_.Fetch(entry, relative, *progress_, planned, stop);
  // A delta that did not arrive leaves the full download outside the plan: it joins it now.
  if (!fetched) return StartFetch(entry, relative, index, stop, delta ? 0 : planned);
  PendingFile pending;
  pending.index = index;
  pending.stop = stop;
  pending.entry = &entry;
  pending.relative = relative;
  pending.signedFile = SignedFileOf(entry);
  pending.delta = std::move(fetched);
  return pending;
}

// The download, on the fetch queue (or on the pass's own thread for the launcher), of which
// the plan holds `planned` bytes (0 when it replaces a delta that failed).
PendingFile FilePipeline::StartFetch(const tfile_descriptor& entry, const std::string& relative,
                                     size_t index, std::stop_token stop, uint64_t planned) {
  const bool packed = entry.Packed == 1;
  const trust::SignedFile* signedFile = SignedFileOf(entry);
  // The bytes to expect: the signed size binds; DownloadSize is only a hint.
  const uint64_t expected = signedFile ? signedFile->served.size : entry.DownloadSize;
  // A small packed file travels into memory: no partial file and validator are made beside
  // it (two more files to create and remove, for a download cheaper to fetch again than to
  // continue). Partial downloads an earlier pass kept are continued as ever.
  bool inMemory = packed && expected < kResumableFromBytes && !tree_.KeptPartialDownloads();
  PassProgress::File progress(*progress_, entry.Path, entry.DownloadSize, planned);
  std::optional<ResumableDownload> kept;
  std::unique_ptr<StreamingDecode> streamed;
  DownloadResult result;
  for (bool longerThanSaid = false;;) {
    streamed.reset();
    kept.reset();
    if (inMemory) {
      kept.emplace(Display(relative));
      kept->Memory().reserve(expected);
    } else {
      kept.emplace(tree_, relative);
    }
    FileFetchRequest fetch;
    if (packed && !inMemory && (expected >= kStreamFromBytes || longerThanSaid)) {
      streamed = StartStreamingDecode(entry, relative, kept->Fd(), stop);
      if (streamed) fetch.arriving = &streamed->Arrivals();
    }
    fetch.urlPath = entry.Path + (packed ? u".zip" : u"");
    fetch.immutablePath = ImmutableFilePath(entry);
    fetch.options = JobDownloadOptions(job_);
    // The file's stop: the pass's, or an earlier file's failure, on the fetch queue and in a
    // fallback from a delta.
    fetch.options.stop = stop;
    // The signed size binds. Unsigned, the disk's free space bounds a download on disk
    // (size_hint.h), and a fixed cap one in memory: answers longer than their manifest
    // says, on every request in flight, cannot take the machine's memory.
    fetch.options.maxBytes = signedFile ? signedFile->served.size
                             : inMemory ? kMostInMemoryBytes
                                        : kUnsignedFileCap;
    fetch.wholeSize = expected;
    result = FetchFile(transport_, fetch, servers_, *kept, progress);
    if (result.ok || !inMemory || signedFile || result.kind != FailureKind::kBadData) break;
    // Longer than a download held in memory may be: the manifest said less than the file
    // holds. It comes again, to disk, and is decoded as it arrives.
    progress.Add(-progress.Bytes());
    inMemory = false;
    longerThanSaid = true;
  }
  ResumableDownload& download = *kept;
  if (!result.ok) {
    // More than the signed size is not the signed file: a signature failure, not noise.
    const FailureKind kind =
        signedFile && result.kind == FailureKind::kBadData ? FailureKind::kSignature : result.kind;
    throw UpdateError(kind, "cannot download \"" + ToNativePath(entry.Path) +
                                (packed ? ".zip" : "") + "\": " + result.reason);
  }
  PendingFile pending;
  pending.index = index;
  pending.stop = stop;
  pending.entry = &entry;
  pending.relative = relative;
  pending.download = download.Release();
  pending.body = download.TakeMemory();
  pending.signedFile = signedFile;
  pending.streamed = std::move(streamed);
  pending.reused = result.keptWhole;
  pending.inMemory = inMemory;
  return pending;
}

// A decode that follows the download of `entry` (in `packedFd`) as it arrives, when a place
// for one is free; null otherwise.
std::unique_ptr<StreamingDecode> FilePipeline::StartStreamingDecode(const tfile_descriptor& entry,
                                                                    const std::string& relative,
                                                                    int packedFd,
                                                                    std::stop_token stop) {
  if (!streamingPlaces_.try_acquire()) return nullptr;
  try {
    return std::make_unique<StreamingDecode>(packedFd, tree_.Stage(relative, "new"),
                                             DecodedSizeCap(entry), std::move(stop),
                                             [this] { streamingPlaces_.release(); });
  } catch (...) {
    streamingPlaces_.release();
    throw;
  }
}

// How large a decoded file may grow: a stream that expands at all beyond a signed size is
// refused; unsigned, the disk's free space bounds it (size_hint.h), whatever Size says.
uint64_t FilePipeline::DecodedSizeCap(const tfile_descriptor& entry) const {
  return signature_ ? uint64_t{entry.Size} : kUnsignedFileCap;
}

// The checks and the decoding, on a worker (or on the pass's thread for the launcher).
StagedFile FilePipeline::FinishFetch(PendingFile& pending) {
  // A file after one that failed is never put in place: no decoding, no delta, no fallback.
  if (order_->Stopped(pending.index)) throw UpdateError(FailureKind::kCancelled, kPassStoppedText);
  const tfile_descriptor& entry = *pending.entry;
  if (pending.delta) {
    // Applied and checked here; when the delta does not give the file, the full download.
    std::optional<StagedFile> made =
        deltas_.Apply(*pending.delta, entry, pending.relative, pending.stop,
                      [&](StagedFile& staged) { Verify(staged, entry, pending.signedFile); });
    if (made) return std::move(*made);
    // On this worker, through the transport; it stops like the fetch queue's downloads when
    // an earlier file failed. The plan held only the
    // delta: the full download joins it.
    PendingFile full = StartFetch(entry, pending.relative, pending.index, pending.stop, 0);
    return FinishFetch(full);
  }
  try {
    return CheckDownload(pending);
  } catch (const UpdateError& e) {
    // A full disk needs the download's room back: it goes, and the file comes again later.
    if (e.Kind() == FailureKind::kDiskFull) DiscardDownload(pending.download);
    if (e.Kind() != FailureKind::kBadData && e.Kind() != FailureKind::kSignature) throw;
    // Damaged: never used again, whether it came now or was kept.
    DiscardDownload(pending.download);
    if (!pending.reused || pending.stop.stop_requested()) throw;
    AppendToLauncherLog("the kept download of \"" + ToNativePath(entry.Path) + "\": " + e.what() +
                        "; it is downloaded again");
    PendingFile again = StartFetch(entry, pending.relative, pending.index, pending.stop, 0);
    return FinishFetch(again);
  }
}

StagedFile FilePipeline::CheckDownload(PendingFile& pending) {
  const tfile_descriptor& entry = *pending.entry;
  const bool packed = entry.Packed == 1;
  const std::string name = ToNativePath(entry.Path) + (packed ? ".zip" : "");
  if (pending.signedFile && pending.inMemory) {
    CheckSignedContent(*pending.signedFile, trust::FileForm::kServed, pending.body, name);
  } else if (pending.signedFile) {
    CheckSignedContent(*pending.signedFile, trust::FileForm::kServed, pending.download.Fd(), name);
  }
  if (!packed) {
    Verify(pending.download, entry, pending.signedFile);
    // Put in place itself; its validator goes then.
    RemoveWhenInPlace(pending.download, pending.download);
    return std::move(pending.download);
  }
  // Decoded as it arrived, when that went well; else decoded now, which says what is wrong.
  std::optional<StagedFile> plain;
  WrittenBytes written;
  if (pending.streamed) plain = pending.streamed->Take(written);
  // Gone before the file is staged again: a decode that gave up removes its staged file by
  // the same name.
  pending.streamed.reset();
  if (!plain) {
    plain = tree_.Stage(pending.relative, "new");
    if (pending.inMemory) {
      TMemoryStream in(pending.body);
      written = Decode(in, *plain, entry, pending.stop);
    } else {
      if (::lseek(pending.download.Fd(), 0, SEEK_SET) != 0)
        throw UpdateError(ErrnoError("cannot read", pending.download.DisplayName(), errno));
      TDescriptorStream in(pending.download.Fd(), pending.download.DisplayName() + ".zip");
      written = Decode(in, *plain, entry, pending.stop);
    }
  }
  Verify(*plain, entry, pending.signedFile, &written);
  // The download stays until the file made from it is in place.
  RemoveWhenInPlace(pending.download, *plain);
  return std::move(*plain);
}

WrittenBytes FilePipeline::Decode(TByteStream& in, StagedFile& plain, const tfile_descriptor& entry,
                                  std::stop_token stop) {
  StagedFileSink out(plain, DecodedSizeCap(entry));
  try {
    DecodeLzmaStream(in, out, stop);
  } catch (const Error& e) {
    if (stop.stop_requested()) throw UpdateError(FailureKind::kCancelled, kPassStoppedText);
    // A decoded file that could not be written is the disk's failure, not the download's.
    const std::string what = "cannot decode", packedName = ToNativePath(entry.Path) + ".zip";
    if (out.WriteError())
      throw UpdateError(ErrnoError(what, packedName, out.WriteError(), e.what()));
    throw UpdateError(FailureKind::kBadData, ErrnoMessage(what, packedName, e.what()));
  }
  return out.Written();
}

void FilePipeline::Verify(StagedFile& staged, const tfile_descriptor& entry,
                          const trust::SignedFile* signedFile, const WrittenBytes* written) {
  if (signedFile) {
    CheckSignedContent(*signedFile, trust::FileForm::kInstalled, staged.Fd(),
                       ToNativePath(entry.Path));
  }
  WrittenBytes read;
  if (!written) {
    struct stat st;
    if (::fstat(staged.Fd(), &st) != 0 || ::lseek(staged.Fd(), 0, SEEK_SET) != 0) {
      throw UpdateError(ErrnoError("cannot read", staged.DisplayName(), errno));
    }
    read = {ComputeDescriptorFingerprint(staged.Fd()), static_cast<uint64_t>(st.st_size)};
    written = &read;
  }
  // The fingerprint decides; a signed size was checked with the signed hash above.
  const std::string& fingerprint = written->fingerprint;
  if (fingerprint != entry.Fingerprint) {
    throw UpdateError(FailureKind::kBadData,
                      "the download of \"" + ToNativePath(entry.Path) +
                          "\" is not the file the manifest describes (fingerprint " + fingerprint +
                          ", expected " + entry.Fingerprint + "; size " +
                          std::to_string(written->size) + ", the manifest says " +
                          std::to_string(entry.Size) + ")");
  }
}

StagedFile FilePipeline::CopyOrFetch(const tfile_descriptor& entry, const std::string& relative,
                                     const std::string& source, size_t index,
                                     std::stop_token stop) {
  if (order_->Stopped(index)) throw UpdateError(FailureKind::kCancelled, kPassStoppedText);
  std::string reason;
  std::optional<StagedFile> copy =
      CopyInstalledFile(tree_, source, relative, cloner_, stop, reason);
  if (!copy && stop.stop_requested()) throw UpdateError(FailureKind::kCancelled, kPassStoppedText);
  if (copy) {
    try {
      Verify(*copy, entry, SignedFileOf(entry));
      return std::move(*copy);
    } catch (const UpdateError& e) {
      reason = e.what();
    }
  }
  AppendToLauncherLog("local copy of \"" + ToNativePath(entry.Path) + "\" from \"" + source +
                      "\": " + reason + "; the file is downloaded");
  job_.Report({PassEvent::kFileStarted, entry.Path, entry.DownloadSize, 0});
  PendingFile full = StartFetch(entry, relative, index, stop, 0);
  return FinishFetch(full);
}

// The entry's signed hashes, with a signature; null without one.
const trust::SignedFile* FilePipeline::SignedFileOf(const tfile_descriptor& entry) const {
  return signature_ ? &SignedEntry(*signature_, entry.Path) : nullptr;
}

}  // namespace rivu
