#include "support/scripted_install_calls.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace rivu::test {
namespace {

TreeNode NodeOf(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return {};
  return {st.st_dev, st.st_ino};
}

TreeNode NodeAt(int folder, const char* name) {
  struct stat st;
  if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
  return {st.st_dev, st.st_ino};
}

RecordedInstallCall Call(InstallCall kind, TreeNode node, TreeNode folder = {},
                         std::string name = {}, std::string to = {}) {
  RecordedInstallCall call;
  call.call = kind;
  call.node = node;
  call.folder = folder;
  call.name = std::move(name);
  call.to = std::move(to);
  return call;
}

}  // namespace

const char* InstallCallName(InstallCall call) {
  switch (call) {
    case InstallCall::kOpenAt:
      return "openat";
    case InstallCall::kPWrite:
      return "pwrite";
    case InstallCall::kFchmod:
      return "fchmod";
    case InstallCall::kFsync:
      return "fsync";
    case InstallCall::kSyncfs:
      return "syncfs";
    case InstallCall::kRenameAt:
      return "renameat";
    case InstallCall::kUnlinkAt:
      return "unlinkat";
    case InstallCall::kMkdirAt:
      return "mkdirat";
  }
  return "?";
}

void ScriptedInstallCalls::FailAt(size_t n, int error, std::optional<InstallCall> call) {
  std::lock_guard lock(mutex_);
  failAt_ = n;
  failError_ = error;
  failKind_ = call;
  seen_ = 0;
  failed_ = false;
}

void ScriptedInstallCalls::KillAt(size_t n) {
  std::lock_guard lock(mutex_);
  killAt_ = n;
}

bool ScriptedInstallCalls::Failed() const {
  std::lock_guard lock(mutex_);
  return failed_;
}

std::vector<RecordedInstallCall> ScriptedInstallCalls::Record() const {
  std::lock_guard lock(mutex_);
  return record_;
}

size_t ScriptedInstallCalls::Count(std::optional<InstallCall> call) const {
  std::lock_guard lock(mutex_);
  if (!call) return record_.size();
  return static_cast<size_t>(std::count_if(record_.begin(), record_.end(),
                                           [&](const auto& r) { return r.call == *call; }));
}

template <typename Kernel>
auto ScriptedInstallCalls::Make(RecordedInstallCall call, Kernel&& kernel) -> decltype(kernel()) {
  std::lock_guard lock(mutex_);
  decltype(kernel()) result;
  if (killAt_ != 0 && record_.size() + 1 == killAt_) ::raise(SIGKILL);
  if (failAt_ != 0 && (!failKind_ || *failKind_ == call.call) && ++seen_ == failAt_) {
    failed_ = true;
    result = -1;
    errno = failError_;
  } else {
    result = kernel();
  }
  const int error = errno;
  call.result = static_cast<int>(result);
  call.error = result < 0 ? error : 0;
  record_.push_back(std::move(call));
  errno = error;
  return result;
}

int ScriptedInstallCalls::OpenAt(int folder, const char* name, int flags, mode_t mode) {
  const TreeNode at = folder != AT_FDCWD ? NodeOf(folder) : TreeNode{};
  return Make(Call(InstallCall::kOpenAt, {}, at, name),
              [&] { return kernel_.OpenAt(folder, name, flags, mode); });
}

ssize_t ScriptedInstallCalls::PWrite(int fd, const void* bytes, size_t count, off_t offset) {
  return Make(Call(InstallCall::kPWrite, NodeOf(fd)),
              [&] { return kernel_.PWrite(fd, bytes, count, offset); });
}

int ScriptedInstallCalls::Fchmod(int fd, mode_t mode) {
  return Make(Call(InstallCall::kFchmod, NodeOf(fd)), [&] { return kernel_.Fchmod(fd, mode); });
}

int ScriptedInstallCalls::Fsync(int fd) {
  return Make(Call(InstallCall::kFsync, NodeOf(fd)), [&] { return kernel_.Fsync(fd); });
}

int ScriptedInstallCalls::Syncfs(int fd) {
  return Make(Call(InstallCall::kSyncfs, NodeOf(fd)), [&] { return kernel_.Syncfs(fd); });
}

int ScriptedInstallCalls::RenameAt(int fromFolder, const char* from, int toFolder, const char* to) {
  return Make(Call(InstallCall::kRenameAt, NodeAt(fromFolder, from), NodeOf(fromFolder), from, to),
              [&] { return kernel_.RenameAt(fromFolder, from, toFolder, to); });
}

int ScriptedInstallCalls::UnlinkAt(int folder, const char* name, int flags) {
  return Make(Call(InstallCall::kUnlinkAt, {}, NodeOf(folder), name),
              [&] { return kernel_.UnlinkAt(folder, name, flags); });
}

int ScriptedInstallCalls::MkdirAt(int folder, const char* name, mode_t mode) {
  return Make(Call(InstallCall::kMkdirAt, {}, NodeOf(folder), name),
              [&] { return kernel_.MkdirAt(folder, name, mode); });
}

}  // namespace rivu::test
