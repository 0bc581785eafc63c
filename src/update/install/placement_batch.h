#pragma once
// Puts checked staged files in place a batch at a time, so that a game of many small files
// costs a few flushes per batch instead of two per file. Each file comes sealed without its
// flush (StagedFile::SealUnflushed). Putting the batch in place makes the bytes of every file
// in it durable at once (one syncfs of each file system they are on), only then renames them
// over their targets, in the order they came, and then flushes each folder they went into
// once. After a crash or a power loss at any moment every target holds its old file or its
// new one, whole: no rename reaches the disk before the bytes it names.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "update/install/install_tree.h"

namespace rivu {

class PlacementBatch {
 public:
  // A batch is put in place once it holds `files` files or `bytes` bytes, or once its first
  // file has waited `wait`.
  PlacementBatch(InstallCalls& calls, size_t files, uint64_t bytes,
                 std::chrono::steady_clock::duration wait);
  PlacementBatch(const PlacementBatch&) = delete;
  PlacementBatch& operator=(const PlacementBatch&) = delete;

  // Adds the sealed `staged`, of `bytes`; `placed` runs once it is in place. Puts the batch
  // in place when it is full. Throws UpdateError as PutInPlace.
  void Add(StagedFile staged, uint64_t bytes, std::function<void()> placed);
  // Puts every file added in place. When a step fails, the file it failed at and the files
  // after it are not put in place (their staged files go) and the failure is thrown
  // (UpdateError); the files before it are in place.
  void PutInPlace();

 private:
  struct Waiting {
    StagedFile staged;
    std::function<void()> placed;
  };

  void PutInPlaceLocked();

  InstallCalls& calls_;
  const size_t files_;
  const uint64_t bytes_;
  const std::chrono::steady_clock::duration wait_;
  std::mutex mutex_;
  std::vector<Waiting> waiting_;
  uint64_t waitingBytes_ = 0;
  std::chrono::steady_clock::time_point firstSince_;
};

}  // namespace rivu
