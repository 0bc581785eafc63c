/*
 * Keeps, per game file, the fingerprints of its recent contents and a plain copy of each older one
 * in a history folder, and makes deltas from those old contents to a changed file's new one. The
 * calls run in this order: Prepare reads the recent list and the published index, and MakeDeltas
 * (from several threads, guarded by mutex_) or Adopt then handles each changed file. Stage next
 * writes the new list and index, and SwitchDeltas, SwitchIndex and Finish move everything into
 * place and prune. Until the switch, every delta, history copy and staged file lives under a
 * temporary name that Discard removes. With keep_ 0 nothing is made, and the switch removes the
 * index, the deltas and the history.
 */
#include "delta_publisher.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>

#include "codec/lzma_file.h"
#include "delta/delta_create.h"
#include "manifest/fingerprint.h"
#include "platform/error.h"
#include "platform/native_path.h"
#include "platform/remove_on_exit.h"
#include "platform/whole_file.h"
#include "published_tree.h"

namespace rivu::patch {

namespace fs = std::filesystem;

namespace {

// The recent list is read only up to 256 MiB.
constexpr uint64_t kMaxRecentBytes = 256u << 20;

// A delta's file name ends in ".zst" in the zstd form (`zstd -d --patch-from=OLD` decodes it)
// and in ".rdc" in the copy form, which files above 1 GiB get.
std::string DeltaExtension(const std::string& base, uint64_t newSize,
                           const delta::DeltaCreateOptions& options) {
  std::error_code ec;
  // When the base's size cannot be read, FormFor is given 0 as the old size.
  const uint64_t oldSize = fs::file_size(base, ec);
  return delta::FormFor(ec ? 0 : oldSize, newSize, options) == delta::DeltaForm::kCopies ? ".rdc"
                                                                                         : ".zst";
}
constexpr char kRecentFirstLine[] = "rivu-delta-history 1";

// The history's list of recent contents: a first line, then PATH|FP|FP... per file, the
// newest content first.
std::map<WideString, std::vector<std::string>> ParseRecent(const std::string& text,
                                                           const std::string& file) {
  const auto malformed = [&file] {
    return Error("the delta history \"" + file + "\" is malformed; move the folder " +
                 fs::path(file).parent_path().string() + " away to start it afresh");
  };
  std::map<WideString, std::vector<std::string>> recent;
  size_t at = 0;
  bool first = true;
  while (at < text.size()) {
    // A last line without '\n' makes find return npos, and min turns that into the end of the
    // text.
    const size_t end = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    // std::exchange returns true only for the first line and clears the flag for all later ones.
    if (std::exchange(first, false)) {
      if (line != kRecentFirstLine) throw malformed();
      continue;
    }
    std::vector<std::string> fields;
    for (size_t start = 0;;) {
      const size_t bar = line.find('|', start);
      // "a/b|F1|F2" splits into "a/b", "F1" and "F2"; "a/b" alone, or an empty line, gives one
      // field and is refused below.
      fields.push_back(line.substr(start, bar == std::string::npos ? bar : bar - start));
      if (bar == std::string::npos) break;
      start = bar + 1;
    }
    if (fields.size() < 2 || fields[0].empty()) throw malformed();
    for (size_t i = 1; i < fields.size(); ++i) {
      if (!delta::IsValidFingerprint(fields[i])) throw malformed();
    }
    // When a path appears twice, the later line replaces the earlier one.
    recent[Widen(fields[0])].assign(fields.begin() + 1, fields.end());
  }
  // An empty text has no first line and is refused as well.
  if (first) throw malformed();
  return recent;
}

std::string FormatRecent(const std::map<WideString, std::vector<std::string>>& recent) {
  std::string text = std::string(kRecentFirstLine) + "\n";
  for (const auto& [path, fingerprints] : recent) {
    // Paths without fingerprints are left out, so every line written has at least the two fields
    // ParseRecent requires.
    if (fingerprints.empty()) continue;
    text += Narrow(path);
    for (const std::string& fp : fingerprints) text += "|" + fp;
    text += "\n";
  }
  return text;
}

// Removes every regular file below `dir` that `keep` does not name, then the emptied folders.
void RemoveUnlisted(const std::string& dir, const std::set<std::string>& keep) {
  std::error_code ec;
  std::vector<fs::path> files, folders;
  // A failing step ends the walk; the removal is best effort and reports nothing.
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_directory(ec)) {
      folders.push_back(it->path());
    } else if (!keep.count(it->path().string())) {
      files.push_back(it->path());
    }
  }
  for (const fs::path& p : files) fs::remove(p, ec);
  // In reverse lexical order a path comes before its parent ("a/b" before "a"), so inner folders
  // are emptied first.
  std::sort(folders.rbegin(), folders.rend());  // the deepest first
  for (const fs::path& p : folders) {
    if (fs::is_empty(p, ec)) fs::remove(p, ec);
  }
}

}  // namespace

DeltaPublisher::DeltaPublisher(const std::string& historyDir, const std::string& liveDir,
                               unsigned keep, MadeFolders& folders)
    : liveDir_(liveDir),
      historyDir_(historyDir),
      deltaDir_(liveDir + "/" + delta::kDeltaFolder),
      newDeltaDir_(deltaDir_),
      keep_(keep),
      folders_(folders),
      stagedIndex_(liveDir + "/" + delta::kDeltaIndexName),
      stagedRecent_(historyDir + "/" + kRecentName) {}

std::string DeltaPublisher::HistoryFile(const WideString& path,
                                        const std::string& fingerprint) const {
  return historyDir_ + "/" + ToNativePath(path) + "/" + fingerprint;
}

std::string DeltaPublisher::DeltaFile(const WideString& path, const std::string& name) const {
  return deltaDir_ + "/" + ToNativePath(path) + "/" + name;
}

void DeltaPublisher::ChooseForm(delta::DeltaForm form) {
  form_ = form;
}

void DeltaPublisher::WriteDeltasInto(const std::string& folder) {
  // With deltas written elsewhere, the history is marked shared and Prepare leaves its temporaries
  // alone.
  newDeltaDir_ = folder;
  sharedHistory_ = true;
}

void DeltaPublisher::Prepare(const ManifestEntries& published) {
  if (keep_ == 0) return;
  std::error_code ec;
  if (!sharedHistory_) RemoveLeftoverTemporaries(historyDir_);
  const std::string recentFile = historyDir_ + "/" + kRecentName;
  if (const std::optional<std::string> text = ReadWholeFile(recentFile, kMaxRecentBytes)) {
    recent_ = ParseRecent(*text, recentFile);
  }
  // A tree published before deltas were on: each file's history starts with what is online.
  for (const auto& [path, d] : published) {
    std::vector<std::string>& list = recent_[path];
    if (list.empty() || list.front() != d.Fingerprint) {
      list.erase(std::remove(list.begin(), list.end(), d.Fingerprint), list.end());
      list.insert(list.begin(), d.Fingerprint);
    }
  }
  const std::string indexFile = liveDir_ + "/" + delta::kDeltaIndexName;
  if (fs::exists(indexFile, ec)) {
    // An index that cannot be read is rebuilt from this build's deltas alone.
    if (std::optional<delta::DeltaIndex> index = delta::LoadDeltaIndex(indexFile)) {
      index_ = std::move(*index);
    }
  }
}

// The newest content of a file is online as PATH.zip (or PATH); a delta from it needs it
// plain, in the history, before the build replaces it.
bool DeltaPublisher::EnsurePublishedContentInHistory(const tfile_descriptor& published) {
  const std::string target = HistoryFile(published.Path, published.Fingerprint);
  std::error_code ec;
  if (fs::is_regular_file(target, ec)) return true;
  const std::string online =
      liveDir_ + "/" + ToNativePath(published.Path) + (published.Packed == 1 ? ".zip" : "");
  if (!fs::is_regular_file(online, ec)) return false;
  folders_.MakeFolderOf(target);
  const std::string temporary = TemporaryNameBeside(target, "old");
  RemoveOnExit removeTemporary(temporary);
  if (published.Packed == 1) {
    try {
      DecodeLzmaFile(online, temporary);
    } catch (const std::exception&) {
      return false;  // a damaged copy online: no delta from it
    }
  } else {
    fs::copy_file(online, temporary, fs::copy_options::overwrite_existing, ec);
    if (ec) return false;
  }
  // Only a copy whose fingerprint matches the manifest can serve as a delta base.
  if (ComputeNativeFileFingerprint(temporary) != published.Fingerprint) return false;
  {
    // Listed before it is placed, so that a failed build leaves the history as it was.
    std::lock_guard<std::mutex> lock(mutex_);
    addedToHistory_.push_back(target);
  }
  RenameIntoPlace(temporary, target);
  return true;
}

void DeltaPublisher::MakeDeltas(const tfile_descriptor& published, const tfile_descriptor& entry,
                                const std::string& nativePath, uint64_t zipSize) {
  if (keep_ == 0) return;
  std::vector<std::string> sources;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = recent_.find(published.Path);
    if (it != recent_.end()) sources = it->second;
  }
  if (sources.size() > keep_) sources.resize(keep_);
  // Only the newest content may lack its history copy, since it is online; if it cannot be placed
  // there, no delta is made from it.
  if (!sources.empty() && sources.front() == published.Fingerprint) {
    if (!EnsurePublishedContentInHistory(published)) sources.erase(sources.begin());
  }
  delta::DeltaCreateOptions options;
  options.form = form_;
  // A zipSize of 1000 allows deltas up to 800 bytes; only a zipSize of 0 gives 0, and then nothing
  // is made.
  options.maxDeltaSize = zipSize - zipSize / 5;  // at least 20 % smaller than the PATH.zip
  if (options.maxDeltaSize == 0) return;
  for (const std::string& oldFingerprint : sources) {
    // The file's new content is not taken as its own base.
    if (oldFingerprint == entry.Fingerprint) continue;
    const std::string base = HistoryFile(entry.Path, oldFingerprint);
    std::error_code ec;
    if (!fs::is_regular_file(base, ec)) continue;
    Pending p;
    p.path = entry.Path;
    p.oldFingerprint = oldFingerprint;
    p.entry.name = oldFingerprint + DeltaExtension(base, entry.Size, options);
    p.entry.newFingerprint = entry.Fingerprint;
    p.finalPath = newDeltaDir_ + "/" + ToNativePath(entry.Path) + "/" + p.entry.name;
    folders_.MakeFolderOf(p.finalPath);
    p.temporaryPath = TemporaryNameBeside(p.finalPath, "new");
    const delta::DeltaCreateResult made =
        delta::CreateDelta(base, nativePath, p.temporaryPath, options);
    // Failed stops the build, while any other status other than Created simply skips this base.
    if (made.status == delta::DeltaCreateStatus::Failed) {
      throw Error("cannot make the delta of \"" + nativePath + "\" from " + oldFingerprint + ": " +
                  made.message);
    }
    if (made.status != delta::DeltaCreateStatus::Created) continue;
    SyncFile(p.temporaryPath);
    p.entry.size = made.deltaSize;
    // Only the push is locked, so CreateDelta runs in parallel across threads.
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.push_back(std::move(p));
  }
}

void DeltaPublisher::Adopt(const MadeDelta& made,
                           const std::function<void(const std::string&)>& place) {
  if (keep_ == 0) return;
  Pending p;
  p.path = made.path;
  p.oldFingerprint = made.oldFingerprint;
  p.entry = made.entry;
  p.finalPath = DeltaFile(made.path, made.entry.name);
  folders_.MakeFolderOf(p.finalPath);
  p.temporaryPath = TemporaryNameBeside(p.finalPath, "new");
  {
    // Listed before it is written, so that a failed build removes it.
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.push_back(p);
  }
  place(p.temporaryPath);
}

std::vector<MadeDelta> DeltaPublisher::Made() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<MadeDelta> made;
  for (const Pending& p : pending_)
    made.push_back(MadeDelta{p.path, p.oldFingerprint, p.entry, {}});
  return made;
}

const delta::DeltaIndex* DeltaPublisher::Stage(const ManifestEntries& entries) {
  if (keep_ == 0) return nullptr;
  // The new history: a changed file's new content goes in front, the list keeps K.
  for (const auto& [path, d] : entries) {
    std::vector<std::string> list =
        recent_.count(path) ? recent_[path] : std::vector<std::string>{};
    list.erase(std::remove(list.begin(), list.end(), d.Fingerprint), list.end());
    list.insert(list.begin(), d.Fingerprint);
    // With keep_ 3, the list [B, A, Z] and a new content C becomes [C, B, A].
    if (list.size() > keep_) list.resize(keep_);
    newRecent_[path] = std::move(list);
  }

  // The index: this build's deltas, and the earlier ones that still make a file's current
  // content from one of its recent contents.
  for (const auto& [key, entry] : index_.entries()) {
    const auto d = entries.find(key.first);
    const auto list = newRecent_.find(key.first);
    std::error_code ec;
    // An earlier delta stays only if its file is still in the manifest, it still builds the
    // current content, its base is among the older recent contents (begin() + 1 skips the newest),
    // and its file exists. Every manifest path got a newRecent_ entry above, so `list` is found
    // whenever `d` is.
    if (d != entries.end() && d->second.Fingerprint == entry.newFingerprint &&
        std::find(list->second.begin() + 1, list->second.end(), key.second) != list->second.end() &&
        fs::is_regular_file(DeltaFile(key.first, entry.name), ec)) {
      newIndex_.Add(key.first, key.second, entry);
    }
  }
  for (const Pending& p : pending_) {
    // A delta that the index refuses stops the build before anything is switched.
    if (!newIndex_.Add(p.path, p.oldFingerprint, p.entry)) {
      throw Error("the delta index cannot carry the path \"" + Narrow(p.path) + "\"");
    }
  }
  stagedIndex_.Write(newIndex_.Format());
  folders_.Make(historyDir_, stagedRecent_.finalPath());
  stagedRecent_.Write(FormatRecent(newRecent_));
  return &newIndex_;
}

std::string DeltaPublisher::StagedPathOf(const std::string& finalPath) const {
  for (const Pending& p : pending_) {
    // After SwitchDeltas the temporary path is cleared, and the final path is returned.
    if (p.finalPath == finalPath && !p.temporaryPath.empty()) return p.temporaryPath;
  }
  return finalPath;
}

void DeltaPublisher::SwitchDeltas() {
  for (Pending& p : pending_) {
    RenameIntoPlace(p.temporaryPath, p.finalPath);
    // Cleared so that Discard never unlinks a delta that is already in place.
    p.temporaryPath.clear();
  }
}

void DeltaPublisher::SwitchIndex() {
  if (keep_ == 0) {
    std::error_code ec;
    fs::remove(liveDir_ + "/" + delta::kDeltaIndexName, ec);
    return;
  }
  stagedIndex_.Switch();
}

std::string DeltaPublisher::Finish() {
  // Runs after the switch, so a failure is returned as text instead of being thrown.
  try {
    if (keep_ == 0) {
      RemoveEverything();
    } else {
      stagedRecent_.Switch();
      Prune();
    }
  } catch (const std::exception& e) {
    return std::string("the delta history was not brought up to date: ") + e.what();
  }
  return {};
}

void DeltaPublisher::Prune() {
  // The history keeps the recent contents but the newest, which PATH.zip holds.
  std::set<std::string> history = {historyDir_ + "/" + kRecentName};
  for (const auto& [path, list] : newRecent_) {
    for (size_t i = 1; i < list.size(); ++i) history.insert(HistoryFile(path, list[i]));
  }
  RemoveUnlisted(historyDir_, history);
  std::set<std::string> deltas;
  for (const auto& [key, entry] : newIndex_.entries()) {
    deltas.insert(DeltaFile(key.first, entry.name));
  }
  // Deltas that the new index does not name are removed.
  RemoveUnlisted(deltaDir_, deltas);
}

void DeltaPublisher::RemoveEverything() {
  std::error_code ec;
  fs::remove(liveDir_ + "/" + delta::kDeltaIndexName, ec);
  fs::remove_all(deltaDir_, ec);
  fs::remove_all(historyDir_, ec);
}

void DeltaPublisher::Discard() {
  for (Pending& p : pending_) {
    // Only temporaries are unlinked; deltas already switched have an empty path.
    if (!p.temporaryPath.empty()) ::unlink(p.temporaryPath.c_str());
    p.temporaryPath.clear();
  }
  // The history copies placed during this build are removed, which leaves the history as it was.
  for (const std::string& added : addedToHistory_) ::unlink(added.c_str());
  addedToHistory_.clear();
  stagedIndex_.Discard();
  stagedRecent_.Discard();
}

}  // namespace rivu::patch
