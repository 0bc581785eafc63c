#include "platform/single_instance.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/temp_dir.h"

namespace rivu {
namespace {

TEST(SingleInstance, OneHolderAtATime) {
  test::TempDir dir;
  auto first = std::make_unique<TSingleInstance>("Rivu", dir.str());
  ASSERT_TRUE(first->Acquired());
  EXPECT_EQ(first->LockPath(), dir.str() + "/Rivu-" + std::to_string(getuid()) + ".lock");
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
  EXPECT_EQ(tryInChild(), 0);
}

TEST(SingleInstance, FollowsXdgRuntimeDir) {
  test::TempDir dir;
  setenv("XDG_RUNTIME_DIR", dir.str().c_str(), 1);
  TSingleInstance lock("Rivu");
  EXPECT_TRUE(lock.Acquired());
  EXPECT_EQ(lock.LockPath(), dir.str() + "/Rivu-" + std::to_string(getuid()) + ".lock");
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(RuntimeFolder(), "/tmp");
}

TEST(SingleInstance, UnusableFolderMeansNotAcquired) {
  EXPECT_FALSE(TSingleInstance("Rivu", "/nonexistent/folder").Acquired());
}

}  // namespace
}  // namespace rivu
