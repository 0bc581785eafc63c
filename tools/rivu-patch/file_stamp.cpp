/*
 * Takes a file's size, inode, modification and change times through stat and turns each time into
 * one signed count of nanoseconds, so stamps compare directly and can be checked against the
 * realtime clock.
 */
#include "file_stamp.h"

#include <sys/stat.h>
#include <time.h>

namespace rivu::patch {

namespace {

constexpr int64_t kNsPerSecond = 1000000000;

int64_t Nanoseconds(const struct timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * kNsPerSecond + t.tv_nsec;
}

}  // namespace

std::optional<FileStamp> StampOf(const std::string& nativePath) {
  struct stat st {};
  if (::stat(nativePath.c_str(), &st) != 0) return std::nullopt;
  FileStamp stamp;
  stamp.size = static_cast<uint64_t>(st.st_size);
  stamp.inode = static_cast<uint64_t>(st.st_ino);
  stamp.modifiedNs = Nanoseconds(st.st_mtim);
  stamp.changedNs = Nanoseconds(st.st_ctim);
  return stamp;
}

int64_t NowNs() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return Nanoseconds(now);
}

bool IsSettled(const FileStamp& stamp, int64_t nowNs) {
  // With kSettledSeconds at 2, a change at 10 s is settled for a now of 12 s (10 <= 12 - 2) but
  // not for 11.9 s.
  return stamp.changedNs <= nowNs - kSettledSeconds * kNsPerSecond;
}

}  // namespace rivu::patch
