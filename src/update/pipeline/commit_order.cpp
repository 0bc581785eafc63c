#include "update/pipeline/commit_order.h"

namespace rivu {

bool CommitOrder::HasRoomLocked(size_t index, uint64_t bytes) const {
  if (index <= next_) return true;
  return index < next_ + files_ && startedBytes_ + bytes <= bytes_;
}

bool CommitOrder::WaitForTurn(size_t index, uint64_t bytes, std::stop_token stop) {
  std::unique_lock lock(mutex_);
  advanced_.wait(lock, stop, [&] { return AnyFailed() || HasRoomLocked(index, bytes); });
  if (stop.stop_requested() || AnyFailed()) return false;
  started_.push_back(bytes);
  startedBytes_ += bytes;
  stops_[index] = std::make_unique<LinkedStop>(std::move(stop));
  return true;
}

std::stop_token CommitOrder::FileStop(size_t index) {
  std::lock_guard lock(mutex_);
  const auto it = stops_.find(index);
  if (it != stops_.end()) return it->second->Token();
  // Not started, or in place already: nothing of it is to run any more.
  std::stop_source stopped;
  stopped.request_stop();
  return stopped.get_token();
}

void CommitOrder::Fail(size_t index) {
  size_t seen = failedAt_.load();
  while (index < seen && !failedAt_.compare_exchange_weak(seen, index)) {
  }
  std::lock_guard lock(mutex_);
  // Files after the failed one stop and are never put in place: their staged files go with
  // them. The files before it go on.
  for (auto it = stops_.upper_bound(index); it != stops_.end(); ++it) it->second->Request();
  waiting_.erase(waiting_.upper_bound(index), waiting_.end());
  advanced_.notify_all();
}

void CommitOrder::Ready(size_t index, std::function<void()> commit) {
  std::unique_lock lock(mutex_);
  if (Stopped(index) || failedAt_.load() == index) return;
  waiting_.emplace(index, std::move(commit));
  if (committing_) return;  // the thread committing now takes it when its turn comes
  committing_ = true;
  while (!waiting_.empty() && waiting_.begin()->first == next_) {
    std::function<void()> next = std::move(waiting_.begin()->second);
    const size_t current = next_;
    waiting_.erase(waiting_.begin());
    lock.unlock();
    try {
      next();
    } catch (...) {
      lock.lock();
      committing_ = false;
      lock.unlock();
      Fail(current);
      throw;
    }
    lock.lock();
    stops_.erase(current);
    ++next_;
    if (!started_.empty()) {
      startedBytes_ -= started_.front();
      started_.pop_front();
    }
    advanced_.notify_all();
  }
  committing_ = false;
}

}  // namespace rivu
