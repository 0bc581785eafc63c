/*
 * Tests how child processes are started from Windows-style command lines: StartProcess finds the
 * program as Windows would (quotes, blanks, backslashes, an added ".exe", PATH, wine for Windows
 * programs, a runner for command scripts), StartProgram runs an argument vector exactly, and
 * WaitProcess waits with a time limit. Recording scripts write their working folder and then each
 * argument to a file, so each test reads back what the child saw. Each test works in a temporary
 * folder of its own.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace rivu {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::ScopedEnv;
using test::TempDir;

// Writes an executable shell script.
fs::path WriteScript(const TempDir& dir, const std::string& relative, const std::string& body) {
  // The interpreter line and mode 0755 let exec run the file directly.
  fs::path p = dir.Write(relative, "#!/bin/sh\n" + body + "\n");
  chmod(p.c_str(), 0755);
  return p;
}

// A script that records its working folder and then each argument on a line of `out`.
std::string RecordingBody(const fs::path& out) {
  // The whole group is redirected once, so each run overwrites the file; printf '%s\n' writes each
  // argument exactly, an empty argument as an empty line.
  return "{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" + out.string() + "'";
}

// Splits the file on newlines; a final newline adds no empty line, and an empty file gives no
// lines.
std::vector<std::string> Lines(const fs::path& file) {
  std::vector<std::string> lines;
  std::istringstream in(ReadFileBytes(file));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// An empty dir leaves the child in the caller's working folder; error may be null.
std::optional<TProcess> Start(const std::string& commandLine, const std::string& dir = "",
                              std::string* error = nullptr) {
  return StartProcess(Widen(commandLine), Widen(dir), error);
}

// Once ended, a wait with a zero limit reports kEnded again at once, and ExitCode gives the
// script's exit status.
TEST(StartProcess, StartsAndWaits) {
  TempDir dir;
  fs::path out = dir.path() / "out.txt";
  WriteScript(dir, "prog.sh", RecordingBody(out) + "\nexit 7");
  auto p = Start((dir.path() / "prog.sh").string() + " one");
  ASSERT_TRUE(p);
  EXPECT_GT(p->Pid(), 0);
  EXPECT_EQ(WaitProcess(*p, kInfinite), WaitResult::kEnded);
  EXPECT_EQ(p->ExitCode(), 7);
  EXPECT_EQ(Lines(out).back(), "one");
  EXPECT_EQ(WaitProcess(*p, 0), WaitResult::kEnded);  // waiting again stays ended
}

// Each start must fail and give a non-empty error, including a valid program with a working folder
// that does not exist.
TEST(StartProcess, FailuresAreReportedAsFailedStarts) {
  TempDir dir;
  dir.Write("not-executable", "#!/bin/sh\nexit 0\n");
  dir.Write("text.bin", "plain text, no interpreter line\n");
  chmod((dir.path() / "text.bin").c_str(), 0755);
  WriteScript(dir, "ok.sh", "exit 0");
  struct Case {
    std::string commandLine;
    std::string currentDir;
  } cases[] = {
      {(dir.path() / "missing").string(), ""},
      {"\"" + (dir.path() / "missing prog").string() + "\" arg", ""},
      {(dir.path() / "not-executable").string(), ""},  // exec refused
      {(dir.path() / "text.bin").string(), ""},        // not a format the system runs
      {(dir.path() / "ok.sh").string(), (dir.path() / "no-such-folder").string()},
      {(dir.path()).string(), ""},  // a folder is not a program
      {"", ""},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(Start(c.commandLine, c.currentDir, &error)) << c.commandLine;
    EXPECT_FALSE(error.empty()) << c.commandLine;
  }
}

// The quoted path holds a blank; "b c" stays one argument, d\"e becomes d"e and "" an empty
// argument.
TEST(StartProcess, QuotedProgramWithBlanksAndArguments) {
  TempDir dir;
  fs::path out = dir.path() / "out.txt";
  fs::path prog = WriteScript(dir, "with space/prog.sh", RecordingBody(out));
  auto p = Start("\"" + prog.string() + "\" a \"b c\" d\\\"e \"\"");
  ASSERT_TRUE(p);
  WaitProcess(*p, kInfinite);
  auto lines = Lines(out);
  // Five lines: the working folder and four arguments.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()),
            (std::vector<std::string>{"a", "b c", "d\"e", ""}));
}

// No file named "my" exists yet, so the readings are tried from the left until "my prog" is found.
TEST(StartProcess, UnquotedProgramWithBlanksIsFoundAtABlank) {
  TempDir dir;
  fs::path out = dir.path() / "out.txt";
  WriteScript(dir, "my prog", RecordingBody(out) + "\necho long >> '" + out.string() + "'");
  std::string line = (dir.path() / "my prog").string() + " x  \"y z\"";
  auto p = Start(line);
  ASSERT_TRUE(p);
  WaitProcess(*p, kInfinite);
  EXPECT_EQ(Lines(out),
            (std::vector<std::string>{fs::current_path().string(), "x", "y z", "long"}));

  // A shorter reading that exists wins, as Windows looks from the left.
  WriteScript(dir, "my", RecordingBody(out) + "\necho short >> '" + out.string() + "'");
  p = Start(line);
  ASSERT_TRUE(p);
  WaitProcess(*p, kInfinite);
  // Now "my" is started and "prog" becomes its first argument.
  EXPECT_EQ(Lines(out),
            (std::vector<std::string>{fs::current_path().string(), "prog", "x", "y z", "short"}));
}

TEST(StartProcess, BackslashesAndExeSuffixAndPath) {
  TempDir dir;
  fs::path out = dir.path() / "out.txt";
  WriteScript(dir, "sub/tool.exe", RecordingBody(out));
  // The backslashes are taken as folder separators.
  std::string composed = dir.str() + "\\sub\\tool";  // ".exe" is added to a bare name
  auto p = Start(composed + " arg");
  ASSERT_TRUE(p);
  WaitProcess(*p, kInfinite);
  EXPECT_EQ(Lines(out).back(), "arg");

  auto sh = Start("sh -c \"exit 3\"");  // found on PATH
  ASSERT_TRUE(sh);
  WaitProcess(*sh, kInfinite);
  EXPECT_EQ(sh->ExitCode(), 3);
}

// The working folder may be given with backslashes as well; pwd shows it with slashes.
TEST(StartProcess, CurrentDirectoryIsHonoured) {
  TempDir dir;
  fs::path out = dir.path() / "out.txt";
  fs::path prog = WriteScript(dir, "prog.sh", RecordingBody(out));
  fs::create_directories(dir.path() / "work" / "deeper");
  auto p = Start(prog.string(), dir.str() + "\\work\\deeper");
  ASSERT_TRUE(p);
  WaitProcess(*p, kInfinite);
  EXPECT_EQ(Lines(out).at(0), (dir.path() / "work" / "deeper").string());

  // A relative program is taken from the caller's folder, not from the new working folder.
  std::string relative = fs::relative(prog, fs::current_path()).string();
  p = Start(relative, dir.str() + "/work");
  ASSERT_TRUE(p);
  WaitProcess(*p, kInfinite);
  // pwd shows the new folder, so the program was found before the folder was changed.
  EXPECT_EQ(Lines(out).at(0), (dir.path() / "work").string());
}

TEST(StartProcess, WaitLimitAndDetachedChild) {
  TempDir dir;
  // exec makes the sleep itself the child, so the PID killed below is the sleeping process.
  fs::path prog = WriteScript(dir, "sleeper.sh", "exec sleep 60");
  int leaked = open("/dev/zero", O_RDONLY);  // not close-on-exec: must not reach the child
  ASSERT_GE(leaked, 0);
  auto p = Start(prog.string());
  close(leaked);
  ASSERT_TRUE(p);
  // With a 100 ms limit the wait returns kTimedOut while the child still runs.
  EXPECT_EQ(WaitProcess(*p, 100), WaitResult::kTimedOut);
  EXPECT_EQ(getsid(p->Pid()), p->Pid());  // its own session
  // Without an output file, input, output and errors all go to /dev/null.
  for (int fd = 0; fd < 3; ++fd)
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(p->Pid()) + "/fd/" + std::to_string(fd)),
              "/dev/null");
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(p->Pid()) + "/fd/" + std::to_string(leaked)));
  kill(p->Pid(), SIGKILL);
  EXPECT_EQ(WaitProcess(*p, kInfinite), WaitResult::kEnded);
  // A child killed by a signal reports 128 plus the signal number: 128 + 9 = 137.
  EXPECT_EQ(p->ExitCode(), 128 + SIGKILL);
}

// The file's contents mark it as a Windows program, so it is run through wine found on PATH.
TEST(StartProcess, WindowsProgramsNeedWine) {
  TempDir dir;
  fs::path game = dir.Write("game.exe", "MZ\x90\x00 not really a program");
  fs::path bin = dir.path() / "bin";
  fs::create_directories(bin);
  {
    // PATH starts with the still-empty bin folder, and the start fails with an error naming wine.
    ScopedEnv path("PATH", bin.string() + ":/usr/bin:/bin");
    std::string error;
    EXPECT_FALSE(Start(game.string(), "", &error));
    EXPECT_NE(error.find("wine"), std::string::npos);
  }
  fs::path out = dir.path() / "out.txt";
  WriteScript(dir, "bin/wine", RecordingBody(out));
  ScopedEnv path("PATH", bin.string() + ":/usr/bin:/bin");
  auto p = Start(game.string() + " -window", dir.str());
  ASSERT_TRUE(p);
  WaitProcess(*p, kInfinite);
  // wine is started in the working folder with the game's path and then its arguments.
  EXPECT_EQ(Lines(out), (std::vector<std::string>{dir.str(), game.string(), "-window"}));
}

// StartProgram runs exactly the program and arguments it is given (no search, no runner), with
// its environment entries over the caller's, and its output and errors in the given file.
TEST(StartProgram, RunsTheProgramAsGivenWithItsEnvironmentAndOutputFile) {
  TempDir dir;
  // The old line is absent from the expected content, so the output file is emptied, not appended
  // to.
  fs::path out = dir.Write("out.log", "left from an earlier start\n");
  fs::path prog = WriteScript(dir, "prog",
                              "pwd; echo \"A=$A B=$B C=${C-unset}\"\n"
                              "for a in \"$@\"; do echo \"[$a]\"; done\n"
                              "echo to-stderr >&2\nread x && echo \"stdin: $x\"\nexit 4");
  ScopedEnv a("A", "caller");
  ScopedEnv b("B", "kept");
  // A is overridden, B is kept from the caller and C, unset here, is added.
  ScopedEnv c("C", std::nullopt);
  TStartOptions options;
  options.environment = {"A=override", "C=new"};
  options.outputFile = out.string();
  std::string error;
  // "one two" stays one argument and the quotes reach the program literally; the trailing slash of
  // the folder does not show in pwd.
  auto p =
      StartProgram({prog.string(), "one two", "\"q\""}, Widen(dir.str() + "/"), options, &error);
  ASSERT_TRUE(p) << error;
  EXPECT_EQ(WaitProcess(*p, kInfinite), WaitResult::kEnded);
  EXPECT_EQ(p->ExitCode(), 4);
  // Errors land in the same file, in order; no "stdin:" line appears because read finds no input.
  EXPECT_EQ(ReadFileBytes(out),
            dir.str() + "\nA=override B=kept C=new\n[one two]\n[\"q\"]\nto-stderr\n");

  // A new output file is the user's alone.
  options.outputFile = (dir.path() / "new.log").string();
  p = StartProgram({prog.string()}, Widen(dir.str()), options, &error);
  ASSERT_TRUE(p) << error;
  EXPECT_EQ(WaitProcess(*p, kInfinite), WaitResult::kEnded);
  // The new file has mode 0600: read and write for the owner only.
  EXPECT_EQ(fs::status(options.outputFile).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  // An output file that cannot be made leaves the output on /dev/null; the start still works.
  options.outputFile = (dir.path() / "no-such-folder" / "out.log").string();
  p = StartProgram({prog.string()}, Widen(dir.str()), options, &error);
  ASSERT_TRUE(p) << error;
  EXPECT_EQ(WaitProcess(*p, kInfinite), WaitResult::kEnded);
  EXPECT_FALSE(fs::exists(options.outputFile));
}

TEST(StartProgram, ReportsAFailedStart) {
  TempDir dir;
  fs::path plain = dir.Write("plain.sh", "#!/bin/sh\nexit 0\n");  // not executable
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    std::string dir;
  };
  // "sh" is not found because no PATH search is made; an empty argument vector fails too.
  const Case cases[] = {
      {"no program", {}, ""},
      {"missing file", {(dir.path() / "missing").string()}, ""},
      {"a name is not searched for", {"sh", "-c", "true"}, ""},
      {"a file that is not executable", {plain.string()}, ""},
      {"missing working folder", {"/bin/true"}, (dir.path() / "missing").string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(StartProgram(c.argv, Widen(c.dir), {}, &error));
    EXPECT_FALSE(error.empty());
  }
}

// A quoted backslash path without ".exe" resolves to game.exe, and the arguments after it are
// split off.
TEST(FindCommandLineProgram, FindsWhatStartProcessWouldStart) {
  TempDir dir;
  fs::path game = dir.Write("My Games/game.exe", "MZ\x90\x00");
  auto found = FindCommandLineProgram(Widen("\"" + dir.str() + "\\My Games\\game\" -window"));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->path, game.string());
  EXPECT_EQ(found->args, (std::vector<std::string>{"-window"}));
  EXPECT_TRUE(IsWindowsProgram(found->path));
  EXPECT_FALSE(IsWindowsProgram("/bin/sh"));
  EXPECT_FALSE(IsWindowsProgram((dir.path() / "missing").string()));
  // A program that does not exist gives nullopt.
  EXPECT_FALSE(FindCommandLineProgram(Widen(dir.str() + "/missing.exe")));
}

TEST(StartProcess, CommandScriptsRunThroughTheScriptRunner) {
  TempDir dir;
  dir.Write("victim.txt", "x");
  fs::path out = dir.path() / "env.txt";
  WriteScript(dir, "child.sh", "env > '" + out.string() + "'");
  dir.Write("Run Me.CMD", "@echo off\r\ndel \"victim.txt\"\r\nstart child.sh\r\n");
  // The upper-case ".CMD" and the blank in the name still select the script runner.
  auto p = Start("\"" + dir.str() + "\\Run Me.CMD\"", dir.str());
  ASSERT_TRUE(p);
  EXPECT_EQ(WaitProcess(*p, kInfinite), WaitResult::kEnded);
  EXPECT_EQ(p->ExitCode(), 0);
  // The script's del ran in the working folder.
  EXPECT_FALSE(fs::exists(dir.path() / "victim.txt"));
  // The started child runs on its own; wait for its output file to be complete.
  for (int i = 0; i < 3000 && ReadFileBytes(out).find("PATH=") == std::string::npos; ++i)
    usleep(10000);
  // The loop above waits at most 3000 times 10 ms, 30 seconds; after that the check runs on
  // whatever was written.
  std::string env = ReadFileBytes(out);
  EXPECT_NE(env.find("PATH="), std::string::npos);
  EXPECT_EQ(env.find(kRunScriptVariable), std::string::npos);  // the marker is not passed on
}

}  // namespace
}  // namespace rivu
