/*
 * Runs a batch script the way the Windows command interpreter would, for a small set of commands:
 * echo, cd, taskkill, start, del, drive switches and pipes. RunScriptFile feeds each line of the
 * file to one TScriptRunner, and Run dispatches on the line's first word. The runner keeps the
 * current folder, against which Resolve makes relative paths absolute and which cd changes, and
 * the echo flag. Failures are printed to err_ in the interpreter's wording and never stop the
 * script.
 */
#include "platform/script_runner.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/command_line.h"
#include "platform/native_path.h"
#include "platform/process.h"
#include "platform/process_image.h"
#include "platform/text.h"

namespace rivu {
namespace {

// How long taskkill waits for each process to be gone.
constexpr int kKillWaitMs = 10000;

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string WithoutQuotes(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c != '"') out += c;
  return Trim(out);
}

// The position of the whole word `word` (ASCII case-insensitive) in `text`, or npos.
size_t FindWord(std::string_view text, std::string_view word) {
  // The text is lowered but the word is not, so callers pass the word in lower case. A match
  // counts only between blanks or the text's ends, so "/im" is found in "/F /IM a.exe" at 3 but
  // never inside "/image".
  std::string lower = LowerAscii(text);
  for (size_t p = lower.find(word); p != std::string::npos; p = lower.find(word, p + 1)) {
    bool startOk = p == 0 || IsBlank(lower[p - 1]);
    size_t end = p + word.size();
    bool endOk = end == lower.size() || IsBlank(lower[end]);
    if (startOk && endOk) return p;
  }
  return std::string::npos;
}

std::string CurrentWorkingDir() {
  std::error_code ec;
  auto dir = std::filesystem::current_path(ec);
  return ec ? std::string("/") : dir.string();
}

}  // namespace

TScriptRunner::TScriptRunner(std::string currentDir, std::FILE* out, std::FILE* err)
    : currentDir_(std::move(currentDir)), out_(out), err_(err) {}

void TScriptRunner::RunLine(std::string_view rawLine) {
  std::string line = Trim(rawLine);
  if (line.empty()) return;
  // A leading "@" only silences the echo of this one line: "@echo off" runs "echo off" without
  // printing its prompt.
  bool silent = line.front() == '@';
  if (silent) line = Trim(std::string_view(line).substr(1));
  if (echo_ && !silent) std::fprintf(out_, "%s>%s\n", currentDir_.c_str(), line.c_str());
  if (!line.empty()) Run(line);
  std::fflush(out_);
  std::fflush(err_);
}

void TScriptRunner::Run(std::string_view command) {
  // A pipe: the left side (the "echo yes" answering a prompt) only feeds the right side.
  bool quoted = false;
  for (size_t i = 0; i < command.size(); ++i) {
    // A "|" inside double quotes belongs to an argument and does not split the command.
    if (command[i] == '"') quoted = !quoted;
    if (command[i] == '|' && !quoted) {
      std::string left = Trim(command.substr(0, i));
      std::string right = Trim(command.substr(i + 1));
      if (right.empty()) {
        std::fprintf(err_, "The syntax of the command is incorrect.\n");
        return;
      }
      // The left side runs first unless it is an echo. The right side goes through Run again, so
      // further pipes in it are split the same way.
      if (LowerAscii(left.substr(0, left.find_first_of(" \t"))) != "echo") Run(left);
      Run(right);
      return;
    }
  }
  size_t wordEnd = 0;
  while (wordEnd < command.size() && !IsBlank(command[wordEnd])) ++wordEnd;
  std::string word = LowerAscii(command.substr(0, wordEnd));
  std::string args = Trim(command.substr(wordEnd));

  // Only a whole command of one letter and a colon, e.g. "D:", counts; "D: x" falls through to the
  // unrecognized message.
  if (command.size() == 2 && command[1] == ':' &&
      ((command[0] >= 'A' && command[0] <= 'Z') || (command[0] >= 'a' && command[0] <= 'z')))
    return;  // a drive switch: one file system, nothing to switch
  if (word == "echo") {
    std::string lower = LowerAscii(args);
    // ON and OFF are matched in any case and only set the flag. Bare echo reports the flag, and
    // any other text is printed as given.
    if (lower == "off" || lower == "on")
      echo_ = lower == "on";
    else if (args.empty())
      std::fprintf(out_, "ECHO is %s.\n", echo_ ? "on" : "off");
    else
      std::fprintf(out_, "%s\n", args.c_str());
  } else if (word == "cd" || word == "chdir") {
    ChangeDir(args);
  } else if (word == "taskkill") {
    TaskKill(args);
  } else if (word == "start") {
    Start(args);
  } else if (word == "del" || word == "erase") {
    Delete(args);
  } else {
    std::fprintf(err_,
                 "'%s' is not recognized as an internal or external command,\n"
                 "operable program or batch file.\n",
                 std::string(command.substr(0, wordEnd)).c_str());
  }
}

std::string TScriptRunner::Resolve(std::string_view arg) const {
  std::string native = ToNativePath(arg);
  // A relative path is joined with exactly one slash: "x.exe" gives "/g/x.exe" in "/g" and
  // "/x.exe" in "/".
  if (!native.empty() && native.front() == '/') return native;
  return currentDir_ + (currentDir_.ends_with('/') ? "" : "/") + native;
}

void TScriptRunner::ChangeDir(std::string_view args) {
  std::string arg(args);
  // The /d switch is dropped in any case, but only as a word of its own, so a folder argument
  // "/dx" is kept whole.
  if (LowerAscii(arg.substr(0, 2)) == "/d" && (arg.size() == 2 || IsBlank(arg[2])))
    arg = Trim(std::string_view(arg).substr(2));
  arg = WithoutQuotes(arg);
  if (arg.empty()) {
    std::fprintf(out_, "%s\n", currentDir_.c_str());
    return;
  }
  std::string target = Resolve(arg);
  struct stat st;
  if (::stat(target.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::fprintf(err_, "The system cannot find the path specified.\n");
    return;
  }
  // The folder is normalized lexically, without resolving links, and trailing slashes are dropped
  // except for the root: "/g/sub/.." becomes "/g".
  std::string normal = std::filesystem::path(target).lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  currentDir_ = normal;
}

void TScriptRunner::TaskKill(std::string_view args) {
  size_t im = FindWord(args, "/im");
  if (im == std::string::npos) {
    std::fprintf(err_, "ERROR: Invalid syntax. /IM name expected.\n");
    return;
  }
  bool force = FindWord(args.substr(0, im), "/f") != std::string::npos;
  // The name runs to the end or to a final /F, so that a name with blanks needs no quotes.
  std::string after = Trim(args.substr(im + 3));
  size_t f = FindWord(after, "/f");
  // Only a /f that ends the arguments is taken as the switch, so "/IM My Game.exe /F" gives the
  // name "My Game.exe" and a forced kill.
  if (f != std::string::npos && Trim(std::string_view(after).substr(f + 2)).empty()) {
    force = true;
    after = Trim(std::string_view(after).substr(0, f));
  }
  std::string name = WithoutQuotes(after);
  if (name.empty()) {
    std::fprintf(err_, "ERROR: Invalid syntax. /IM name expected.\n");
    return;
  }
  // Only the program of this folder: a process of the same name started from another folder
  // (another installation's launcher) is none of this script's business.
  std::vector<FileIdentity> files;
  // A process matches when it runs the named file in this folder, or that name with ".old"
  // appended; the files are compared by identity, not by path text.
  for (const std::string& candidate : {Resolve(name), Resolve(name + ".old")})
    if (auto id = IdentifyFile(candidate)) files.push_back(*id);
  std::vector<pid_t> pids;
  for (pid_t pid : FindProcessesByImageName(name))
    for (const FileIdentity& id : files)
      if (ProcessRunsFile(pid, id)) {
        pids.push_back(pid);
        break;
      }
  if (pids.empty()) {
    std::fprintf(err_, "ERROR: The process \"%s\" not found.\n", name.c_str());
    return;
  }
  for (pid_t pid : pids) {
    // /f sends SIGKILL and otherwise SIGTERM. Each process gets its own success or error line.
    if (KillProcessByImage(pid, name, force ? SIGKILL : SIGTERM, kKillWaitMs))
      std::fprintf(out_, "SUCCESS: The process \"%s\" with PID %d has been terminated.\n",
                   name.c_str(), static_cast<int>(pid));
    else
      std::fprintf(err_, "ERROR: The process \"%s\" with PID %d could not be terminated.\n",
                   name.c_str(), static_cast<int>(pid));
  }
}

void TScriptRunner::Start(std::string_view args) {
  std::string commandLine(args);
  if (!commandLine.empty() && commandLine.front() == '"') {  // a quoted title comes first
    size_t close = commandLine.find('"', 1);
    // The first quoted string is a window title and is dropped: start "" "x.exe" -a leaves "x.exe"
    // -a. A title with no closing quote leaves nothing to start.
    commandLine = close == std::string::npos ? "" : Trim(commandLine.substr(close + 1));
  }
  if (commandLine.empty()) {
    std::fprintf(err_, "start: no program to start.\n");
    return;
  }
  // The program is looked up in the current folder first, then in the folders PathFolders returns.
  std::vector<std::string> dirs{currentDir_};
  for (auto& d : PathFolders()) dirs.push_back(std::move(d));
  std::string why;
  if (!StartProcessSearching(Widen(commandLine), Widen(currentDir_), dirs, &why))
    std::fprintf(err_, "The system cannot find the file %s. (%s)\n", commandLine.c_str(),
                 why.c_str());
}

void TScriptRunner::Delete(std::string_view args) {
  std::vector<std::string> names;
  for (auto& a : SplitArguments(args)) {
    // Any two-character argument starting with "/", such as /q or /f, is a switch and is ignored.
    bool isSwitch = a.size() == 2 && a[0] == '/';
    if (!isSwitch && !a.empty()) names.push_back(std::move(a));
  }
  if (names.empty()) {
    std::fprintf(err_, "The syntax of the command is incorrect.\n");
    return;
  }
  for (const auto& name : names) {
    std::string target = Resolve(name);
    struct stat st;
    // lstat does not follow a symbolic link, so del removes the link itself. Folders are refused,
    // and every name is tried even after a failure.
    if (::lstat(target.c_str(), &st) != 0) {
      std::fprintf(err_, "Could Not Find %s\n", target.c_str());
    } else if (S_ISDIR(st.st_mode)) {
      std::fprintf(err_, "%s: Access is denied.\n", target.c_str());
    } else if (::unlink(target.c_str()) != 0) {
      std::fprintf(err_, "%s: Access is denied. (%s)\n", target.c_str(), std::strerror(errno));
    }
  }
}

int RunScriptFile(const std::string& path, std::FILE* out, std::FILE* err) {
  // Read whole first: the script may delete itself on its last line. (Plain stdio: this runs
  // before main, when the C++ streams may not be set up yet.)
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) {
    std::fprintf(err, "The system cannot find the file %s.\n", path.c_str());
    return 1;
  }
  std::string text;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, in)) > 0;) text.append(buf, n);
  std::fclose(in);
  TScriptRunner runner(CurrentWorkingDir(), out, err);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a newline is still run, and a trailing newline adds no empty line.
    if (end == std::string::npos) end = text.size();
    runner.RunLine(std::string_view(text).substr(start, end - start));
    start = end + 1;
  }
  // The result is 0 whatever the commands did; only a script that cannot be opened gives 1.
  return 0;
}

}  // namespace rivu
