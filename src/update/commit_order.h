#pragma once
// Puts the files of a pass in place in the manifest's order although they are downloaded and
// decoded several at once: file N is renamed over its target only after files 0..N-1 are, so a
// pass that fails at file K leaves exactly what a pass one file at a time would have left (the
// files before K new, K and the files after it untouched). A file that is ready early waits,
// staged, for its turn; how far the downloads may run ahead of the files in place is bounded,
// so staged files on disk stay bounded whatever the game's size.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <stop_token>

namespace rivu {

class CommitOrder {
 public:
  // At most `window` files beyond the last one in place may be started.
  explicit CommitOrder(size_t window) : window_(window) {}

  // Waits until file `index` may start (fewer than `window` files before it are still to be
  // put in place), until a file failed, or until `stop` is requested. True when it may start.
  bool WaitForTurn(size_t index, std::stop_token stop);

  // File `index` is checked and staged: `commit` puts it in place. It runs now, on this thread,
  // when every earlier file is in place (and then the files that waited for this one run too),
  // or later on the thread that completes the file before it. A commit that throws fails its
  // file (the exception leaves here, on the thread that ran it).
  void Ready(size_t index, std::function<void()> commit);

  // File `index` failed (or the pass stops before it): neither it nor any file after it is put
  // in place, and the downloads after it stop.
  void Fail(size_t index);
  // Whether file `index` is to stop: an earlier file failed.
  bool Stopped(size_t index) const { return failedAt_.load() < index; }
  bool AnyFailed() const { return failedAt_.load() != kNone; }
  // Requested when a file fails: the waits of later files' downloads observe it and ask
  // Stopped() again.
  std::stop_token FailureToken() const { return failed_.get_token(); }

 private:
  static constexpr size_t kNone = std::numeric_limits<size_t>::max();

  size_t window_;
  std::mutex mutex_;
  std::condition_variable_any advanced_;
  size_t next_ = 0;  // the first file not yet in place
  bool committing_ = false;
  std::map<size_t, std::function<void()>> waiting_;
  std::atomic<size_t> failedAt_{kNone};
  std::stop_source failed_;
};

}  // namespace rivu
