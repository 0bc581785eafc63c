/*
 * Runs a check-only update pass on a worker thread and reports its planned download size, and
 * measures free space by walking up from a folder to the nearest one that exists.
 */
#include "app/state/download_size_check.h"

#include <sys/statvfs.h>

#include <filesystem>
#include <utility>

#include "update/update.h"

namespace rivu {

DownloadSizeCheck::~DownloadSizeCheck() {
  // The flag is set before joining, so the worker's test after RunUpdatePass skips Done.
  job_.Cancelled = true;
  if (worker_.joinable()) worker_.join();
}

void DownloadSizeCheck::Start(UpdateRequest request, Done done) {
  // A second Start is ignored while a thread is held, even one that has finished.
  if (worker_.joinable()) return;
  request.checkOnly = true;
  job_.Running = true;
  worker_ = std::thread([this, request = std::move(request), done = std::move(done)] {
    const UpdateOutcome outcome = RunUpdatePass(request, job_);
    if (job_.Cancelled) return;
    done(outcome.success ? std::optional<uint64_t>(job_.BytesToDownload.load()) : std::nullopt);
  });
}

std::optional<uint64_t> FreeSpaceFor(const std::string& folder) {
  namespace fs = std::filesystem;
  fs::path path = fs::path(folder).lexically_normal();
  if (!path.is_absolute()) return std::nullopt;
  for (;;) {
    struct statvfs fs;
    // f_bavail counts blocks free to unprivileged users, in units of f_frsize.
    if (::statvfs(path.c_str(), &fs) == 0) return uint64_t{fs.f_bavail} * fs.f_frsize;
    // At the root there is no parent left to try.
    if (!path.has_relative_path()) return std::nullopt;
    path = path.parent_path();
  }
}

}  // namespace rivu
