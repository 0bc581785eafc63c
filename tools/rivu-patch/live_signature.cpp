/*
 * Reads update.sig documents without checking their signatures and puts what they say to two uses.
 * One is finishing a switch that a stopped build left half done, by renaming its staged update.sig
 * over the live one. The other is refusing to sign with keys of which none signed the live tree.
 * ReadSignedDocument is the shared reader: it turns every failure to read or parse into an empty
 * optional, so callers treat an unreadable document as one that is absent.
 */
#include "live_signature.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/error.h"
#include "platform/whole_file.h"
#include "published_tree.h"
#include "trust/sha256.h"
#include "trust/signed_metadata.h"
#include "trust/utc_time.h"

namespace rivu::patch {

namespace fs = std::filesystem;

namespace {

// The document at `path` split and its body read, or nothing when there is none or it is not
// one.
struct ReadDocument {
  std::string text;
  trust::SignedDocument split;
  trust::SignedMetadata metadata;
};

// Reads at most kMaxSignedMetadataBytes; a rivu::Error from the read, a missing file and a parse
// failure all yield nothing, and the parse error text is dropped.
std::optional<ReadDocument> ReadSignedDocument(const std::string& path) {
  ReadDocument document;
  std::optional<std::string> text;
  try {
    text = ReadWholeFile(path, trust::kMaxSignedMetadataBytes);
  } catch (const Error&) {
    return std::nullopt;
  }
  if (!text) return std::nullopt;
  document.text = std::move(*text);
  std::string error;
  if (!trust::ParseSignedDocumentUnverified(document.text, document.split, document.metadata,
                                            error)) {
    return std::nullopt;
  }
  return document;
}

// Joins ids with ", " for messages; no ids give "".
std::string Joined(const std::vector<std::string>& ids) {
  std::string text;
  for (const std::string& id : ids) text += (text.empty() ? "" : ", ") + id;
  return text;
}

}  // namespace

std::string FinishInterruptedSwitch(const std::string& liveDir, const std::string& serverRoot,
                                    bool signing) {
  const std::string manifest = liveDir + "/" + kManifestName;
  const std::string signature = liveDir + "/" + trust::kSignedMetadataName;
  std::error_code ec;
  // Either file missing means there is no switch to finish.
  if (!fs::is_regular_file(manifest, ec) || !fs::is_regular_file(signature, ec)) return {};
  const std::optional<ReadDocument> live = ReadSignedDocument(signature);
  if (!live) return {};
  const trust::FileHash manifestHash = trust::HashFile(manifest);
  // The hash the live update.sig names matches the manifest lying there now, so the switch
  // completed and nothing is done.
  if (live->metadata.manifest == manifestHash) return {};

  // The stopped build wrote its update.sig in full beside its place before the switch began.
  const std::string staged = "." + std::string(trust::kSignedMetadataName) + kTemporaryMarker;
  // An error while listing the folder ends the search quietly and falls through to the refusal
  // below.
  for (fs::directory_iterator it(liveDir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->path().filename().string().starts_with(staged) || !it->is_regular_file(ec)) continue;
    const std::optional<ReadDocument> next = ReadSignedDocument(it->path().string());
    // A staged signature is taken only when it names this exact manifest and has not expired; the
    // first such one the iteration meets wins, in whatever order the directory lists entries.
    if (next && next->metadata.manifest == manifestHash &&
        next->metadata.expires > trust::NowUtc()) {
      RenameIntoPlace(it->path().string(), signature);
      return "\"" + signature + "\" did not cover \"" + manifest +
             "\": a build stopped between putting the two in place; its switch is finished now "
             "(the update.sig it had made is in place, for version " +
             std::to_string(next->metadata.version) + ")";
    }
  }
  const std::string what = "\"" + signature + "\" does not cover \"" + manifest +
                           "\" (a build stopped between putting the two in place, or the manifest "
                           "was replaced), so every launcher that checks signatures refuses the "
                           "tree";
  // A signing run writes update.sig anew anyway, so it gets a note where any other command gets an
  // error.
  if (signing) return what + "; it is signed anew as it is";
  throw Error(what + "; sign the tree as it is first: rivu-patch sign SECRET_KEY_FILE... " +
              serverRoot);
}

std::vector<std::string> LiveSigners(const std::string& liveDir) {
  const std::optional<ReadDocument> live =
      ReadSignedDocument(liveDir + "/" + trust::kSignedMetadataName);
  std::vector<std::string> ids;
  if (live) {
    for (const trust::SignatureLine& line : live->split.signatures) ids.push_back(line.keyId);
  }
  return ids;
}

std::string CheckSignersKept(const std::string& liveDir, const std::vector<trust::SecretKey>& keys,
                             bool dropKeys) {
  const std::vector<std::string> signers = LiveSigners(liveDir);
  // An unsigned or unreadable live tree has no signers to keep, so any keys may sign.
  if (signers.empty()) return {};
  std::vector<std::string> given;
  for (const trust::SecretKey& key : keys) given.push_back(key.Public().Id());
  for (const std::string& signer : signers) {
    // One given key among the live signers is enough to pass.
    if (std::find(given.begin(), given.end(), signer) != given.end()) return {};
  }
  if (!dropKeys) {
    throw Error("the published tree is signed by " + Joined(signers) + ", and " + Joined(given) +
                " would sign it alone: launchers that trust only the keys of the tree would "
                "refuse every update from then on. Sign with one of them as well, or give "
                "--drop-keys to drop " +
                Joined(signers) + " on purpose; nothing was changed");
  }
  // Reached only with dropKeys and no overlap, so every live signer is named as dropped.
  return "the keys " + Joined(signers) + " that signed the published tree no longer sign it " +
         "(--drop-keys)";
}

}  // namespace rivu::patch
