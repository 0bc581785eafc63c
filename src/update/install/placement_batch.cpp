#include "update/install/placement_batch.h"

#include <sys/stat.h>

#include <cerrno>
#include <exception>
#include <set>
#include <utility>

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
  // The bytes of every file first: one flush of each file system the batch is on.
  std::set<dev_t> flushed;
  for (const Waiting& w : batch) {
    struct stat st;
    if (::fstat(w.staged.FolderFd(), &st) != 0)
      throw UpdateError(ErrnoError("cannot read", w.staged.DisplayName(), errno));
    if (!flushed.insert(st.st_dev).second) continue;
    const int folder = w.staged.FolderFd();
    if (Uninterrupted([&] { return calls_.Syncfs(folder); }) != 0)
      throw UpdateError(ErrnoError("cannot flush", w.staged.DisplayName(), errno));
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
    struct stat st;
    const bool known = ::fstat(batch[i].staged.FolderFd(), &st) == 0;
    if (known && !folders.insert({st.st_dev, st.st_ino}).second) continue;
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
