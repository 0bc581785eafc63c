#include "update/base/work_queue.h"

#include <algorithm>

#include "platform/core_count.h"

namespace rivu {

WorkQueue::WorkQueue(unsigned workers, size_t capacity)
    : capacity_(std::max<size_t>(capacity, 1)),
      refill_(capacity_ - std::max<size_t>(capacity_ / 8, 1)) {
  for (unsigned i = 0; i < std::max(workers, 1u); ++i) workers_.emplace_back([this] { Work(); });
}

WorkQueue::~WorkQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    inFlight_ -= queue_.size();
    queue_.clear();
  }
  queued_.notify_all();
  for (std::thread& t : workers_) t.join();
}

unsigned WorkQueue::DefaultWorkers() {
  return CoreCount();
}

void WorkQueue::RethrowLocked() {
  if (failure_) std::rethrow_exception(failure_);
}

bool WorkQueue::Push(std::function<void()> job, std::stop_token stop) {
  {
    std::unique_lock lock(mutex_);
    ++waitingForRoom_;
    const bool room = room_.wait(lock, stop, [this] { return inFlight_ < capacity_; });
    --waitingForRoom_;
    if (!room) return false;
    queue_.push_back(std::move(job));
    ++inFlight_;
  }
  queued_.notify_one();
  return true;
}

void WorkQueue::Drain() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return failure_ || inFlight_ == 0; });
  RethrowLocked();
}

void WorkQueue::Settle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return inFlight_ == 0; });
}

void WorkQueue::Work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      queued_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping, nothing left
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    std::exception_ptr error;
    try {
      job();
    } catch (...) {
      error = std::current_exception();
    }
    bool failed = false, idle = false, room = false;
    {
      std::lock_guard lock(mutex_);
      --inFlight_;
      room = waitingForRoom_ > 0 && inFlight_ <= refill_;
      // The jobs queued after it still run: each one's own stop says whether it is to go on.
      if (error && !failure_) {
        failure_ = error;
        failed = true;
      }
      idle = inFlight_ == 0;
    }
    // A waiting producer is woken once the queue has room for a few jobs, not at every job's
    // end: it then queues them one after another. A failure ends Drain at once.
    if (room) room_.notify_one();
    if (failed || idle) idle_.notify_all();
  }
}

}  // namespace rivu
