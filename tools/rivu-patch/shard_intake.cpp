/*
 * Merges a sharded build. The constructor reads every shard-I.record in the shard folder, checks
 * that the records agree on shard count, version, tree listing and K, and indexes their copies,
 * deltas and reads by game path. The split by size is recomputed from the current files, so each
 * path maps to the shard whose share it is. TakeCopy and TakeDeltas then bring each staged product
 * to a temporary path through Place, which links or copies it and hashes it again. Finish removes
 * the shard folder once the merge has switched. The indexes point into records_, which is not
 * changed after the constructor.
 */
#include "shard_intake.h"

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <system_error>

#include "listing_change.h"
#include "platform/error.h"
#include "platform/native_path.h"
#include "platform/whole_file.h"
#include "shard_split.h"

namespace rivu::patch {

namespace fs = std::filesystem;

namespace {

// Upper bound on the bytes read from one record file.
constexpr uint64_t kMaxRecordBytes = 1u << 30;

// The index in a record's file name shard-I.record, or nothing for another name.
std::optional<unsigned> RecordIndex(const std::string& name) {
  // The length test demands at least one character between "shard-" and ".record".
  const std::string head = "shard-", tail = ".record";
  if (name.size() <= head.size() + tail.size() || name.rfind(head, 0) != 0 ||
      name.compare(name.size() - tail.size(), tail.size(), tail) != 0) {
    return std::nullopt;
  }
  const std::string digits = name.substr(head.size(), name.size() - head.size() - tail.size());
  // At most five digits keeps stoul well inside unsigned; "shard-007.record" gives 7.
  if (digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  return static_cast<unsigned>(std::stoul(digits));
}

}  // namespace

ShardIntake::ShardIntake(const std::string& serverRoot, uint32_t version, unsigned deltas,
                         const std::vector<GameFile>& files)
    : serverRoot_(serverRoot) {
  const std::string folder = ShardFolder(serverRoot);
  std::map<unsigned, ShardRecord> found;
  std::error_code ec;
  // Files with other names are skipped. An error reading the folder ends the loop, which can leave
  // `found` empty and lead to the error below.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::optional<unsigned> index = RecordIndex(it->path().filename().string());
    if (!index) continue;
    const std::optional<std::string> text = ReadWholeFile(it->path().string(), kMaxRecordBytes);
    std::optional<ShardRecord> record = text ? ParseShardRecord(*text) : std::nullopt;
    // A record whose own index disagrees with its file name is refused just like one that is
    // malformed.
    if (!record || record->index != *index) {
      throw Error("shard " + std::to_string(*index) + ": its record \"" + it->path().string() +
                  "\" is incomplete or malformed; make shard " + std::to_string(*index) + " again");
    }
    found.emplace(*index, std::move(*record));
  }
  if (found.empty()) {
    throw Error("no shard has finished: no record in \"" + folder +
                "\" (run rivu-patch build --shard I/N first)");
  }
  // The count comes from the lowest index found, and every other record must match it.
  count_ = found.begin()->second.count;
  for (const auto& [index, record] : found) {
    if (record.count != count_) {
      throw Error("shard " + std::to_string(index) + "/" + std::to_string(record.count) +
                  " belongs to a build of " + std::to_string(record.count) + " shards, shard " +
                  Shard(found.begin()->first) + " to one of " + std::to_string(count_) +
                  "; remove the records left from an earlier build (\"" +
                  ShardRecordPath(serverRoot, index) +
                  "\" or the others) and make the shards "
                  "of one build again");
    }
  }
  const std::string listing = ListingFingerprint(files);
  // The checks run index by index from 0, so the lowest shard that is missing or does not fit is
  // the one named. For example, a count of 4 with records 0, 1 and 3 reports shard 2/4.
  for (unsigned index = 0; index < count_; ++index) {
    const auto it = found.find(index);
    if (it == found.end()) {
      throw Error("shard " + Shard(index) + " did not finish: its record \"" +
                  ShardRecordPath(serverRoot, index) + "\" is missing");
    }
    const ShardRecord& record = it->second;
    if (record.version != version) {
      throw Error("shard " + Shard(index) + " was made for version " +
                  std::to_string(record.version) + ", not " + std::to_string(version) +
                  "; make it again for this version");
    }
    // Each record carries the listing fingerprint of the whole tree, computed the same way as
    // ShardOutput computes it.
    if (record.listing != listing) throw Error(OtherTree(found, files, index));
    if (record.deltas != deltas) {
      throw Error("shard " + Shard(index) + " was made with --deltas " +
                  std::to_string(record.deltas) + ", the merge asks for " + std::to_string(deltas));
    }
  }
  records_.reserve(count_);
  // The map runs in ascending index, and with the checks above, records_[i] holds shard i.
  // Pointers into records_ are taken only after it is filled.
  for (auto& [index, record] : found) records_.push_back(std::move(record));
  std::vector<uint64_t> sizes;
  for (const GameFile& file : files) sizes.push_back(file.size);
  // This is the same SplitBySize over sizes in scan order that each ShardOutput used, so with an
  // equal listing every path maps to the shard that made it.
  const std::vector<unsigned> split = SplitBySize(sizes, count_);
  for (size_t i = 0; i < files.size(); ++i) shardOf_[files[i].path] = split[i];
  for (const ShardRecord& record : records_) {
    for (const MadeCopy& copy : record.copies) {
      // For the same path, a later record replaces the entry of an earlier one.
      copies_[copy.entry.Path] = {record.index, &copy};
    }
    for (const MadeDelta& made : record.made) {
      // The multimap keeps every delta made for a path.
      deltas_.emplace(made.path, std::make_pair(record.index, &made));
    }
    for (const ReadGameFile& read : record.read) {
      const auto shard = shardOf_.find(read.path);
      // A read is kept only from the shard whose share the file is; reads recorded by other shards
      // are ignored.
      if (shard != shardOf_.end() && shard->second == record.index) read_[read.path] = &read;
    }
  }
}

const ReadGameFile* ShardIntake::ReadByShard(const GameFile& file) const {
  const auto it = read_.find(file.path);
  if (it == read_.end()) return nullptr;
  // A file whose stamp cannot be taken now counts as changed.
  const std::optional<FileStamp> now = StampOf(file.nativePath);
  return now && *now == it->second->stamp ? it->second : nullptr;
}

std::string ShardIntake::OtherTree(const std::map<unsigned, ShardRecord>& found,
                                   const std::vector<GameFile>& files, unsigned index) const {
  // The listing change is worked out from all the records, not just shard `index`.
  const ListingChange change = DescribeListingChange(found, files, count_);
  std::string text = "shard " + Shard(index) + " was made from another game tree (" +
                     (change.files.empty() ? "the files or their sizes differ"
                                           : "files that differ: " + change.files) +
                     "); ";
  // Every record carries the listing of the whole tree, so one shard made again is not enough.
  return text +
         (change.known && change.splitChanged ? "the split of the files among the shards "
                                                "changed with them; "
                                              : "") +
         "make every shard (all " + std::to_string(count_) + ") again from this tree";
}

std::string ShardIntake::Shard(unsigned index) const {
  return std::to_string(index) + "/" + std::to_string(count_);
}

trust::FileHash ShardIntake::TakeCopy(tfile_descriptor& entry, const trust::FileHash& game,
                                      const std::string& temporaryPath) const {
  const std::string name = Narrow(entry.Path);
  const auto it = copies_.find(entry.Path);
  if (it == copies_.end()) {
    // The path has no copy. The shard named is the one the split gives, or 0 when the path is not
    // in the split.
    const auto shard = shardOf_.find(entry.Path);
    throw Error("shard " + Shard(shard == shardOf_.end() ? 0 : shard->second) + " did not make \"" +
                name +
                "\" (was it made with other --sign keys, or before the last build?); make it "
                "again");
  }
  const auto [shard, made] = it->second;
  // The SHA-256 of the game file is compared too, since an equal fingerprint and size do not prove
  // equal contents.
  if (made->entry.Fingerprint != entry.Fingerprint || made->entry.Size != entry.Size ||
      made->game != game) {
    throw Error("\"" + name + "\" changed after shard " + Shard(shard) +
                " made it; make that shard again");
  }
  // The recorded download size must also equal the size of the hashed copy.
  if (made->entry.Version != entry.Version || made->copy.size != made->entry.DownloadSize) {
    throw Error("shard " + Shard(shard) + " made \"" + name + "\" as version " +
                std::to_string(made->entry.Version) + ", not " + std::to_string(entry.Version) +
                "; make that shard again");
  }
  // The download size is filled in only after the copy has been placed and checked.
  Place(StagedCopyPath(serverRoot_, entry.Path), temporaryPath, made->copy, shard);
  entry.DownloadSize = made->entry.DownloadSize;
  return made->copy;
}

void ShardIntake::TakeDeltas(const WideString& path, DeltaPublisher& deltas) const {
  const auto [first, last] = deltas_.equal_range(path);
  for (auto it = first; it != last; ++it) {
    const auto [shard, made] = it->second;
    const std::string staged =
        StagedDeltaFolder(serverRoot_) + "/" + ToNativePath(made->path) + "/" + made->entry.name;
    // The init-captures copy shard and made, because the structured bindings themselves cannot be
    // captured by the lambda in C++17.
    deltas.Adopt(*made, [&, shard = shard, made = made](const std::string& temporaryPath) {
      Place(staged, temporaryPath, made->hash, shard);
    });
  }
}

void ShardIntake::Place(const std::string& staged, const std::string& temporaryPath,
                        const trust::FileHash& expected, unsigned shard) const {
  // A second name for the staged file where the file system allows it (both lie below the
  // server root), else a copy: the staged file stays until the merge succeeds.
  if (::link(staged.c_str(), temporaryPath.c_str()) != 0) {
    // Reached when link fails, for example across file systems or when the name already exists;
    // the copy then overwrites whatever is at temporaryPath.
    std::error_code ec;
    fs::copy_file(staged, temporaryPath, fs::copy_options::overwrite_existing, ec);
    if (ec) {
      throw Error("shard " + Shard(shard) + ": cannot take \"" + staged + "\": " + ec.message() +
                  "; make that shard again");
    }
  }
  // The hash is checked whether the file was linked or copied, so a staged file changed since its
  // record was written is refused.
  if (trust::HashFile(temporaryPath) != expected) {
    throw Error("shard " + Shard(shard) + ": \"" + staged +
                "\" is not what its record says (damaged or changed); make that shard again");
  }
}

std::string ShardIntake::Finish() const {
  std::error_code ec;
  // Removes records, copies and deltas together; an error only comes back as a warning.
  fs::remove_all(ShardFolder(serverRoot_), ec);
  if (ec)
    return "the shard folder \"" + ShardFolder(serverRoot_) + "\" was not removed: " + ec.message();
  return {};
}

}  // namespace rivu::patch
