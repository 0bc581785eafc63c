#include "build_command.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "codec/lzma_file.h"
#include "delta_publisher.h"
#include "game_scan.h"
#include "manifest/fingerprint.h"
#include "manifest/manifest_writer.h"
#include "platform/error.h"
#include "platform/native_path.h"
#include "platform/parallel_for.h"
#include "platform/whole_file.h"
#include "progress_line.h"
#include "published_tree.h"
#include "signed_deltas.h"
#include "signed_tree.h"
#include "tree_lock.h"
#include "trust/key_files.h"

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
  trust::FileHash installed;                    // when signing: the game file's hash
  trust::FileHash served;                       // when signing: the compressed copy's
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
        deltas_(options.serverRoot, liveDir_, options.deltas) {}

  BuildSummary Run() {
    if (options_.version == 0) throw Error("--version must be a number from 1 to 4294967295");
    if (options_.signingKeyFiles.empty() && options_.expiresDays != 0) {
      throw Error("--expires is for signing: give --sign SECRET_KEY_FILE too");
    }
    if (options_.expiresDays > kMaxExpiresDays) {
      throw Error("--expires must be a number of days from 1 to " +
                  std::to_string(kMaxExpiresDays));
    }
    const std::vector<GameFile> files = ScanGameDir(options_.gameDir);
    std::error_code ec;
    fs::create_directories(liveDir_, ec);
    if (ec) throw Error("cannot create \"" + liveDir_ + "\": " + ec.message());
    TreeLock lock(liveDir_);
    RemoveLeftoverTemporaries(liveDir_);
    const std::string signaturePath = liveDir_ + "/" + trust::kSignedMetadataName;
    if (options_.signingKeyFiles.empty() && fs::exists(signaturePath, ec)) {
      throw Error("\"" + signaturePath +
                  "\" exists: build with --sign SECRET_KEY_FILE, or remove it to publish unsigned");
    }
    if (!options_.signingKeyFiles.empty()) {
      keys_ = ReadSigningKeys(options_.signingKeyFiles);
      previous_ = PreviousSignedMetadata(liveDir_, keys_);
    }

    const std::string manifestPath = liveDir_ + "/" + kManifestName;
    if (fs::exists(manifestPath, ec)) published_ = ReadPublishedManifest(manifestPath);
    publishedVersion_ = HighestVersion(published_);
    deltas_.Prepare(published_);

    jobs_.resize(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
      Job& job = jobs_[i];
      job.file = &files[i];
      const auto it = published_.find(files[i].path);
      if (it != published_.end()) job.published = &it->second;
      job.finalPath = liveDir_ + "/" + ToNativePath(files[i].path) + ".zip";
      totalBytes_ += files[i].size;
    }

    const unsigned threads = options_.threads ? options_.threads : CoreCount();
    try {
      ParallelFor(jobs_.size(), threads, [this](unsigned, size_t index) { Process(jobs_[index]); });
    } catch (...) {
      RemoveTemporaries();
      deltas_.Discard();
      throw;
    }

    // Every compressed copy is complete: put them in place, then the manifest that lists them.
    BuildSummary summary;
    ManifestEntries entries;
    for (Job& job : jobs_) {
      if (!job.temporaryPath.empty()) {
        RenameIntoPlace(job.temporaryPath, job.finalPath);
        job.temporaryPath.clear();
        ++summary.compressed;
      } else {
        ++summary.kept;
      }
      entries.insert_or_assign(job.entry.Path, job.entry);
    }
    summary.files = entries.size();
    PublishManifest(manifestPath, FormatManifestText(entries));
    deltas_.Publish(entries);
    summary.deltas = deltas_.deltasMade();
    if (!keys_.empty()) {
      trust::SignedMetadata metadata;
      metadata.version = HighestVersion(entries);
      metadata.manifest = trust::HashFile(manifestPath);
      for (const Job& job : jobs_) {
        metadata.files.push_back(SignedEntry(job.entry, job.installed, job.served));
      }
      for (trust::SignedFile& file : SignedDeltaFiles(liveDir_, entries)) {
        metadata.files.push_back(std::move(file));
      }
      PublishSignedMetadata(liveDir_, std::move(metadata), keys_,
                            options_.expiresDays ? options_.expiresDays : kDefaultExpiresDays);
    }
    return summary;
  }

 private:
  void Process(Job& job) {
    const GameFile& file = *job.file;
    const std::string fingerprint = ComputeNativeFileFingerprint(file.nativePath);
    if (fingerprint.empty()) throw Error("cannot read \"" + file.nativePath + "\"");
    const bool unchanged = job.published && job.published->Fingerprint == fingerprint;

    job.entry.Path = file.path;
    job.entry.Fingerprint = fingerprint;
    job.entry.Size = static_cast<uint32_t>(file.size);
    job.entry.Packed = 1;
    bool keep = unchanged && CompressedCopyStillFits(*job.published, job.finalPath);
    if (!keys_.empty()) {
      job.installed = trust::HashFile(file.nativePath);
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
      if (!unchanged && publishedVersion_ >= options_.version) {
        throw Error("\"" + file.nativePath + "\" changed, but version " +
                    std::to_string(options_.version) + " is not above the published version " +
                    std::to_string(publishedVersion_));
      }
      job.entry.Version = unchanged ? job.published->Version : options_.version;
      Compress(job, fingerprint);
      if (job.published && !unchanged) {
        deltas_.MakeDeltas(*job.published, job.entry, file.nativePath, job.entry.DownloadSize);
      }
    }
    Advance(file);
  }

  void Compress(Job& job, const std::string& fingerprint) {
    std::error_code ec;
    fs::create_directories(fs::path(job.finalPath).parent_path(), ec);
    if (ec) throw Error("cannot create the folder of \"" + job.finalPath + "\": " + ec.message());
    job.temporaryPath = TemporaryNameBeside(job.finalPath, "new");
    EncodeLzmaFile(job.file->nativePath, job.temporaryPath);
    SyncFile(job.temporaryPath);
    // The copy must hold the bytes that were fingerprinted.
    if (ComputeNativeFileFingerprint(job.file->nativePath) != fingerprint) {
      throw Error("\"" + job.file->nativePath + "\" changed while it was being published");
    }
    const uint64_t packedSize = fs::file_size(job.temporaryPath, ec);
    if (ec) throw Error("cannot read \"" + job.temporaryPath + "\": " + ec.message());
    if (packedSize > 0xFFFFFFFFull) {
      throw Error("the compressed copy of \"" + job.file->nativePath + "\" is 4 GiB or larger");
    }
    job.entry.DownloadSize = static_cast<uint32_t>(packedSize);
    if (!keys_.empty()) {
      job.served = trust::HashFile(job.temporaryPath);
      if (trust::HashFile(job.file->nativePath) != job.installed) {
        throw Error("\"" + job.file->nativePath + "\" changed while it was being published");
      }
    }
  }

  void Advance(const GameFile& file) {
    const size_t done = ++doneFiles_;
    const uint64_t bytes = doneBytes_ += file.size;
    const double percent = totalBytes_ ? 100.0 * static_cast<double>(bytes) / totalBytes_ : 100.0;
    char head[64];
    std::snprintf(head, sizeof head, "%zu/%zu files %3.0f%% ", done, jobs_.size(), percent);
    progress_.Show(head, Narrow(file.path));
  }

  void RemoveTemporaries() {
    for (Job& job : jobs_) {
      if (!job.temporaryPath.empty()) ::unlink(job.temporaryPath.c_str());
    }
  }

  const BuildOptions& options_;
  const std::string liveDir_;
  DeltaPublisher deltas_;
  ManifestEntries published_;
  uint32_t publishedVersion_ = 0;
  std::vector<Job> jobs_;
  std::vector<trust::SecretKey> keys_;  // the keys that sign, when signing
  trust::SignedMetadata previous_;      // what these keys signed before, if anything
  uint64_t totalBytes_ = 0;
  std::atomic<size_t> doneFiles_{0};
  std::atomic<uint64_t> doneBytes_{0};
  ProgressLine progress_;
};

}  // namespace

BuildSummary RunBuild(const BuildOptions& options) {
  return Builder(options).Run();
}

}  // namespace rivu::patch
