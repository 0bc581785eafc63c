// The self-update hand-over, for real: a running "launcher" moves its file aside, puts the new
// one in place, writes selfupdate.cmd and starts it; the script runner kills it, starts the new
// launcher from the installation folder and deletes the old file and the script.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/process.h"
#include "support/quote_argument.h"
#include "support/temp_dir.h"

namespace rivu {
namespace {

namespace fs = std::filesystem;
using test::QuoteArgument;
using test::ReadFileBytes;
using test::TempDir;

// Polls for a condition that the detached processes bring about (a guard against hanging,
// not a timing requirement).
template <typename Condition>
bool Eventually(Condition done) {
  for (int i = 0; i < 6000; ++i) {
    if (done()) return true;
    usleep(10000);
  }
  return done();
}

class ScopedRuntimeDir {
 public:
  explicit ScopedRuntimeDir(const fs::path& dir) {
    if (const char* old = getenv("XDG_RUNTIME_DIR")) old_ = old;
    fs::create_directories(dir);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  }
  ~ScopedRuntimeDir() {
    if (old_.empty())
      unsetenv("XDG_RUNTIME_DIR");
    else
      setenv("XDG_RUNTIME_DIR", old_.c_str(), 1);
  }

 private:
  std::string old_;
};

TEST(SelfUpdateHandOver, KillsTheOldLauncherStartsTheNewOneAndCleansUp) {
  TempDir dir;
  ScopedRuntimeDir runtime(dir.path() / "run");
  const fs::path inst = dir.path() / "Игры" / "Tessary II";
  fs::create_directories(inst);
  fs::create_directories(dir.path() / "new");
  const fs::path oldFile = inst / "TessaryII.exe";
  const fs::path newFile = dir.path() / "new" / "TessaryII.exe";
  fs::copy_file(FAKE_LAUNCHER, oldFile);
  fs::copy_file(FAKE_LAUNCHER, newFile);
  std::ofstream(newFile, std::ios::app | std::ios::binary) << "NEW-LAUNCHER";

  std::string commandLine = QuoteArgument(oldFile.string()) + " handover " +
                            QuoteArgument(inst.string()) + " " + QuoteArgument(newFile.string());
  std::string error;
  auto old = StartProcess(Widen(commandLine), Widen(inst.string()), &error);
  ASSERT_TRUE(old) << error;
  ASSERT_EQ(WaitProcess(*old, kInfinite), WaitResult::kEnded);
  EXPECT_EQ(old->ExitCode(), 128 + SIGKILL);  // ended by the script's taskkill

  const fs::path started = inst / "started.txt";
  ASSERT_TRUE(Eventually([&] { return fs::exists(started); }));
  // Started from the installation folder, and the old launcher's lock was already free.
  EXPECT_EQ(ReadFileBytes(started), inst.string() + "\nlock\n");
  ASSERT_TRUE(Eventually([&] {
    return !fs::exists(inst / "selfupdate.cmd") && !fs::exists(inst / "TessaryII.exe.old");
  }));
  std::string installed = ReadFileBytes(oldFile);
  EXPECT_TRUE(installed.ends_with("NEW-LAUNCHER"));
  EXPECT_FALSE(fs::exists(inst / "survived.txt"));
}

TEST(SelfUpdateHandOver, TheRunnerNeverKillsItself) {
  TempDir dir;
  // The runner runs as the very program that starts it, so it bears the same image name.
  const fs::path helper = dir.path() / ("selfkill-" + std::to_string(getpid()));
  fs::copy_file(FAKE_LAUNCHER, helper);
  dir.Write("marker", "x");
  auto p = StartProcess(
      Widen(QuoteArgument(helper.string()) + " selfkill " + QuoteArgument(dir.str())), u"");
  ASSERT_TRUE(p);
  ASSERT_EQ(WaitProcess(*p, kInfinite), WaitResult::kEnded);
  EXPECT_EQ(p->ExitCode(), 128 + SIGKILL);  // the waiting parent is killed...
  // ...while the runner goes on with the next line.
  EXPECT_TRUE(Eventually([&] { return !fs::exists(dir.path() / "marker"); }));
}

}  // namespace
}  // namespace rivu
