/*
 * Runs the workers over one shared counter: each thread, the caller included as worker 0, takes
 * the next index until the count is used up or an error stops them all.
 */
#include "platform/parallel_for.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace rivu {

void ParallelFor(size_t count, unsigned threads,
                 const std::function<void(unsigned worker, size_t index)>& work) {
  std::atomic<size_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex errorMutex;
  std::exception_ptr firstError;

  auto run = [&](unsigned worker) {
    for (;;) {
      if (stop.load()) return;
      const size_t index = next.fetch_add(1);
      if (index >= count) return;
      try {
        work(worker, index);
      } catch (...) {
        std::lock_guard lock(errorMutex);
        if (!firstError) firstError = std::current_exception();
        // Other workers finish the item they hold, then stop; later items are never started.
        stop = true;
        return;
      }
    }
  };

  if (threads < 1) threads = 1;
  std::vector<std::thread> pool;
  pool.reserve(threads - 1);
  try {
    for (unsigned w = 1; w < threads; ++w) pool.emplace_back(run, w);
  } catch (...) {
    stop = true;
    for (std::thread& t : pool) t.join();
    throw;
  }
  run(0);
  for (std::thread& t : pool) t.join();
  if (firstError) std::rethrow_exception(firstError);
}

}  // namespace rivu
