#pragma once
// A bounded queue of jobs run by a few worker threads: the pass downloads on its own thread
// while earlier files are decoded, checked and put in place here. At most `capacity` jobs are
// queued or running at once, so memory and staged files on disk stay bounded whatever the
// game's size. The first failure of a job is kept and rethrown to the thread that drains; the
// other jobs still run, each observing the stop of its own file, so that a failure stops only
// the files it concerns (the pass stops the files after a failed one, commit_order.h).
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace rivu {

class WorkQueue {
 public:
  WorkQueue(unsigned workers, size_t capacity);
  // Drops what is still queued, lets the running jobs end and joins the workers; a failure not
  // yet rethrown is dropped.
  ~WorkQueue();
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;

  // Waits while `capacity` jobs are in flight, then queues `job`; false, and `job` is not
  // queued, when `stop` was requested before there was room.
  bool Push(std::function<void()> job, std::stop_token stop = {});
  // Waits until every queued job has run; rethrows the first failure (at once: the jobs still
  // in flight then go on).
  void Drain();
  // Waits until every queued job has run, also after a failure, which stays for Drain: after
  // one job failed, the jobs already queued still finish their work before the queue goes.
  void Settle();

  // One worker per core, at least one.
  static unsigned DefaultWorkers();

 private:
  void Work();
  void RethrowLocked();

  std::mutex mutex_;
  // Each wait has its own condition, so that a job's end wakes one producer waiting for room
  // rather than every thread of the queue.
  std::condition_variable queued_;    // a job was queued, or the queue stops: for the workers
  std::condition_variable_any room_;  // a job ended, or Push's stop: for Push
  std::condition_variable idle_;      // nothing is in flight, or a job failed: for Drain
  std::deque<std::function<void()>> queue_;
  size_t capacity_;
  // A producer waiting for room is woken when no more than this many jobs are in flight.
  size_t refill_;
  size_t waitingForRoom_ = 0;
  size_t inFlight_ = 0;  // queued or running
  bool stopping_ = false;
  std::exception_ptr failure_;
  std::vector<std::thread> workers_;
};

}  // namespace rivu
