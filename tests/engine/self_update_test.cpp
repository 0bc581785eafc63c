// The launcher's hand-over to a new version of itself, end to end: a real launcher process
// runs a pass against nginx, fetches the new launcher, moves itself aside, starts the
// self-update script and is ended by it; the script starts the new launcher from the
// installation folder and removes the old file and itself.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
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

// Runs the installation's launcher (the stand-in) from its folder for one pass and waits for
// it; its wait status.
int RunLauncher(const fs::path& launcher, const fs::path& install, PatchServer& server,
                const fs::path& home) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(install.c_str()) != 0) _exit(126);
    execl(launcher.c_str(), "TessaryII.exe", install.c_str(), server.nginx().host().c_str(),
          (home / "user.reg").c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return status;
}

// The hand-over ends only the launcher it replaces: another installation's launcher, a
// program of the same name started from another folder, keeps running.
TEST(SelfUpdate, TheRunningLauncherIsReplacedAndTheNewOneStarted) {
  TempDir home, install, elsewhere;
  PatchServer server;
  const std::string newLauncher = "#!/bin/sh\necho \"$PWD\" > new-launcher-started\n";
  // The game's data is packed, the launcher is not: each is fetched by its own line.
  server.Publish({{"Data\\a.bin", {"game data", 1, 1}}, {"TessaryII.exe", {newLauncher, 1, 0}}});
  fs::path launcher = install.path() / "TessaryII.exe";
  fs::copy_file(RIVU_FAKE_LAUNCHER, launcher);
  fs::permissions(launcher, fs::perms::owner_all, fs::perm_options::add);
  const fs::path other = elsewhere.path() / "TessaryII.exe";
  fs::copy_file(RIVU_FAKE_LAUNCHER, other);
  pid_t unrelated = fork();
  ASSERT_GE(unrelated, 0);
  if (unrelated == 0) {
    execl(other.c_str(), "TessaryII.exe", "sleep", static_cast<char*>(nullptr));
    _exit(127);
  }

  const int status = RunLauncher(launcher, install.path(), server, home.path());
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
  EXPECT_TRUE(fs::exists(install.path() / "Data/a.bin"));
  const auto requests = server.LiveRequests();
  EXPECT_NE(std::find(requests.begin(), requests.end(), "TessaryII.exe"), requests.end());
  // The unrelated program of the same name is still running.
  int unrelatedStatus = 0;
  EXPECT_EQ(waitpid(unrelated, &unrelatedStatus, WNOHANG), 0);
  if (unrelated > 0) kill(unrelated, SIGKILL);
  waitpid(unrelated, &unrelatedStatus, 0);
}

// The installation folder recorded through a symbolic link is the folder the launcher runs
// from (its program path names the real folder): the launcher hands over to the new one there,
// as from any folder.
TEST(SelfUpdate, AnInstallationReachedThroughALinkReplacesItsLauncher) {
  TempDir home, disk;
  PatchServer server;
  const std::string newLauncher = "#!/bin/sh\necho \"$PWD\" > new-launcher-started\n";
  server.Publish({{"TessaryII.exe", {newLauncher, 1, 0}}});
  const fs::path real = disk.path() / "games/TessaryII";
  fs::create_directories(real);
  fs::create_directory_symlink(disk.path() / "games", disk.path() / "Games");
  const fs::path install = disk.path() / "Games/TessaryII";
  fs::copy_file(RIVU_FAKE_LAUNCHER, real / "TessaryII.exe");
  fs::permissions(real / "TessaryII.exe", fs::perms::owner_all, fs::perm_options::add);

  const int status = RunLauncher(install / "TessaryII.exe", install, server, home.path());
  EXPECT_FALSE(fs::exists(real / "pass-returned.txt")) << ReadFileBytes(real / "pass-returned.txt");
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
  ASSERT_TRUE(WaitFor([&] { return fs::exists(real / "new-launcher-started"); }, 20));
  EXPECT_EQ(ReadFileBytes(real / "TessaryII.exe"), newLauncher);
  EXPECT_TRUE(WaitFor(
      [&] {
        return !fs::exists(real / "TessaryII.exe.old") && !fs::exists(real / "selfupdate.cmd");
      },
      20));
}

// A self-update whose download is not the launcher the manifest describes (a captive portal's
// page, a truncated stream) leaves the running launcher exactly in place, executable, with no
// ".old" beside it, and fails the pass.
TEST(SelfUpdate, AFailedSelfUpdateLeavesTheLauncherInPlace) {
  TempDir home, install;
  PatchServer server;
  server.Publish({{"TessaryII.exe", {"#!/bin/sh\necho new\n", 1, 1}}});
  server.Tamper("TessaryII.exe", "<html>Please log in to the Wi-Fi</html>");
  fs::path launcher = install.path() / "TessaryII.exe";
  fs::copy_file(RIVU_FAKE_LAUNCHER, launcher);
  fs::permissions(launcher, fs::perms::owner_all, fs::perm_options::add);
  const std::string original = ReadFileBytes(launcher);
  const int status = RunLauncher(launcher, install.path(), server, home.path());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << "status " << status;
  EXPECT_NE(ReadFileBytes(install.path() / "pass-returned.txt").find("TessaryII.exe"),
            std::string::npos);
  EXPECT_EQ(ReadFileBytes(launcher), original);
  EXPECT_EQ(access(launcher.c_str(), X_OK), 0);
  for (const auto& e : fs::directory_iterator(install.path())) {
    const std::string name = e.path().filename().string();
    EXPECT_TRUE(name == "TessaryII.exe" || name == "pass-returned.txt") << name;
  }
}

}  // namespace
}  // namespace rivu::test
