#pragma once
// Several downloads at once. Each lane is a thread with a connection handle of its own, kept
// for the whole pass, so each lane keeps its own connection to the server alive from one file
// to the next. A lane runs one file's download from its first request to its last retry in
// plain sequence (resume, back-off, the move to another server), which keeps that logic a
// straight line instead of a state machine over libcurl's multi interface; four threads that
// mostly wait on sockets cost nothing next to the decoding.
#include <curl/curl.h>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "update/work_queue.h"

namespace rivu {

// True once libcurl is initialised (done once per process, on first use).
bool HttpLibraryReady();

class DownloadLane {
 public:
  DownloadLane();
  ~DownloadLane();
  DownloadLane(const DownloadLane&) = delete;
  DownloadLane& operator=(const DownloadLane&) = delete;
  CURL* Handle() const { return curl_; }

 private:
  CURL* curl_ = nullptr;
};

class DownloadLanes {
 public:
  // The number of lanes a pass uses.
  static constexpr unsigned kDefaultLanes = 4;

  explicit DownloadLanes(unsigned lanes);
  // Lets running jobs end (queued ones are dropped) before the handles go.
  ~DownloadLanes();

  unsigned Count() const { return static_cast<unsigned>(lanes_.size()); }
  // Waits until a lane is free, then runs `job` on it. Rethrows the first failure of an
  // earlier job instead (after which queued jobs are dropped).
  void Push(std::function<void(DownloadLane&)> job);
  // Waits until every job has run; rethrows the first failure.
  void Drain() { queue_->Drain(); }

 private:
  DownloadLane& Take();
  void Give(DownloadLane& lane);

  std::vector<std::unique_ptr<DownloadLane>> lanes_;
  std::mutex mutex_;
  std::vector<DownloadLane*> free_;
  std::unique_ptr<WorkQueue> queue_;
};

}  // namespace rivu
