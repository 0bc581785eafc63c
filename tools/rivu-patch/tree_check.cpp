/*
 * CheckTree runs one Checker over a published tree, reading it through a TreeReader in a fixed
 * order: the manifest first, then update.sig, then the delta index, then one Item per manifest
 * line and per indexed delta. The order matters because ReadSignature sets metadata_ and
 * ReadDeltaIndex sets index_, and PlanItems needs both to attach signed hashes and to add the
 * deltas. The items are then checked in parallel. Each worker writes only to its own Item, and the
 * report gets those results once every worker is done, so the report is only ever written from one
 * thread.
 */
#include "tree_check.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "codec/byte_stream.h"
#include "codec/descriptor_stream.h"
#include "codec/lzma_file.h"
#include "delta/copy_format.h"
#include "delta/declared_sizes.h"
#include "delta/delta_format.h"
#include "delta/delta_index.h"
#include "manifest/fingerprint.h"
#include "manifest/manifest.h"
#include "platform/error.h"
#include "platform/parallel_for.h"
#include "platform/read_at.h"
#include "platform/text.h"
#include "trust/metadata_verify.h"
#include "trust/sha256.h"
#include "trust/signed_metadata.h"
#include "update/job/signed_update.h"

namespace rivu::patch {

namespace {

// The name under which the manifest lists the launcher, as the player loads it.
constexpr char16_t kLauncherName[] = u"TessaryII.exe";
// The largest game file a manifest can describe.
constexpr uint64_t kMaxGameFileBytes = 0xFFFFFFFFull;

std::string Quoted(const std::string& text) {
  return "\"" + text + "\"";
}

// Produces, for example, "SHA-256 <64 hex digits>, 1024 bytes", so the served hash and the signed
// hash can be compared side by side in one message.
std::string HashText(const trust::FileHash& hash) {
  return "SHA-256 " + trust::ToHex(hash.sha256) + ", " + std::to_string(hash.size) + " bytes";
}

// The whole content of `fd` from its start.
std::string ReadAll(int fd) {
  // Reads from the file's start, at an offset equal to what it has so far, so the descriptor's own
  // position does not matter. It stops at the first short block, at end of file (0), or on a read
  // error (negative), and returns whatever it gathered before that.
  std::string out;
  char block[65536];
  for (;;) {
    const ssize_t n = ReadAt(fd, block, sizeof block, out.size());
    if (n <= 0) break;
    out.append(block, static_cast<size_t>(n));
    if (n < static_cast<ssize_t>(sizeof block)) break;
  }
  return out;
}

// Keeps nothing of what the decoder writes but its fingerprint and SHA-256, refusing more than
// `max` bytes.
class FoldingStream : public TByteStream {
 public:
  // A write-only sink for the decoder: decoded content is folded into the manifest fingerprint and
  // hashed in the same pass, and is never stored.
  explicit FoldingStream(uint64_t max) : max_(max) {}
  size_t Read(void*, size_t) override { return 0; }
  size_t Write(const void* buffer, size_t count) override {
    // The limit is checked before a block is taken in, so a block that would cross `max_` throws
    // and none of it is folded or hashed. Run turns that exception into a problem for the item.
    if (sha_.size() + count > max_) {
      throw Error("decodes to more than " + std::to_string(max_) + " bytes");
    }
    fold_.Add(static_cast<const unsigned char*>(buffer), count);
    sha_.Update(buffer, count);
    return count;
  }
  std::string Fingerprint() const { return fold_.Result(); }
  trust::FileHash Hash() { return sha_.FinalHash(); }

 private:
  uint64_t max_;
  TFingerprintFold fold_;
  trust::Sha256 sha_;
};

// One file or delta to check, and what was found wrong with it.
struct Item {
  // A manifest path keeps the manifest's backslashes. A delta's name is built in PlanItems as
  // ".rivu-delta\<path>\<delta name>".
  std::string name;      // as the player names it (manifest path, or the delta's place)
  // A packed manifest line (Packed == 1) is served with ".zip" appended. Any other line, and every
  // delta, is served under its own name.
  std::string relative;  // below the tree, as served
  // Exactly one of entry and delta is set. Run checks a file when entry is set and a delta
  // otherwise.
  const tfile_descriptor* entry = nullptr;  // a manifest line
  const delta::DeltaEntry* delta = nullptr;
  // Null when the delta's path is not in manifest_.Entries. CheckDelta then warns that the delta
  // is unused and skips the size comparison.
  const tfile_descriptor* target = nullptr;  // a delta's file in the manifest, when listed
  // Null when there is no accepted signed metadata or it does not list this name. Every signed
  // comparison is then skipped.
  const trust::SignedFile* signedFile = nullptr;
  std::vector<std::string> problems;
  std::vector<std::string> warnings;
};

// Owns everything read from the tree for the length of Run. Items point into manifest_, index_ and
// metadata_, which are no longer changed once PlanItems has run.
class Checker {
 public:
  Checker(TreeReader& reader, const TreeCheckOptions& options, TreeCheckReport& report)
      : reader_(reader), options_(options), report_(report) {}

  void Run() {
    if (!ReadManifest()) return;
    ReadSignature();
    ReadDeltaIndex();
    PlanItems();
    // At least one worker is used even if the reader reports zero parallelism. An exception thrown
    // while checking one item becomes a problem of that item only, and the other items are still
    // checked.
    ParallelFor(items_.size(), std::max(1u, reader_.Parallel()), [this](unsigned, size_t i) {
      Item& item = items_[i];
      try {
        if (item.entry) {
          CheckFile(item);
        } else {
          CheckDelta(item);
        }
      } catch (const std::exception& e) {
        item.problems.push_back(e.what());
      }
    });
    // The results are gathered in items_ order: manifest entries, then launcher lines, then
    // deltas. The report's order therefore does not depend on how the threads were scheduled.
    for (const Item& item : items_) {
      for (const std::string& p : item.problems) report_.problems.push_back(item.name + ": " + p);
      for (const std::string& w : item.warnings) report_.warnings.push_back(item.name + ": " + w);
    }
  }

 private:
  // Writes straight to the report, so it is called only in the sequential steps before
  // ParallelFor.
  void Problem(const std::string& name, const std::string& what) {
    report_.problems.push_back(name + ": " + what);
  }

  // The manifest, loaded as the player loads it. False when nothing else can be checked.
  bool ReadManifest() {
    ReadResult got = reader_.Read(kManifestFile, kMaxPackedManifestBytes);
    if (!got.fd.Valid()) {
      Problem(kManifestFile, got.problem + " (" + reader_.Where(kManifestFile) + ")");
      return false;
    }
    packedManifest_ = ReadAll(got.fd.Get());
    // Loaded through the same manifest loader and launcher name a player uses, so a manifest
    // refused here is one a player would refuse too.
    if (!manifest_.LoadPacked(packedManifest_, kLauncherName)) {
      Problem(kManifestFile, "a player cannot load it: " + manifest_.LastError);
      return false;
    }
    report_.notes.push_back("version " + std::to_string(manifest_.LatestVersion));
    return true;
  }

  // A missing update.sig is only a note when no key is trusted, and a problem when a key is
  // trusted. Any other read failure is always a problem.
  void ReadSignature() {
    const char* name = trust::kSignedMetadataName;
    ReadResult got = reader_.Read(name, trust::kMaxSignedMetadataBytes);
    if (!got.fd.Valid()) {
      if (!got.missing) {
        Problem(name, got.problem);
      } else if (!options_.trusted.empty()) {
        Problem(name, "missing: a player that trusts a key refuses an unsigned tree");
      } else {
        report_.notes.push_back("not signed (no update.sig)");
      }
      return;
    }
    const std::string document = ReadAll(got.fd.Get());
    trust::SignedDocument split;
    std::string error;
    if (!trust::SplitSignedDocument(document, split, error)) {
      Problem(name, "malformed: " + error);
      return;
    }
    NoteSigners(split);
    trust::SignedMetadata metadata;
    // With no trusted key the body is still parsed without verification, so its expiry is reported
    // and the served and installed hashes it lists are still compared.
    if (options_.trusted.empty()) {
      report_.notes.push_back(
          "signatures not checked: no trusted key here (give --key PUBLIC_KEY_FILE)");
      if (!trust::ParseSignedMetadataBody(split.body, metadata, error)) {
        Problem(name, "malformed: " + error);
        return;
      }
    } else {
      // Verified as of a moment before the expiry, so that an expired signature is still
      // judged on everything else; the expiry is reported on its own below.
      trust::VerifiedMetadata verified =
          trust::VerifySignedMetadata(document, options_.trusted, trust::Seconds::min());
      if (!verified.check.ok()) {
        Problem(name, verified.check.reason);
        return;
      }
      metadata = std::move(verified.metadata);
    }
    const std::string expires = trust::FormatUtcTime(metadata.expires);
    report_.notes.push_back("signature expires " + expires);
    // An expired signature is a problem, but checking goes on and metadata_ is still set. For
    // example, with warnDays 7, an expiry 3 days after `now` gives a warning and an expiry 8 days
    // after gives nothing.
    if (metadata.expires <= options_.now) {
      Problem(name, "expired at " + expires + ": players refuse the tree until it is signed again");
    } else if (metadata.expires - options_.now <= std::chrono::days(options_.warnDays)) {
      report_.warnings.push_back(std::string(name) + ": expires at " + expires + ", within " +
                                 std::to_string(options_.warnDays) + " days; sign it again");
    }
    try {
      CheckSignedManifest(metadata, packedManifest_, manifest_);
    } catch (const std::exception& e) {
      // A player stops here; the files are then judged by the manifest alone, not against
      // hashes signed for another one.
      Problem(name, std::string("does not cover this update.crc.zip: ") + e.what());
      return;
    }
    metadata_ = std::move(metadata);
  }

  // Each signature is checked on its own against the body, separately from VerifySignedMetadata's
  // overall verdict. For example: "signed by 2 keys: A (verified) B (not trusted here)". When no
  // key is trusted, no key gets a mark.
  void NoteSigners(const trust::SignedDocument& split) {
    std::string line = split.signatures.size() == 1
                           ? "signed by 1 key:"
                           : "signed by " + std::to_string(split.signatures.size()) + " keys:";
    for (const trust::SignatureLine& signature : split.signatures) {
      line += " " + signature.keyId;
      const auto key =
          std::find_if(options_.trusted.begin(), options_.trusted.end(),
                       [&](const trust::PublicKey& k) { return k.Id() == signature.keyId; });
      if (key == options_.trusted.end()) {
        if (!options_.trusted.empty()) line += " (not trusted here)";
      } else if (!key->Verify(split.body, signature.signature)) {
        line += " (does not verify)";
      } else {
        line += " (verified)";
      }
    }
    report_.notes.push_back(line);
  }

  // A missing index is fine unless the signed metadata lists one. When its hash differs from the
  // signed hash, the index is still parsed, so its deltas are checked anyway.
  void ReadDeltaIndex() {
    const char* name = delta::kDeltaIndexName;
    ReadResult got = reader_.Read(name, delta::kMaxDeltaIndexSize);
    const trust::SignedFile* signedIndex = metadata_ ? metadata_->Find(name) : nullptr;
    if (!got.fd.Valid()) {
      if (!got.missing || signedIndex) Problem(name, got.problem);
      return;
    }
    const std::string text = ReadAll(got.fd.Get());
    if (signedIndex) {
      const trust::FileHash hash{trust::Sha256Of(text), text.size()};
      if (hash != signedIndex->served) {
        Problem(name, "is not the signed one (" + HashText(hash) + "; signed " +
                          HashText(signedIndex->served) + ")");
      }
    }
    std::string error;
    index_ = delta::DeltaIndex::Parse(text, &error);
    if (!index_) Problem(name, "a player cannot read it: " + error);
  }

  // Pointers are taken into manifest_.Entries, LauncherLines and index_. Those stay valid because
  // none of them is changed after this point.
  void PlanItems() {
    std::vector<const tfile_descriptor*> lines;
    for (const auto& [key, entry] : manifest_.Entries) lines.push_back(&entry);
    for (const tfile_descriptor& line : manifest_.LauncherLines) lines.push_back(&line);
    for (const tfile_descriptor* line : lines) {
      Item item;
      item.name = Narrow(line->Path);
      item.relative = item.name + (line->Packed == 1 ? ".zip" : "");
      item.entry = line;
      item.signedFile = metadata_ ? metadata_->Find(item.name) : nullptr;
      items_.push_back(std::move(item));
    }
    // Counts the manifest lines only, because the deltas are appended after this.
    report_.files = items_.size();
    if (!index_) return;
    for (const auto& [key, entry] : index_->entries()) {
      Item item;
      // The manifest key and the delta's name are joined with backslashes, the same separator the
      // manifest paths use.
      item.name = Narrow(u".rivu-delta\\" + key.first + u"\\" + Widen(entry.name));
      item.relative = item.name;
      item.delta = &entry;
      const auto target = manifest_.Entries.find(key.first);
      if (target != manifest_.Entries.end()) item.target = &target->second;
      item.signedFile = metadata_ ? metadata_->Find(item.name) : nullptr;
      items_.push_back(std::move(item));
      ++report_.deltas;
    }
  }

  // The served copy: there, of its signed size and SHA-256, and decoding to the manifest's
  // fingerprint (and the signed SHA-256 of the installed file).
  void CheckFile(Item& item) {
    const tfile_descriptor& entry = *item.entry;
    const trust::SignedFile* signedFile = item.signedFile;
    // Quick mode compares sizes only. A signed served size is checked first. The manifest's Size
    // is compared only for unpacked lines, because a packed file's served size is its compressed
    // size.
    if (options_.quick) {
      ReadResult got;
      const std::optional<uint64_t> size = reader_.Size(item.relative, got);
      if (!size) {
        item.problems.push_back(Quoted(item.relative) + " " + got.problem);
      } else if (signedFile && *size != signedFile->served.size) {
        item.problems.push_back(Quoted(item.relative) + " is " + std::to_string(*size) +
                                " bytes, signed " + std::to_string(signedFile->served.size));
      } else if (entry.Packed != 1 && *size != entry.Size) {
        item.problems.push_back("is " + std::to_string(*size) + " bytes, the manifest says " +
                                std::to_string(entry.Size));
      }
      return;
    }
    // An unsigned file may be up to twice the largest game file. Any file over the cap is refused
    // by the reader before it is read.
    const uint64_t cap = signedFile ? signedFile->served.size : kMaxGameFileBytes * 2;
    ReadResult got = reader_.Read(item.relative, cap);
    if (!got.fd.Valid()) {
      item.problems.push_back(Quoted(item.relative) + " " + got.problem);
      return;
    }
    if (signedFile) {
      const trust::FileHash served = HashDescriptor(got.fd.Get());
      if (served != signedFile->served) {
        item.problems.push_back(Quoted(item.relative) + " is not the signed copy (" +
                                HashText(served) + "; signed " + HashText(signedFile->served) +
                                ")");
      }
    }
    // Applies the same ceiling a manifest can describe to the decoded content of both packed and
    // plain files.
    FoldingStream content(kMaxGameFileBytes);
    if (entry.Packed == 1) {
      TDescriptorStream packed(got.fd.Get(), item.relative);
      try {
        DecodeLzmaStream(packed, content);
      } catch (const std::exception& e) {
        item.problems.push_back(Quoted(item.relative) + " does not decode: " + e.what());
        return;
      }
    } else {
      TDescriptorStream plain(got.fd.Get(), item.relative);
      char block[1 << 16];
      // A plain file goes through the same fold. Write throws past kMaxGameFileBytes, and Run
      // records that as a problem.
      for (size_t n; (n = plain.Read(block, sizeof block)) > 0;) content.Write(block, n);
    }
    const std::string fingerprint = content.Fingerprint();
    const trust::FileHash installed = content.Hash();
    if (fingerprint != entry.Fingerprint) {
      item.problems.push_back(Quoted(item.relative) + " decodes to fingerprint " + fingerprint +
                              " (" + std::to_string(installed.size) +
                              " bytes), the manifest lists " + entry.Fingerprint);
    }
    if (signedFile && installed != signedFile->installed) {
      item.problems.push_back(Quoted(item.relative) + " decodes to " + HashText(installed) +
                              ", signed " + HashText(signedFile->installed));
    }
  }

  // A delta: there, of the size the index gives (and its signed SHA-256), for the content the
  // manifest lists now, with a header a player accepts.
  void CheckDelta(Item& item) {
    const delta::DeltaEntry& entry = *item.delta;
    // Only a warning: the delta is still checked, because it is still served.
    if (!item.target || item.target->Fingerprint != entry.newFingerprint) {
      item.warnings.push_back("makes a content the manifest no longer lists; players never use it");
    }
    // A missing signature for a delta counts only when there is accepted signed metadata.
    if (metadata_ && !item.signedFile) {
      item.problems.push_back("not signed: players that check signatures never use it");
    }
    ReadResult got;
    if (options_.quick) {
      const std::optional<uint64_t> size = reader_.Size(item.relative, got);
      if (!size) {
        item.problems.push_back(got.problem);
      } else if (*size != entry.size) {
        item.problems.push_back("is " + std::to_string(*size) + " bytes, not the " +
                                std::to_string(entry.size) + " bytes the index says");
      }
      return;
    }
    // The index's size is the cap, so a larger file is refused by the reader. A smaller file is
    // caught by the size check below.
    got = reader_.Read(item.relative, entry.size);
    if (!got.fd.Valid()) {
      item.problems.push_back(got.missing ? got.problem
                                          : "cannot be had in the " + std::to_string(entry.size) +
                                                " bytes the index says: " + got.problem);
      return;
    }
    const trust::FileHash hash = HashDescriptor(got.fd.Get());
    if (hash.size != entry.size) {
      item.problems.push_back("is " + std::to_string(hash.size) + " bytes, not the " +
                              std::to_string(entry.size) + " bytes the index says");
      return;
    }
    if (item.signedFile && hash != item.signedFile->served) {
      item.problems.push_back("is not the signed delta (" + HashText(hash) + "; signed " +
                              HashText(item.signedFile->served) + ")");
    }
    std::string head(delta::kDeltaHeaderSize, '\0');
    const ssize_t n = ReadAt(got.fd.Get(), head.data(), head.size(), 0);
    // A short read shrinks the header string, so the header parsers see only the bytes that exist.
    // A failed read leaves it empty.
    head.resize(n > 0 ? static_cast<size_t>(n) : 0);
    uint64_t newSize = 0;
    // A full delta header also has its declared sizes checked against the file. If it is not a
    // delta header, the file may be a copy header, which gives only the new size.
    if (const std::optional<delta::DeltaHeader> header = delta::ParseDeltaHeader(head)) {
      const delta::DeclaredSizes sizes =
          delta::CheckDeclaredSizes(got.fd.Get(), hash.size, *header);
      if (sizes.verdict != delta::DeclaredSizes::kFit) {
        item.problems.push_back("damaged: " + sizes.message);
        return;
      }
      newSize = header->newSize;
    } else if (const std::optional<delta::CopyHeader> copy = delta::ParseCopyHeader(head)) {
      newSize = copy->newSize;
    } else {
      item.problems.push_back("is no delta (its header is damaged)");
      return;
    }
    // The result size is compared only when the delta builds the content the manifest lists now.
    if (item.target && item.target->Fingerprint == entry.newFingerprint &&
        newSize != item.target->Size) {
      item.problems.push_back("makes " + std::to_string(newSize) + " bytes, the manifest lists " +
                              std::to_string(item.target->Size));
    }
  }

  static constexpr char kManifestFile[] = "update.crc.zip";

  TreeReader& reader_;
  const TreeCheckOptions& options_;
  TreeCheckReport& report_;
  std::string packedManifest_;
  Tmetafile manifest_;
  // Set only when update.sig was parsed or verified and it covers this exact packed manifest.
  std::optional<trust::SignedMetadata> metadata_;
  std::optional<delta::DeltaIndex> index_;
  std::vector<Item> items_;
};

}  // namespace

// The report is built entirely within this call. Problems never stop it; they are only recorded.
TreeCheckReport CheckTree(TreeReader& reader, const TreeCheckOptions& options) {
  TreeCheckReport report;
  Checker(reader, options, report).Run();
  return report;
}

}  // namespace rivu::patch
