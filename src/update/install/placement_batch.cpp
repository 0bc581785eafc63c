#include "update/install/placement_batch.h"

#include <sys/stat.h>

#include <cerrno>
#include <exception>
#include <set>
#include <utility>
#include <vector>

#include "update/base/update_error.h"

namespace rivu {

PlacementBatch::PlacementBatch(InstallCalls& calls, size_t files, uint64_t bytes,
                               std::chrono::steady_clock::duration wait)
    : calls_(calls), files_(files), bytes_(bytes), wait_(wait) {}

void PlacementBatch::Add(StagedFile staged, uint64_t bytes, std::function<void()> placed) {
  std::lock_guard lock(mutex_);
  if (waiting_.empty()) firstSince_ = std::chrono::steady_clock::now();
  waiting_.push_back({std::move(staged), std::move(placed)});
  waitingBytes_ += bytes;
  if (waiting_.size() >= files_ || waitingBytes_ >= bytes_ ||
      std::chrono::steady_clock::now() - firstSince_ >= wait_) {
    PutInPlaceLocked();
  }
}

void PlacementBatch::PutInPlace() {
  std::lock_guard lock(mutex_);
  PutInPlaceLocked();
}

void PlacementBatch::PutInPlaceLocked() {
  // Whatever happens below, the batch is done with: files not put in place are removed when
  // their staged files go.
  std::vector<Waiting> batch = std::exchange(waiting_, {});
  waitingBytes_ = 0;
  if (batch.empty()) return;
  // Where each file's folder is: its device, and its inode, so that each is flushed once.
  std::vector<struct stat> folderOf(batch.size());
  for (size_t i = 0; i < batch.size(); ++i) {
    if (::fstat(batch[i].staged.FolderFd(), &folderOf[i]) != 0)
      throw UpdateError(ErrnoError("cannot read", batch[i].staged.DisplayName(), errno));
  }
  // The bytes of every file first: one flush of each file system the batch is on.
  std::set<dev_t> flushed;
  for (size_t i = 0; i < batch.size(); ++i) {
    if (!flushed.insert(folderOf[i].st_dev).second) continue;
    const int folder = batch[i].staged.FolderFd();
    if (Uninterrupted([&] { return calls_.Syncfs(folder); }) != 0)
      throw UpdateError(ErrnoError("cannot flush", batch[i].staged.DisplayName(), errno));
  }
  // Then the renames, in order, up to the first that fails; then each folder they went into,
  // once; then what follows each file in place.
  size_t renamed = 0;
  std::exception_ptr failure;
  try {
    for (; renamed < batch.size(); ++renamed) batch[renamed].staged.Rename();
  } catch (...) {
    failure = std::current_exception();
  }
  std::set<std::pair<dev_t, ino_t>> folders;
  std::exception_ptr flushFailure;
  for (size_t i = 0; i < renamed && !flushFailure; ++i) {
    if (!folders.insert({folderOf[i].st_dev, folderOf[i].st_ino}).second) continue;
    try {
      batch[i].staged.FlushFolder();
    } catch (...) {
      flushFailure = std::current_exception();
    }
  }
  for (size_t i = 0; i < renamed; ++i) {
    if (batch[i].placed) batch[i].placed();
  }
  if (failure) std::rethrow_exception(failure);
  if (flushFailure) std::rethrow_exception(flushFailure);
}

}  // namespace rivu
