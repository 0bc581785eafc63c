#include "platform/single_instance.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/temp_dir.h"

namespace rivu {
namespace {

// The lock file of `name` for this user in `folder`.
std::string LockFile(const std::string& folder, const std::string& name) {
  return folder + "/" + name + "-" + std::to_string(getuid()) + ".lock";
}

// Whether an exclusive flock on the file at `path` is held by another open file (a holder of
// the lock); false when there is no such file.
bool HeldByAnother(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

TEST(SingleInstance, OneHolderAtATime) {
  test::TempDir dir;
  auto first = std::make_unique<TSingleInstance>("Rivu", dir.str());
  ASSERT_TRUE(first->Acquired());
  EXPECT_TRUE(HeldByAnother(LockFile(dir.str(), "Rivu")));
  EXPECT_FALSE(TSingleInstance("Rivu", dir.str()).Acquired());
  EXPECT_TRUE(TSingleInstance("Other", dir.str()).Acquired());

  // Another process sees it held, and free once the holder is gone.
  auto tryInChild = [&] {
    pid_t pid = fork();
    if (pid == 0) _exit(TSingleInstance("Rivu", dir.str()).Acquired() ? 0 : 1);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(tryInChild(), 1);
  first.reset();
  EXPECT_FALSE(HeldByAnother(LockFile(dir.str(), "Rivu")));
  EXPECT_EQ(tryInChild(), 0);
}

TEST(SingleInstance, FollowsXdgRuntimeDir) {
  test::TempDir dir;
  setenv("XDG_RUNTIME_DIR", dir.str().c_str(), 1);
  TSingleInstance lock("Rivu");
  EXPECT_TRUE(lock.Acquired());
  EXPECT_TRUE(HeldByAnother(LockFile(dir.str(), "Rivu")));
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(RuntimeFolder(), "/tmp");
}

TEST(SingleInstance, UnusableFolderMeansNotAcquired) {
  EXPECT_FALSE(TSingleInstance("Rivu", "/nonexistent/folder").Acquired());
}

}  // namespace
}  // namespace rivu
