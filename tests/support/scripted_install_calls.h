#pragma once
// The installation's file-system calls for a test: the kernel's, recorded in the order they
// were made (what each acted on, by device and inode), with one of them failing on demand
// (the Nth call, or the Nth call of one kind, fails with a given errno without reaching the
// kernel), or the process killing itself just before a given call. Calls from several threads are
// made one at a time, so the record is their order.
#include <sys/types.h>

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "update/install/install_calls.h"

namespace rivu::test {

enum class InstallCall {
  kOpenAt,
  kPWrite,
  kFchmod,
  kFsync,
  kSyncfs,
  kRenameAt,
  kUnlinkAt,
  kMkdirAt
};

const char* InstallCallName(InstallCall call);

// A file or folder: its device and inode (0, 0 when unknown).
struct TreeNode {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const TreeNode&) const = default;
  auto operator<=>(const TreeNode&) const = default;
};

struct RecordedInstallCall {
  InstallCall call = InstallCall::kOpenAt;
  // What the call acted on: the file or folder of its descriptor (fchmod, fsync, pwrite; for
  // syncfs only its device counts), the file renamed (renameat), else none.
  TreeNode node;
  TreeNode folder;   // the folder of an *at call
  std::string name;  // the name of an *at call (renameat: the old one)
  std::string to;    // renameat: the new name
  int result = 0;
  int error = 0;  // errno after a failure
};

class ScriptedInstallCalls : public InstallCalls {
 public:
  // The `n`th call (counted from 1), of kind `call` when given, fails with `error`.
  void FailAt(size_t n, int error, std::optional<InstallCall> call = std::nullopt);
  // The process kills itself (SIGKILL) just before its `n`th call (counted from 1): a crash at
  // that very step. For a pass run in a child process.
  void KillAt(size_t n);
  // Whether the failure asked for happened.
  bool Failed() const;
  std::vector<RecordedInstallCall> Record() const;
  // How many calls (of kind `call` when given) were made.
  size_t Count(std::optional<InstallCall> call = std::nullopt) const;

  int OpenAt(int folder, const char* name, int flags, mode_t mode) override;
  ssize_t PWrite(int fd, const void* bytes, size_t count, off_t offset) override;
  int Fchmod(int fd, mode_t mode) override;
  int Fsync(int fd) override;
  int Syncfs(int fd) override;
  int RenameAt(int fromFolder, const char* from, int toFolder, const char* to) override;
  int UnlinkAt(int folder, const char* name, int flags) override;
  int MkdirAt(int folder, const char* name, mode_t mode) override;

 private:
  // Records `call` and makes it with `kernel` unless it is the one to fail.
  template <typename Kernel>
  auto Make(RecordedInstallCall call, Kernel&& kernel) -> decltype(kernel());

  KernelInstallCalls kernel_;
  mutable std::mutex mutex_;
  std::vector<RecordedInstallCall> record_;
  std::optional<InstallCall> failKind_;
  size_t failAt_ = 0;  // 0: none
  size_t killAt_ = 0;  // 0: none
  int failError_ = 0;
  size_t seen_ = 0;  // calls counted towards failAt_
  bool failed_ = false;
};

}  // namespace rivu::test
