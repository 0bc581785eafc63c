#include "update/download_lanes.h"

#include <algorithm>

namespace rivu {

bool HttpLibraryReady() {
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return initialised;
}

DownloadLane::DownloadLane() {
  if (HttpLibraryReady()) curl_ = curl_easy_init();
}

DownloadLane::~DownloadLane() {
  if (curl_) curl_easy_cleanup(curl_);
}

DownloadLanes::DownloadLanes(unsigned lanes) {
  lanes = std::max(lanes, 1u);
  for (unsigned i = 0; i < lanes; ++i) {
    lanes_.push_back(std::make_unique<DownloadLane>());
    free_.push_back(lanes_.back().get());
  }
  // As many jobs in flight as lanes: the pass waits for a free lane before it plans the next
  // file's download, so staged files on disk stay bounded.
  queue_ = std::make_unique<WorkQueue>(lanes, lanes);
}

DownloadLanes::~DownloadLanes() {
  queue_.reset();  // joins the threads while the handles still exist
}

DownloadLane& DownloadLanes::Take() {
  std::lock_guard lock(mutex_);
  DownloadLane* lane = free_.back();  // never empty: no more jobs run than there are lanes
  free_.pop_back();
  return *lane;
}

void DownloadLanes::Give(DownloadLane& lane) {
  std::lock_guard lock(mutex_);
  free_.push_back(&lane);
}

void DownloadLanes::Push(std::function<void(DownloadLane&)> job) {
  queue_->Push([this, job = std::move(job)] {
    DownloadLane& lane = Take();
    struct Return {
      DownloadLanes* owner;
      DownloadLane& lane;
      ~Return() { owner->Give(lane); }
    } giveBack{this, lane};
    job(lane);
  });
}

}  // namespace rivu
