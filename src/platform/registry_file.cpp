#include "platform/registry_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/error.h"
#include "platform/launcher_log.h"
#include "platform/unique_fd.h"
#include "platform/whole_file.h"

namespace rivu {
namespace {

// The largest settings file that is read (a real one is a few hundred bytes).
constexpr uint64_t kMaxSettingsBytes = 1 << 20;

// The whole file; nullopt when it does not exist. Throws Error when it cannot be read, is not
// a regular file (a FIFO would block, a device never end) or is larger than the cap.
std::optional<std::string> ReadWhole(const std::string& path) {
  try {
    return ReadWholeFile(path, kMaxSettingsBytes);
  } catch (const Error& e) {
    throw Error(std::string("Cannot read settings file: ") + e.what());
  }
}

// Holds an exclusive flock on path + ".lock" for its lifetime.
class FileLock {
 public:
  explicit FileLock(const std::string& path) {
    std::string lockPath = path + ".lock";
    // The settings store says its paths unquoted.
    fd_.Reset(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!fd_.Valid()) throw ErrnoError("Cannot open lock file " + lockPath, "", errno);
    while (::flock(fd_.Get(), LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      throw ErrnoError("Cannot lock " + lockPath, "", errno);
    }
  }

 private:
  UniqueFd fd_;
};

void MakeDirectories(const std::string& dir) {
  if (dir.empty()) return;
  for (size_t i = 1; i <= dir.size(); ++i) {
    if (i < dir.size() && dir[i] != '/') continue;
    std::string part = dir.substr(0, i);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
      throw ErrnoError("Cannot create folder " + part, "", errno);
  }
}

// Renames an unreadable file to <path>.corrupt-<time> (never over an earlier one) and says so.
void SetAside(const std::string& path, const std::string& why) {
  char stamp[32];
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  std::string target = path + ".corrupt-" + stamp;
  struct stat st;
  for (int n = 2; ::lstat(target.c_str(), &st) == 0; ++n)
    target = path + ".corrupt-" + stamp + "-" + std::to_string(n);
  if (::rename(path.c_str(), target.c_str()) != 0)
    throw ErrnoError("Cannot set aside the unreadable settings file " + path, "", errno);
  ReportDiagnostic("the settings file " + path + " cannot be read (" + why + "); it was kept as " +
                   target);
}

// Parses the file as it is now; an unreadable one is set aside. Call only under the lock.
RegHive LoadLocked(const std::string& path) {
  std::optional<std::string> text = ReadWhole(path);
  if (!text) return {};
  std::string why;
  if (auto hive = ParseRegText(*text, &why)) return std::move(*hive);
  SetAside(path, why);
  return {};
}

}  // namespace

RegHive LoadRegFile(const std::string& path) {
  std::optional<std::string> text = ReadWhole(path);
  if (!text) return {};
  if (auto hive = ParseRegText(*text)) return std::move(*hive);
  // Perhaps unreadable: look again under the lock, so that only one process sets it aside
  // and never a file that another process has just replaced with a good one.
  FileLock lock(path);
  return LoadLocked(path);
}

void UpdateRegFile(const std::string& path, const std::function<void(RegHive&)>& change) {
  MakeDirectories(FolderOfPath(path));
  FileLock lock(path);
  RegHive hive = LoadLocked(path);
  change(hive);
  ReplaceFileAtomically(path, FormatRegText(hive), 0600);
}

}  // namespace rivu
