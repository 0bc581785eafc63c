#pragma once
// A small fixed pool: one pass of work items spread over a number of threads.
#include <cstddef>
#include <functional>

#include "platform/core_count.h"  // the default number of threads

namespace rivu {

// Calls work(worker, index) once for every index in [0, count), on `threads` threads
// (worker = 0 .. threads-1, each thread keeps its number). Items are handed out in index
// order. The first exception stops the handing out; it is rethrown once every thread ended.
void ParallelFor(size_t count, unsigned threads,
                 const std::function<void(unsigned worker, size_t index)>& work);

}  // namespace rivu
