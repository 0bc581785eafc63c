/*
 * Rebuilds from the shard records the file list and sizes the shards were made from, compares it
 * with the game files as they are now, and reports the differing files as text. It also tells
 * whether the size-based split into `count` shards differs. Everything beyond listing the gone and
 * resized files rests on `known`, which holds only when the rebuilt list's fingerprint matches the
 * listing the records carry.
 */
#include "listing_change.h"

#include "shard_split.h"

namespace rivu::patch {

namespace {

// Differences beyond this many are summed up as "and N more".
constexpr size_t kNamedAtMost = 10;

}  // namespace

ListingChange DescribeListingChange(const std::map<unsigned, ShardRecord>& records,
                                    const std::vector<GameFile>& files, unsigned count) {
  // The tree as the shards read it: every file a record lists, with its size then.
  std::map<WideString, uint64_t> then;
  std::string listing;
  for (const auto& [index, record] : records) {
    // The listing of the last record in index order is the one compared.
    listing = record.listing;
    // A read file's size overwrites, while a copy's entry only fills a path not seen yet, so for
    // one path a read size wins over a copy's size.
    for (const ReadGameFile& read : record.read) then[read.path] = read.stamp.size;
    for (const MadeCopy& copy : record.copies) then.emplace(copy.entry.Path, copy.entry.Size);
  }
  std::map<WideString, uint64_t> now;
  for (const GameFile& file : files) now[file.path] = file.size;

  ListingChange change;
  std::vector<GameFile> old;
  // Only paths and sizes of the old tree are known, so the middle field is left empty.
  for (const auto& [path, size] : then) old.push_back({path, {}, size});
  // No records means nothing to compare against, so the change stays unknown.
  change.known = !records.empty() && ListingFingerprint(old) == listing;

  std::vector<std::string> named;
  for (const auto& [path, size] : then) {
    const auto it = now.find(path);
    if (it == now.end()) {
      named.push_back("\"" + Narrow(path) + "\" (gone)");
    } else if (it->second != size) {
      named.push_back("\"" + Narrow(path) + "\" (" + std::to_string(size) + " bytes then, " +
                      std::to_string(it->second) + " now)");
    }
  }
  // A file no record lists is new only when the records list the whole tree they came from.
  if (change.known) {
    for (const auto& [path, size] : now) {
      if (!then.count(path)) named.push_back("\"" + Narrow(path) + "\" (new)");
    }
  }
  for (size_t i = 0; i < named.size() && i < kNamedAtMost; ++i) {
    change.files += (i ? ", " : "") + named[i];
  }
  if (named.size() > kNamedAtMost) {
    change.files += " and " + std::to_string(named.size() - kNamedAtMost) + " more";
  }
  if (change.known) {
    std::vector<uint64_t> oldSizes, newSizes;
    std::vector<WideString> oldPaths, newPaths;
    for (const auto& [path, size] : then) oldSizes.push_back(size), oldPaths.push_back(path);
    for (const auto& [path, size] : now) newSizes.push_back(size), newPaths.push_back(path);
    const std::vector<unsigned> before = SplitBySize(oldSizes, count);
    const std::vector<unsigned> after = SplitBySize(newSizes, count);
    // A change of paths alone marks the split changed even when both index vectors match, e.g. a
    // renamed file of the same size.
    change.splitChanged = oldPaths != newPaths || before != after;
  }
  return change;
}

}  // namespace rivu::patch
