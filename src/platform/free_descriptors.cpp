#include "platform/free_descriptors.h"

#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>

namespace rivu {

namespace {
// What the limit reads as when the system sets none, or does not say.
constexpr size_t kNoLimit = size_t{1} << 20;
constexpr size_t kUsualLimit = 1024;

size_t OpenNow() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return 0;
  size_t n = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] != '.') ++n;
  }
  ::closedir(dir);
  return n > 0 ? n - 1 : 0;  // the listing's own descriptor goes with it
}
}  // namespace

size_t FreeDescriptors() {
  struct rlimit limits {};
  size_t limit = kUsualLimit;
  if (::getrlimit(RLIMIT_NOFILE, &limits) == 0) {
    limit = limits.rlim_cur == RLIM_INFINITY
                ? kNoLimit
                : static_cast<size_t>(std::min<rlim_t>(limits.rlim_cur, kNoLimit));
  }
  const size_t open = OpenNow();
  return limit > open ? limit - open : 0;
}

}  // namespace rivu
