#pragma once
// Puts the files of a pass in place in the manifest's order although they are downloaded and
// decoded several at once: file N is renamed over its target only after files 0..N-1 are, so a
// pass that fails at file K leaves exactly what a pass one file at a time would have left (the
// files before K new, K and the files after it untouched). A file that is ready early waits,
// staged, for its turn; how far the downloads may run ahead of the files in place is bounded
// in files (each waiting file holds a descriptor) and in bytes (each waiting file takes its
// room on disk beside the file it replaces), whatever the game's size.
//
// Each file started has a stop of its own (FileStop), which its download, decoding, copy and
// waits observe: it is requested when the pass stops or when a file before it fails, never by
// a failure of a file after it, so that the files before a failed one still go in place.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>

#include "update/base/linked_stop.h"

namespace rivu {

class CommitOrder {
 public:
  // At most `files` files beyond the last one in place may be started, and together they
  // stage at most `bytes` (the first file not yet in place starts whatever its size).
  CommitOrder(size_t files, uint64_t bytes) : files_(files), bytes_(bytes) {}

  // Waits until file `index`, which stages `bytes`, may start (the files started before it and
  // not yet in place leave room for it), until a file failed, or until `stop` (the pass's) is
  // requested. True when it may start: the file then has its own stop, which follows `stop`.
  // Files start in the order of their indexes, each once.
  bool WaitForTurn(size_t index, uint64_t bytes, std::stop_token stop);

  // The stop of file `index`, started and not yet in place: requested when the pass stops or
  // a file before it fails.
  std::stop_token FileStop(size_t index);

  // File `index` is checked and staged: `commit` puts it in place. It runs now, on this thread,
  // when every earlier file is in place (and then the files that waited for this one run too),
  // or later on the thread that completes the file before it. A commit that throws fails its
  // file (the exception leaves here, on the thread that ran it).
  void Ready(size_t index, std::function<void()> commit);

  // File `index` failed (or the pass stops before it): neither it nor any file after it is put
  // in place, and the stops of the files after it are requested. The files before it go on.
  void Fail(size_t index);
  // Whether file `index` is to stop because an earlier file failed.
  bool Stopped(size_t index) const { return failedAt_.load() < index; }
  bool AnyFailed() const { return failedAt_.load() != kNone; }

 private:
  static constexpr size_t kNone = std::numeric_limits<size_t>::max();

  bool HasRoomLocked(size_t index, uint64_t bytes) const;

  const size_t files_;
  const uint64_t bytes_;
  std::mutex mutex_;
  std::condition_variable_any advanced_;
  size_t next_ = 0;  // the first file not yet in place
  // The bytes of the files started and not yet in place, from file `next_` on.
  std::deque<uint64_t> started_;
  uint64_t startedBytes_ = 0;
  bool committing_ = false;
  std::map<size_t, std::function<void()>> waiting_;
  std::atomic<size_t> failedAt_{kNone};
  // The stops of the files started and not yet in place, by index.
  std::map<size_t, std::unique_ptr<LinkedStop>> stops_;
};

}  // namespace rivu
