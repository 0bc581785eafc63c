/*
 * Tests TScriptRunner, which runs lines of a Windows batch script on Linux. It covers echo and
 * "@echo off", cd with backslashes and quotes, del of files, start without waiting, and taskkill
 * by image name, each writing cmd-style messages to the given output and error streams. Captured
 * backs those streams with memory so the tests compare exact text. RunScriptFile runs a whole
 * file, which may delete itself.
 */
#include "platform/script_runner.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/process.h"
#include "platform/process_image.h"
#include "support/temp_dir.h"

namespace rivu {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;

// A runner whose output and errors are captured in memory.
class Captured {
 public:
  // The buffers, then the streams, then runner are built in declaration order, so runner is
  // declared last and receives open streams.
  explicit Captured(const std::string& dir)
      : out_(open_memstream(&outBuf_, &outLen_)),
        err_(open_memstream(&errBuf_, &errLen_)),
        runner(dir, out_, err_) {}
  // The streams are closed before their buffers are freed, because open_memstream leaves the
  // buffer to the caller.
  ~Captured() {
    std::fclose(out_);
    std::fclose(err_);
    free(outBuf_);
    free(errBuf_);
  }
  // fflush brings outBuf_ and outLen_ up to date with what was written so far.
  std::string Out() {
    std::fflush(out_);
    return std::string(outBuf_, outLen_);
  }
  std::string Err() {
    std::fflush(err_);
    return std::string(errBuf_, errLen_);
  }

 private:
  char* outBuf_ = nullptr;
  char* errBuf_ = nullptr;
  size_t outLen_ = 0, errLen_ = 0;
  std::FILE* out_;
  std::FILE* err_;

 public:
  TScriptRunner runner;
};

TEST(ScriptRunner, EchoDriveAndUnknownLines) {
  TempDir dir;
  Captured c(dir.str());
  // While echo is on, the line is echoed after the prompt (the current folder and ">"), with its
  // trailing CR dropped; after "@echo off" only echo's own text appears.
  c.runner.RunLine("echo hello there\r");
  c.runner.RunLine("@echo off");
  c.runner.RunLine("echo quiet");
  // A drive line such as "C:" is accepted silently, and a blank line is ignored.
  c.runner.RunLine("C:");
  c.runner.RunLine("/h");  // the drive line of a folder without a drive letter
  c.runner.RunLine("frobnicate --now");
  c.runner.RunLine("   ");
  EXPECT_EQ(c.Out(), dir.str() + ">echo hello there\nhello there\nquiet\n");
  EXPECT_EQ(c.Err(),
            "'/h' is not recognized as an internal or external command,\n"
            "operable program or batch file.\n"
            "'frobnicate' is not recognized as an internal or external command,\n"
            "operable program or batch file.\n");
}

TEST(ScriptRunner, ChangeDirectory) {
  TempDir dir;
  fs::create_directories(dir.path() / "Игры" / "Tessary II");
  Captured c(dir.str());
  // Backslashes separate parts, and a quoted relative path continues from the current folder.
  c.runner.RunLine("@cd \"Игры\\Tessary II\"");
  EXPECT_EQ(c.runner.CurrentDir(), (dir.path() / "Игры" / "Tessary II").string());
  c.runner.RunLine("@cd ..");
  EXPECT_EQ(c.runner.CurrentDir(), (dir.path() / "Игры").string());
  c.runner.RunLine("@cd \"" + dir.str() + "\"");
  EXPECT_EQ(c.runner.CurrentDir(), dir.str());
  // A missing folder leaves the current folder unchanged and reports to the error stream.
  c.runner.RunLine("@cd \"missing\"");
  EXPECT_EQ(c.runner.CurrentDir(), dir.str());
  EXPECT_EQ(c.Err(), "The system cannot find the path specified.\n");
}

TEST(ScriptRunner, DeleteFiles) {
  TempDir dir;
  dir.Write("Tessary II.exe.old", "old");
  dir.Write("TessaryII.exe.old", "old");
  dir.Write("keep.txt", "keep");
  fs::create_directories(dir.path() / "folder.old");
  Captured c(dir.str());
  c.runner.RunLine("@del \"Tessary II.exe.old\"");
  // The "echo yes|" prefix before del is accepted, and the file is still deleted.
  c.runner.RunLine("@echo yes| del \"TessaryII.exe.old\"");
  c.runner.RunLine("@del \"absent.old\"");
  c.runner.RunLine("@del \"folder.old\"");
  EXPECT_FALSE(fs::exists(dir.path() / "Tessary II.exe.old"));
  EXPECT_FALSE(fs::exists(dir.path() / "TessaryII.exe.old"));
  EXPECT_TRUE(fs::exists(dir.path() / "keep.txt"));
  EXPECT_TRUE(fs::exists(dir.path() / "folder.old"));  // folders are never removed
  // The error messages give the full path joined with "/".
  EXPECT_EQ(c.Err(), "Could Not Find " + dir.str() + "/absent.old\n" + dir.str() +
                         "/folder.old: Access is denied.\n");
}

TEST(ScriptRunner, StartRunsFromTheCurrentFolderWithoutWaiting) {
  TempDir dir;
  fs::create_directories(dir.path() / "inst");
  fs::path done = dir.path() / "done.txt";
  fs::path prog =
      dir.Write("inst/new launcher", "#!/bin/sh\nsleep 1\npwd > '" + done.string() + ".tmp'\nmv '" +
                                         done.string() + ".tmp' '" + done.string() + "'\n");
  chmod(prog.c_str(), 0755);
  Captured c(dir.str());
  c.runner.RunLine("@cd inst");
  // Everything after start is taken as the program name, blank included, and it runs in the
  // runner's current folder, inst.
  c.runner.RunLine("@start new launcher");  // unquoted, with a blank, as the script writes it
  c.runner.RunLine("@start missing.exe");
  EXPECT_FALSE(fs::exists(done));  // not waited for
  // Polls for up to 3000 × 10 ms, that is 30 seconds.
  for (int i = 0; i < 3000 && !fs::exists(done); ++i) usleep(10000);
  EXPECT_EQ(ReadFileBytes(done), (dir.path() / "inst").string() + "\n");
  EXPECT_NE(c.Err().find("The system cannot find the file missing.exe."), std::string::npos);
}

// Copies /bin/sleep under `name` and starts it; the copy's name is its image name.
TProcess StartSleeper(const TempDir& dir, const std::string& name) {
  // The process started from the copy takes the copy's name as its image name.
  fs::path copy = dir.path() / name;
  fs::copy_file("/bin/sleep", copy);
  chmod(copy.c_str(), 0755);
  // The path is quoted because it may hold blanks; the argument 60 keeps the sleeper alive for a
  // minute.
  auto p = StartProcess(Widen("\"" + copy.string() + "\" 60"), u"");
  if (!p) throw std::runtime_error("cannot start " + name);
  return std::move(*p);
}

TEST(ScriptRunner, TaskKillEndsProcessesByImageName) {
  TempDir dir;
  // The process id in every name keeps these images unique, so taskkill hits only this test's
  // sleepers.
  const std::string tag = std::to_string(getpid());
  const std::string target = "rk" + tag;          // short name
  const std::string other = "ro" + tag;           // must survive
  const std::string moved = "rm" + tag + ".exe";  // its file is renamed after the start
  const std::string longName = "rivu-long-image-name-" + tag + ".exe";  // beyond 15 bytes
  TProcess a1 = StartSleeper(dir, target);
  TProcess b = StartSleeper(dir, other);
  TProcess m = StartSleeper(dir, moved);
  TProcess l = StartSleeper(dir, longName);
  // The files are renamed after start, yet the processes still match the names they were started
  // under.
  fs::rename(dir.path() / moved, dir.path() / (moved + ".old"));
  fs::rename(dir.path() / longName, dir.path() / (longName + ".old"));
  EXPECT_TRUE(ProcessHasImageName(m.Pid(), moved));
  EXPECT_TRUE(ProcessHasImageName(l.Pid(), longName));
  // The name cut to 15 bytes does not match, so the full name is compared.
  EXPECT_FALSE(ProcessHasImageName(l.Pid(), longName.substr(0, 15)));
  EXPECT_FALSE(ProcessHasImageName(b.Pid(), target));

  Captured c(dir.str());
  // /IM and /F are accepted in either order, with the name quoted or bare.
  c.runner.RunLine("@taskkill /IM " + target + " /F");
  c.runner.RunLine("@taskkill /IM " + moved + " /F");
  c.runner.RunLine("@taskkill /F /IM \"" + longName + "\"");
  c.runner.RunLine("@taskkill /IM nothing-" + tag + " /F");
  for (TProcess* p : {&a1, &m, &l}) {
    EXPECT_EQ(WaitProcess(*p, 0), WaitResult::kEnded);  // gone before taskkill returned
    // A process killed by SIGKILL reports 128 + 9 = 137.
    EXPECT_EQ(p->ExitCode(), 128 + SIGKILL);
  }
  EXPECT_EQ(WaitProcess(b, 0), WaitResult::kTimedOut);
  EXPECT_NE(c.Out().find("SUCCESS: The process \"" + target + "\" with PID " +
                         std::to_string(a1.Pid()) + " has been terminated."),
            std::string::npos);
  EXPECT_EQ(c.Err(), "ERROR: The process \"nothing-" + tag + "\" not found.\n");
  // The survivor is killed and reaped here, so no sleeper outlives the test.
  kill(b.Pid(), SIGKILL);
  WaitProcess(b, kInfinite);
}

// The script has CRLF line ends and an unknown line; the run still returns 0, while a missing
// script returns 1.
TEST(ScriptRunner, RunScriptFileRunsEveryLineAndCanDeleteItself) {
  TempDir dir;
  dir.Write("a.txt", "a");
  fs::path script = dir.Write("s.cmd", "@echo off\r\nbogus\r\ndel \"a.txt\"\r\ndel \"s.cmd\"\r\n");
  std::string cwd = fs::current_path().string();
  // The script's relative del names resolve against the process's current folder, which is
  // restored afterwards.
  fs::current_path(dir.path());
  std::FILE* sink = std::fopen("/dev/null", "w");
  int rc = RunScriptFile(script.string(), sink, sink);
  std::fclose(sink);
  fs::current_path(cwd);
  EXPECT_EQ(rc, 0);
  EXPECT_FALSE(fs::exists(dir.path() / "a.txt"));
  EXPECT_FALSE(fs::exists(script));
  std::FILE* sink2 = std::fopen("/dev/null", "w");
  EXPECT_EQ(RunScriptFile((dir.path() / "none.cmd").string(), sink2, sink2), 1);
  std::fclose(sink2);
}

}  // namespace
}  // namespace rivu
