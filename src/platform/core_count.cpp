#include "platform/core_count.h"

#include <thread>

namespace rivu {

unsigned CoreCount() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;  // 0: the system does not say
}

}  // namespace rivu
