// The launcher's hand-over to a new version of itself, end to end: a real launcher process
// runs a pass against nginx, fetches the new launcher, moves itself aside, starts the
// self-update script and is ended by it; the script starts the new launcher from the
// installation folder and removes the old file and itself.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/patch_server.h"
#include "support/temp_dir.h"

namespace rivu::test {
namespace {

namespace fs = std::filesystem;

bool WaitFor(const std::function<bool()>& condition, int seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

TEST(SelfUpdate, TheRunningLauncherIsReplacedAndTheNewOneStarted) {
  TempDir home, install;
  PatchServer server;
  const std::string newLauncher = "#!/bin/sh\necho \"$PWD\" > new-launcher-started\n";
  server.Publish({{"Data\\a.bin", {"game data", 1, 1}}, {"TessaryII.exe", {newLauncher, 1, 1}}});
  fs::path launcher = install.path() / "TessaryII.exe";
  fs::copy_file(RIVU_FAKE_LAUNCHER, launcher);
  fs::permissions(launcher, fs::perms::owner_all, fs::perm_options::add);

  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(install.path().c_str()) != 0) _exit(126);
    execl(launcher.c_str(), "TessaryII.exe", install.path().c_str(), server.nginx().host().c_str(),
          (home.path() / "user.reg").c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_FALSE(fs::exists(install.path() / "pass-returned.txt"))
      << ReadFileBytes(install.path() / "pass-returned.txt");
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;

  auto listing = [&] {
    std::string out;
    for (const auto& e : fs::directory_iterator(install.path()))
      out += e.path().filename().string() + " ";
    return out;
  };
  ASSERT_TRUE(WaitFor([&] { return fs::exists(install.path() / "new-launcher-started"); }, 20))
      << "installation holds: " << listing();
  EXPECT_EQ(ReadFileBytes(install.path() / "new-launcher-started"),
            fs::canonical(install.path()).string() + "\n");
  EXPECT_EQ(ReadFileBytes(launcher), newLauncher);
  EXPECT_TRUE(WaitFor(
      [&] {
        return !fs::exists(install.path() / "TessaryII.exe.old") &&
               !fs::exists(install.path() / "selfupdate.cmd");
      },
      20));
  EXPECT_FALSE(fs::exists(install.path() / "TessaryII.exe.zip"));
}

}  // namespace
}  // namespace rivu::test
