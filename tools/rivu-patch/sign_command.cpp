/*
 * Signs the published tree again as it stands. RunSign takes the tree lock, finishes any
 * interrupted switch, checks that the signers are kept, and then hashes every manifest line's
 * served file in parallel. An installed hash is reused from the earlier update.sig only when that
 * document verifies under these keys and the served hash and form are unchanged. Otherwise
 * InstalledHash finds the hash: a packed copy is decoded through HashingSink, a plain file is
 * hashed as it is, and either way the fingerprint must match the manifest line. The delta entries
 * are appended after the file entries, and update.sig is published last.
 */
#include "sign_command.h"

#include <cstdio>
#include <filesystem>
#include <vector>

#include "codec/buffered_file_stream.h"
#include "codec/byte_stream.h"
#include "codec/lzma_file.h"
#include "live_signature.h"
#include "manifest/fingerprint.h"
#include "platform/error.h"
#include "platform/native_path.h"
#include "platform/parallel_for.h"
#include "published_tree.h"
#include "signed_deltas.h"
#include "signed_tree.h"
#include "tree_lock.h"
#include "trust/key_files.h"
#include "trust/sha256.h"

namespace rivu::patch {

namespace fs = std::filesystem;

namespace {

// Receives the decoded bytes of a served copy and folds them into the two hashes as they come,
// so nothing is written to disk.
class HashingSink : public TByteStream {
 public:
  // The sink only takes output from the decoder; any read throws rivu::Error.
  size_t Read(void*, size_t) override { throw Error("the hashing sink cannot be read"); }
  size_t Write(const void* data, size_t count) override {
    // Both hashes take the same bytes in the same order. The fingerprint checked against the
    // manifest and the SHA-256 signed as installed therefore describe one decoded content.
    sha256.Update(data, count);
    fingerprint.Add(static_cast<const unsigned char*>(data), count);
    return count;
  }

  trust::Sha256 sha256;
  TFingerprintFold fingerprint;
};

// The hash of the file that `servedPath` installs as, after checking it against the manifest
// line's fingerprint.
trust::FileHash InstalledHash(const tfile_descriptor& entry, const std::string& servedPath) {
  std::string fingerprint;
  trust::FileHash installed;
  // Packed 1 means the served file is a compressed copy, so its installed content exists only
  // after decoding. Any other value serves the file as installed, and both hashes come straight
  // from the file.
  if (entry.Packed == 1) {
    HashingSink sink;
    try {
      TBufferedFileStream in(servedPath, TFileOpenMode::ReadShared);
      DecodeLzmaStream(in, sink);
    } catch (const std::exception& e) {
      throw Error("\"" + servedPath + "\" cannot be decoded: " + e.what());
    }
    fingerprint = sink.fingerprint.Result();
    installed = sink.sha256.FinalHash();
  } else {
    fingerprint = ComputeNativeFileFingerprint(servedPath);
    installed = trust::HashFile(servedPath);
  }
  // A mismatch stops the whole sign rather than signing bytes that differ from what the manifest
  // lists.
  if (fingerprint != entry.Fingerprint) {
    throw Error("\"" + servedPath + "\" is not the file its manifest line lists (fingerprint " +
                entry.Fingerprint + ", found " + fingerprint + ")");
  }
  return installed;
}

}  // namespace

SignSummary RunSign(const SignOptions& options) {
  const std::vector<trust::SecretKey> keys = ReadSigningKeys(options.secretKeyFiles);
  const std::string liveDir = (fs::path(options.serverRoot) / kLiveFolder).string();
  const std::string manifestPath = liveDir + "/" + kManifestName;
  std::error_code ec;
  if (!fs::is_regular_file(manifestPath, ec)) {
    throw Error("no published manifest at \"" + manifestPath + "\"; run rivu-patch build first");
  }
  TreeLock lock(options.serverRoot, liveDir);
  // A braced list is evaluated from left to right, so any interrupted switch is finished before
  // the signers are checked; an empty note means there is nothing to report.
  for (const std::string& note : {FinishInterruptedSwitch(liveDir, options.serverRoot, true),
                                  CheckSignersKept(liveDir, keys, options.dropKeys)}) {
    if (!note.empty()) std::fprintf(stderr, "rivu-patch: %s\n", note.c_str());
  }
  RemoveLeftoverTemporaries(liveDir);

  trust::SignedMetadata metadata;
  // The manifest is hashed before the files are checked against it and again afterwards, so a
  // change made in between is caught.
  metadata.manifest = trust::HashFile(manifestPath);
  const ManifestEntries entries = ReadPublishedManifest(manifestPath);
  metadata.version = HighestVersion(entries);
  const trust::SignedMetadata previous = PreviousSignedMetadata(liveDir, keys);

  std::vector<const tfile_descriptor*> lines;
  // Each worker writes only its own slot `index`, so the signed order follows the manifest's order
  // whatever the threads do.
  for (const auto& [path, entry] : entries) lines.push_back(&entry);
  std::vector<trust::SignedFile> signedFiles(lines.size());
  // The elements are char rather than bool because std::vector<bool> packs bits, and concurrent
  // writes to neighbouring elements would then race.
  std::vector<char> decoded(lines.size(), 0);
  const unsigned threads = options.threads ? options.threads : CoreCount();
  ParallelFor(lines.size(), threads, [&](unsigned, size_t index) {
    const tfile_descriptor& entry = *lines[index];
    const std::string servedPath =
        liveDir + "/" + ToNativePath(entry.Path) + (entry.Packed == 1 ? ".zip" : "");
    const trust::FileHash served = trust::HashFile(servedPath);
    const trust::SignedFile* known = previous.Find(Narrow(entry.Path));
    trust::FileHash installed;
    // The served hash and the packed flag must both match, so the reused installed hash was
    // vouched for this exact served file in this form.
    if (known && known->served == served && known->packed == (entry.Packed == 1)) {
      installed = known->installed;
    } else {
      installed = InstalledHash(entry, servedPath);
      decoded[index] = 1;
    }
    signedFiles[index] = SignedEntry(entry, installed, served);
  });
  // The manifest must still be the one the files were checked against.
  if (trust::HashFile(manifestPath) != metadata.manifest) {
    throw Error("\"" + manifestPath + "\" changed while the tree was being signed");
  }
  metadata.files = std::move(signedFiles);
  // SignedDeltaFiles throws when a delta path is also a manifest path.
  for (trust::SignedFile& file : SignedDeltaFiles(liveDir, entries)) {
    metadata.files.push_back(std::move(file));
  }
  PublishSignedMetadata(liveDir, metadata, keys, options.expiresDays);

  SignSummary summary;
  summary.files = lines.size();
  summary.decoded = static_cast<size_t>(std::count(decoded.begin(), decoded.end(), 1));
  summary.version = metadata.version;
  return summary;
}

}  // namespace rivu::patch
