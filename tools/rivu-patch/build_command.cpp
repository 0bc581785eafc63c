#include "build_command.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "build_progress.h"
#include "codec/lzma_file.h"
#include "delta_publisher.h"
#include "file_stamp.h"
#include "game_file_digest.h"
#include "game_folder_check.h"
#include "game_scan.h"
#include "history_folder.h"
#include "immutable_tree.h"
#include "live_signature.h"
#include "made_folders.h"
#include "manifest/fingerprint.h"
#include "manifest/manifest_writer.h"
#include "name_collisions.h"
#include "platform/error.h"
#include "platform/native_path.h"
#include "platform/parallel_for.h"
#include "platform/whole_file.h"
#include "published_tree.h"
#include "shard_intake.h"
#include "shard_output.h"
#include "signed_deltas.h"
#include "signed_tree.h"
#include "staged_file.h"
#include "tree_lock.h"
#include "trust/key_files.h"
#include "trust/sha256.h"

namespace rivu::patch {

namespace fs = std::filesystem;

namespace {

// One game file on its way into the tree.
struct Job {
  const GameFile* file = nullptr;
  const tfile_descriptor* published = nullptr;  // its line in the published manifest, if any
  tfile_descriptor entry;                       // its line in the new manifest
  std::string finalPath;                        // SERVER_ROOT/zv/live/PATH.zip
  std::string temporaryPath;                    // where it was compressed to; "" when kept
  // The game file's SHA-256, when signing or in a sharded build (read with the fingerprint).
  trust::FileHash installed;
  trust::FileHash served;  // when signing: the compressed copy's
  // A shard's: the game file's stamp, when it was settled and the same before and after every
  // read of the file (the record lists it, and the merge need not read the file again). The
  // merge's: the stamp the game file had before its fingerprint and SHA-256 were read (or taken
  // from the record), which it must still have when everything is ready.
  std::optional<FileStamp> stamp;
};

bool CompressedCopyStillFits(const tfile_descriptor& published, const std::string& finalPath) {
  std::error_code ec;
  return published.Packed == 1 && fs::is_regular_file(finalPath, ec) &&
         fs::file_size(finalPath, ec) == published.DownloadSize && !ec;
}

class Builder {
 public:
  explicit Builder(const BuildOptions& options)
      : options_(options),
        liveDir_((fs::path(options.serverRoot) / kLiveFolder).string()),
        manifest_(liveDir_ + "/" + kManifestName),
        signature_(liveDir_ + "/" + trust::kSignedMetadataName) {}

  BuildSummary Run() {
    if (options_.version == 0) throw Error("--version must be a number from 1 to 4294967295");
    if (options_.signingKeyFiles.empty() && options_.expiresDays != 0) {
      throw Error("--expires is for signing: give --sign SECRET_KEY_FILE too");
    }
    if (options_.signingKeyFiles.empty() && options_.dropKeys) {
      throw Error("--drop-keys is for signing: give --sign SECRET_KEY_FILE too");
    }
    if (options_.expiresDays > kMaxExpiresDays) {
      throw Error("--expires must be a number of days from 1 to " +
                  std::to_string(kMaxExpiresDays));
    }
    // What can be refused without the lock is refused before anything is written.
    const std::vector<GameFile> files = ScanGameDir(options_.gameDir);
    RefuseCollidingNames(files);
    for (const std::string& warning : GameFolderWarnings(files, options_.gameDir)) {
      std::fprintf(stderr, "rivu-patch: warning: %s\n", warning.c_str());
    }
    const std::string historyDir =
        HistoryFolder(options_.historyDir, options_.serverRoot, options_.gameDir);
    CheckForTwoHistories(options_.serverRoot, historyDir);
    if (!options_.signingKeyFiles.empty()) keys_ = ReadSigningKeys(options_.signingKeyFiles);
    deltas_.emplace(historyDir, liveDir_, options_.deltas, folders_);
    deltas_->ChooseForm(options_.deltaForm);
    if (options_.shard.active()) return RunShard(files, historyDir);
    if (options_.merge)
      intake_.emplace(options_.serverRoot, options_.version, options_.deltas, files);

    try {
      std::error_code ec;
      if (!fs::is_directory(liveDir_, ec)) folders_.Make(liveDir_, liveDir_);
      lock_.emplace(RootOfLive(), liveDir_);
      return Publish(files, historyDir);
    } catch (...) {
      Discard();
      throw;
    }
  }

 private:
  // SERVER_ROOT as the folders made on the way to zv/live name it.
  std::string RootOfLive() const {
    return fs::path(liveDir_).lexically_normal().parent_path().parent_path().string();
  }

  // A shard: its share of the files made and staged, the published tree left alone.
  BuildSummary RunShard(const std::vector<GameFile>& files, const std::string& historyDir) {
    std::error_code ec;
    if (fs::exists(OldHistoryFolder(options_.serverRoot), ec)) {
      throw Error("the delta history is still in \"" + OldHistoryFolder(options_.serverRoot) +
                  "\": run one build on one machine first, which moves it");
    }
    shard_.emplace(options_.serverRoot, options_.shard, options_.version, options_.deltas, files);
    deltas_->WriteDeltasInto(shard_->DeltaFolder());
    try {
      shard_->Start();
      return Publish(files, historyDir);
    } catch (...) {
      Discard();
      throw;
    }
  }

  // The steps of a build, in order: scan the game (ScanGameDir, in Run), check it against the
  // published tree (ReadPublished), choose the work (ChooseWork), encode it (Encode), then
  // write the manifest, the delta index and the signature beside the tree (Stage) and switch
  // them all in (Switch).
  BuildSummary Publish(const std::vector<GameFile>& files, const std::string& historyDir) {
    ReadPublished();
    if (finishedStoppedSwitch_) {
      BuildSummary summary;
      summary.finishedStoppedSwitch = true;
      summary.files = published_.size();
      // The stopped build may not have got as far as the addresses of its version.
      if (options_.immutableAddresses) WarnUnless([&] { LinkLiveTree(liveDir_); });
      if (intake_) {
        if (const std::string problem = intake_->Finish(); !problem.empty()) {
          std::fprintf(stderr, "rivu-patch: warning: %s\n", problem.c_str());
        }
      }
      return summary;
    }
    // Every check passed: from here on the build writes, first beside the published tree.
    if (!shard_) {
      MoveHistoryFromOldPlace(options_.serverRoot, historyDir);
      RemoveLeftoverTemporaries(liveDir_);
    }
    deltas_->Prepare(published_);
    ChooseWork(files);
    Encode(OrderOfShare());
    if (shard_) return FinishShard();
    if (intake_) RefuseGameFilesChangedDuringTheMerge();

    BuildSummary summary;
    ManifestEntries entries;
    for (const Job& job : jobs_) {
      ++(job.temporaryPath.empty() ? summary.kept : summary.compressed);
      entries.insert_or_assign(job.entry.Path, job.entry);
    }
    summary.files = entries.size();
    Stage(entries);
    Switch(entries);
    summary.deltas = deltas_->deltasMade();
    const std::string deltaProblem = deltas_->Finish();
    PruneResult pruned;
    if (options_.immutableAddresses) {
      pruned = PruneImmutableAddresses(liveDir_, options_.keepVersions);
    }
    summary.versionsKept = std::move(pruned.versionsKept);
    summary.prunedFiles = pruned.filesRemoved;
    for (const std::string& problem :
         {deltaProblem, pruned.problem, intake_ ? intake_->Finish() : std::string()}) {
      if (!problem.empty()) std::fprintf(stderr, "rivu-patch: warning: %s\n", problem.c_str());
    }
    return summary;
  }

  // The share is made: its copies and deltas into their staged places, then the record.
  BuildSummary FinishShard() {
    BuildSummary summary;
    deltas_->SwitchDeltas();
    std::vector<MadeCopy> copies;
    std::vector<ReadGameFile> read;
    for (const size_t index : share_) {
      Job& job = jobs_[index];
      ++summary.files;
      if (job.stamp) {
        read.push_back(
            ReadGameFile{job.file->path, job.entry.Fingerprint, *job.stamp, job.installed});
      }
      if (job.temporaryPath.empty()) {
        ++summary.kept;
        continue;
      }
      RenameIntoPlace(job.temporaryPath, shard_->CopyPath(job.file->path));
      job.temporaryPath.clear();
      copies.push_back(MadeCopy{job.entry, {}, job.installed});
      ++summary.compressed;
    }
    summary.deltas = deltas_->deltasMade();
    shard_->Finish(std::move(copies), deltas_->Made(), std::move(read));
    return summary;
  }

  // The published manifest and signature, and the refusals that depend on them.
  void ReadPublished() {
    std::error_code ec;
    bool switchFinished = false;
    if (!shard_) {
      const std::string note = FinishInterruptedSwitch(liveDir_, options_.serverRoot, false);
      if (!note.empty()) std::fprintf(stderr, "rivu-patch: %s\n", note.c_str());
      switchFinished = !note.empty();
    }
    if (options_.signingKeyFiles.empty() && fs::exists(signature_.finalPath(), ec)) {
      throw Error("\"" + signature_.finalPath() +
                  "\" exists: build with --sign SECRET_KEY_FILE, or remove it to publish unsigned");
    }
    if (!keys_.empty() && !shard_) {
      const std::string note = CheckSignersKept(liveDir_, keys_, options_.dropKeys);
      if (!note.empty()) std::fprintf(stderr, "rivu-patch: %s\n", note.c_str());
    }
    if (!keys_.empty()) previous_ = PreviousSignedMetadata(liveDir_, keys_);
    if (fs::exists(manifest_.finalPath(), ec)) {
      published_ = ReadPublishedManifest(manifest_.finalPath());
    }
    publishedVersion_ = HighestVersion(published_);
    if (switchFinished && options_.version == publishedVersion_) {
      // The stopped build was this one (or one of the same version): it is complete now.
      finishedStoppedSwitch_ = true;
      return;
    }
    if (!published_.empty() && options_.version <= publishedVersion_) {
      throw Error("version " + std::to_string(options_.version) +
                  " is not above the published version " + std::to_string(publishedVersion_) +
                  "; nothing was changed (give a higher --version)");
    }
  }

  // One job per game file, in manifest order, with its published line if it has one; the
  // jobs this run makes (all, or a shard's share) in share_.
  void ChooseWork(const std::vector<GameFile>& files) {
    jobs_.resize(files.size());
    sizes_.resize(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
      Job& job = jobs_[i];
      job.file = &files[i];
      const auto it = published_.find(files[i].path);
      if (it != published_.end()) job.published = &it->second;
      job.finalPath = liveDir_ + "/" + ToNativePath(files[i].path) + ".zip";
      sizes_[i] = files[i].size;
      if (!shard_ || shard_->Mine(i)) share_.push_back(i);
    }
  }

  // The jobs of share_ in the order they are made: the largest first, unless told otherwise.
  std::vector<size_t> OrderOfShare() const {
    std::vector<uint64_t> sizes;
    sizes.reserve(share_.size());
    for (const size_t index : share_) sizes.push_back(sizes_[index]);
    std::vector<size_t> order = OrderOfWork(sizes, options_.order);
    for (size_t& at : order) at = share_[at];
    return order;
  }

  // Processes the jobs at the positions `order` lists, in that order, on the build's threads.
  // Each job writes only its own entry and files, so the result does not depend on the order.
  void Encode(const std::vector<size_t>& order) {
    uint64_t totalBytes = 0;
    for (size_t index : order) totalBytes += sizes_[index];
    BuildProgress progress(order.size(), totalBytes, options_.progress, options_.progressEvery);
    const unsigned threads = options_.threads ? options_.threads : CoreCount();
    ParallelFor(order.size(), threads,
                [&](unsigned, size_t at) { Process(jobs_[order[at]], progress); });
  }

  // Writes the manifest, the delta index and the signature under temporary names.
  void Stage(const ManifestEntries& entries) {
    const std::string packed = EncodeLzmaBytes(FormatManifestText(entries));
    manifest_.Write(packed);
    const delta::DeltaIndex* index = deltas_->Stage(entries);
    stagedIndex_ = index;
    if (keys_.empty()) return;
    trust::SignedMetadata metadata;
    metadata.version = HighestVersion(entries);
    metadata.manifest = trust::FileHash{trust::Sha256Of(packed), packed.size()};
    for (const Job& job : jobs_) {
      metadata.files.push_back(SignedEntry(job.entry, job.installed, job.served));
    }
    if (index) {
      const auto stagedPath = [this](const std::string& finalPath) {
        return deltas_->StagedPathOf(finalPath);
      };
      for (trust::SignedFile& file :
           SignedDeltaFiles(liveDir_, entries, *index, deltas_->IndexPath(), stagedPath)) {
        metadata.files.push_back(std::move(file));
      }
    }
    signature_.Write(
        SignedMetadataDocument(std::move(metadata), keys_,
                               options_.expiresDays ? options_.expiresDays : kDefaultExpiresDays));
  }

  // Every new file is complete: each one renamed over its place, in an order chosen for a
  // launcher that reads the tree meanwhile. A launcher takes update.sig first, then
  // update.crc.zip, then the files the manifest names (PATH.zip, or update.delta and the
  // deltas it lists). So:
  //  - the deltas and the compressed copies go first: whoever reads the new manifest (or the
  //    new index) finds every file it names already in place;
  //  - the index goes before the manifest, as it only ever offers deltas to the new contents:
  //    a launcher still on the old manifest finds nothing in it for its files and downloads
  //    them whole;
  //  - the signature goes last: whoever reads the new signature reads the new manifest and
  //    the new files after it, and everything it vouches for is in place. A launcher that read
  //    the old signature just before the switch and the new manifest just after is refused at
  //    its first check, the manifest's hash, before it downloads or writes anything, and its
  //    next pass finds the new pair. Were the signature renamed before the manifest, that
  //    could happen just the same, and on top of it a launcher could read the new signature
  //    with the old manifest.
  // Each rename replaces one file atomically (the old content or the new, never a part) and
  // the folder is flushed after it. What a rename replaces was written and flushed beside it,
  // in the same folder, so the switch itself does not run out of room.
  // Before any of it, every copy and delta the new manifest and index name is linked to its
  // address that never changes (immutable_tree.h): whoever reads the new manifest through a
  // cache that still holds the old copies at their live paths finds the new ones there. The
  // manifest and the index get theirs once they are in place.
  void Switch(const ManifestEntries& entries) {
    std::map<std::string, std::string> stagedCopies;
    for (const Job& job : jobs_) {
      if (!job.temporaryPath.empty()) stagedCopies.emplace(job.finalPath, job.temporaryPath);
    }
    if (options_.immutableAddresses) {
      LinkFileAddresses(liveDir_, entries, stagedIndex_, [&](const std::string& livePath) {
        const auto it = stagedCopies.find(livePath);
        return it != stagedCopies.end() ? it->second : deltas_->StagedPathOf(livePath);
      });
    }
    deltas_->SwitchDeltas();
    for (Job& job : jobs_) {
      if (job.temporaryPath.empty()) continue;
      RenameIntoPlace(job.temporaryPath, job.finalPath);
      job.temporaryPath.clear();
    }
    deltas_->SwitchIndex();
    manifest_.Switch();
    if (!keys_.empty()) signature_.Switch();
    // The tree is published: a metadata address that cannot be made is only a warning (the
    // next build makes it, and players meanwhile take the live files).
    if (options_.immutableAddresses) WarnUnless([&] { LinkMetadataAddresses(liveDir_); });
  }

  template <typename Step>
  static void WarnUnless(Step step) {
    try {
      step();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "rivu-patch: warning: %s\n", e.what());
    }
  }

  // A failed build: what it wrote under temporary names, the lock file it made (removed while
  // still held) and the folders it made go.
  void Discard() {
    for (Job& job : jobs_) {
      if (!job.temporaryPath.empty()) ::unlink(job.temporaryPath.c_str());
      job.temporaryPath.clear();
    }
    if (deltas_) deltas_->Discard();
    manifest_.Discard();
    signature_.Discard();
    if (lock_ && lock_->madeFile()) {
      ::unlink(lock_->path().c_str());
      lock_.reset();
    }
    folders_.RemoveEmpty();
  }

  // Whether the game files' SHA-256 is read with their fingerprint: when signing, and in a
  // sharded build, whose merge takes a shard's copy only for the bytes it was made from.
  bool ReadsSha256() const { return !keys_.empty() || shard_ || intake_; }

  void Process(Job& job, BuildProgress& progress) {
    const GameFile& file = *job.file;
    progress.FileStarted(ToNativePath(file.path));
    // A shard notes how the file stood before it read it; the merge takes what the shard read
    // for a file that still stands so, instead of reading it again.
    const std::optional<FileStamp> before =
        shard_ || intake_ ? StampOf(file.nativePath) : std::nullopt;
    const int64_t readFrom = NowNs();
    const ReadGameFile* known = intake_ ? intake_->ReadByShard(file) : nullptr;
    std::string fingerprint;
    if (known) {
      fingerprint = known->fingerprint;
      job.installed = known->installed;
    } else if (ReadsSha256()) {
      GameFileDigest digest = DigestGameFile(file.nativePath);
      fingerprint = std::move(digest.fingerprint);
      job.installed = digest.sha256;
    } else {
      fingerprint = ComputeNativeFileFingerprint(file.nativePath);
      if (fingerprint.empty()) throw Error("cannot read \"" + file.nativePath + "\"");
    }
    const bool unchanged = job.published && job.published->Fingerprint == fingerprint;

    job.entry.Path = file.path;
    job.entry.Fingerprint = fingerprint;
    job.entry.Size = static_cast<uint32_t>(file.size);
    job.entry.Packed = 1;
    bool keep = unchanged && CompressedCopyStillFits(*job.published, job.finalPath);
    if (!keys_.empty()) {
      if (keep) {
        // The fingerprint is no proof of content: keep the copy only when a signing key
        // vouched for it holding these very bytes.
        job.served = trust::HashFile(job.finalPath);
        const trust::SignedFile* known = previous_.Find(Narrow(file.path));
        keep = known && known->packed && known->served == job.served &&
               known->installed == job.installed;
      }
    }
    if (keep) {
      job.entry.DownloadSize = job.published->DownloadSize;
      job.entry.Version = job.published->Version;
    } else {
      job.entry.Version = unchanged ? job.published->Version : options_.version;
      if (intake_) {
        TakeFromShard(job);
      } else {
        Compress(job, fingerprint, progress.bytesDone());
      }
      if (job.published && !unchanged) {
        if (intake_) {
          intake_->TakeDeltas(file.path, *deltas_);
        } else {
          deltas_->MakeDeltas(*job.published, job.entry, file.nativePath, job.entry.DownloadSize);
        }
      }
    }
    if (intake_) {
      job.stamp = before;
    } else if (before && IsSettled(*before, readFrom) && StampOf(file.nativePath) == before) {
      job.stamp = before;
    }
    progress.FileDone(ToNativePath(file.path), job.temporaryPath.empty() ? file.size : 0);
  }

  // Makes the folder of the copy's place (in the served tree, or a shard's staging folder) and
  // the copy's temporary name beside it.
  void PrepareCopyPlace(Job& job) {
    const std::string place = shard_ ? shard_->CopyPath(job.file->path) : job.finalPath;
    std::error_code ec;
    folders_.MakeFolderOf(place);
    // The switch must be a rename over a file, never over a folder.
    if (fs::is_directory(place, ec)) {
      throw Error("\"" + place + "\" is a folder: the compressed copy of \"" +
                  job.file->nativePath + "\" cannot take its place");
    }
    job.temporaryPath = TemporaryNameBeside(place, "new");
  }

  // The merge: the copy its shard made, checked, instead of compressing the file here.
  void TakeFromShard(Job& job) {
    PrepareCopyPlace(job);
    job.served = intake_->TakeCopy(job.entry, job.installed, job.temporaryPath);
  }

  // The merge, once every file is processed: a game file whose stamp moved since its
  // fingerprint and SHA-256 were read (or taken from its shard's record) may no longer be what
  // the copy taken for it holds, as a build that reads it again after compressing it finds.
  void RefuseGameFilesChangedDuringTheMerge() const {
    for (const Job& job : jobs_) {
      if (!job.stamp || StampOf(job.file->nativePath) != job.stamp) {
        throw Error("\"" + job.file->nativePath + "\" changed while it was being published");
      }
    }
  }

  void Compress(Job& job, const std::string& fingerprint, std::atomic<uint64_t>& bytesRead) {
    std::error_code ec;
    PrepareCopyPlace(job);
    EncodeLzmaFile(job.file->nativePath, job.temporaryPath, DefaultEncoderSettings(), &bytesRead);
    SyncFile(job.temporaryPath);
    // The copy must hold the bytes that were fingerprinted (and hashed).
    const bool same =
        ReadsSha256()
            ? DigestGameFile(job.file->nativePath) == GameFileDigest{fingerprint, job.installed}
            : ComputeNativeFileFingerprint(job.file->nativePath) == fingerprint;
    if (!same) {
      throw Error("\"" + job.file->nativePath + "\" changed while it was being published");
    }
    const uint64_t packedSize = fs::file_size(job.temporaryPath, ec);
    if (ec) throw Error("cannot read \"" + job.temporaryPath + "\": " + ec.message());
    if (packedSize > 0xFFFFFFFFull) {
      throw Error("the compressed copy of \"" + job.file->nativePath + "\" is 4 GiB or larger");
    }
    job.entry.DownloadSize = static_cast<uint32_t>(packedSize);
    if (!keys_.empty()) job.served = trust::HashFile(job.temporaryPath);
  }

  const BuildOptions& options_;
  const std::string liveDir_;
  MadeFolders folders_;
  std::optional<DeltaPublisher> deltas_;
  std::optional<TreeLock> lock_;
  StagedFile manifest_, signature_;
  const delta::DeltaIndex* stagedIndex_ = nullptr;  // the index Stage wrote, if any
  ManifestEntries published_;
  uint32_t publishedVersion_ = 0;
  bool finishedStoppedSwitch_ = false;  // ReadPublished finished a stopped build of version N
  std::vector<Job> jobs_;
  std::vector<uint64_t> sizes_;         // each job's game file size
  std::vector<size_t> share_;           // the jobs this run makes: all, or a shard's share
  std::optional<ShardOutput> shard_;    // when making a shard
  std::optional<ShardIntake> intake_;   // when merging the shards
  std::vector<trust::SecretKey> keys_;  // the keys that sign, when signing
  trust::SignedMetadata previous_;      // what these keys signed before, if anything
};

}  // namespace

BuildSummary RunBuild(const BuildOptions& options) {
  return Builder(options).Run();
}

}  // namespace rivu::patch
