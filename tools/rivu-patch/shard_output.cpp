/*
 * One shard's side of a sharded build. The constructor fills the record's header and computes the
 * same size split the merge uses. Start clears this shard's old record and creates the shard
 * folder. The products are then made at CopyPath and under DeltaFolder, and Finish hashes them and
 * writes the record under a temporary name before renaming it into place, so the record appears
 * only at the end.
 */
#include "shard_output.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/error.h"
#include "platform/native_path.h"
#include "platform/whole_file.h"

namespace rivu::patch {

namespace fs = std::filesystem;

ShardOutput::ShardOutput(const std::string& serverRoot, ShardNumber number, uint32_t version,
                         unsigned deltas, const std::vector<GameFile>& files)
    : serverRoot_(serverRoot), number_(number) {
  // Checked again here because a ShardNumber can reach this constructor without going through
  // ParseShardValue.
  if (number.count == 0 || number.count > kMaxShards || number.index >= number.count) {
    throw Error("--shard I/N needs N from 1 to " + std::to_string(kMaxShards) +
                " and I from 0 to N-1");
  }
  record_.version = version;
  record_.listing = ListingFingerprint(files);
  record_.index = number.index;
  record_.count = number.count;
  record_.deltas = deltas;
  std::vector<uint64_t> sizes;
  for (const GameFile& file : files) sizes.push_back(file.size);
  shardOf_ = SplitBySize(sizes, number.count);
  // Each file assigned to this index adds 1, so shareSize_ counts the files of the share.
  for (const unsigned shard : shardOf_) shareSize_ += shard == number.index;
}

void ShardOutput::Start() {
  const std::string record = ShardRecordPath(serverRoot_, number_.index);
  std::error_code ec;
  // A missing record is no error here; only a record that cannot be removed stops the run.
  fs::remove(record, ec);
  if (ec) throw Error("cannot remove the old record \"" + record + "\": " + ec.message());
  fs::create_directories(ShardFolder(serverRoot_), ec);
  if (ec) {
    throw Error("cannot create the shard folder \"" + ShardFolder(serverRoot_) +
                "\": " + ec.message());
  }
}

std::string ShardOutput::CopyPath(const WideString& path) const {
  return StagedCopyPath(serverRoot_, path);
}

std::string ShardOutput::DeltaFolder() const {
  return StagedDeltaFolder(serverRoot_);
}

void ShardOutput::Finish(std::vector<MadeCopy> copies, std::vector<MadeDelta> deltas,
                         std::vector<ReadGameFile> read) {
  // The hashes are read from the staged files on disk, which is what the merge's Place compares
  // against.
  for (MadeCopy& copy : copies) copy.copy = trust::HashFile(CopyPath(copy.entry.Path));
  for (MadeDelta& made : deltas) {
    made.hash =
        trust::HashFile(DeltaFolder() + "/" + ToNativePath(made.path) + "/" + made.entry.name);
  }
  record_.copies = std::move(copies);
  record_.made = std::move(deltas);
  record_.read = std::move(read);
  const std::string path = ShardRecordPath(serverRoot_, number_.index);
  // The record is written under a temporary name beside it and only then renamed onto
  // shard-I.record, the name the merge looks for.
  const std::string temporary = TemporaryNameBeside(path, "new");
  WriteWholeFile(temporary, FormatShardRecord(record_));
  RenameIntoPlace(temporary, path);
}

}  // namespace rivu::patch
