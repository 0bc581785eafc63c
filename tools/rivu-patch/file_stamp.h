#pragma once
// What the file system says of a game file without reading it: its size, inode and times. A
// shard notes it beside the fingerprint it read; the merge compares it with the file as it is
// now, so that it reads again only the files that changed since.
#include <cstdint>
#include <optional>
#include <string>

namespace rivu::patch {

struct FileStamp {
  uint64_t size = 0;
  uint64_t inode = 0;
  int64_t modifiedNs = 0;  // st_mtime, nanoseconds since the epoch
  int64_t changedNs = 0;   // st_ctime: any write, rename or change of mode moves it

  bool operator==(const FileStamp&) const = default;
};

// The stamp of the file at `nativePath` (links followed), or nothing when it cannot be looked up.
std::optional<FileStamp> StampOf(const std::string& nativePath);

// The wall clock now, in nanoseconds since the epoch, as the stamps' times count.
int64_t NowNs();

// True when the file's last change lies at least kSettledSeconds before `nowNs` (NowNs), the
// moment its stamp was taken. The file system keeps times in steps (a few milliseconds, up to two
// seconds on some), so a write in the same step as a read may leave the stamp as it was; a
// stamp only speaks for the content once its change time is further back than that step.
inline constexpr int64_t kSettledSeconds = 2;
bool IsSettled(const FileStamp& stamp, int64_t nowNs);

}  // namespace rivu::patch
