#pragma once
// The command interpreter for the small dialect the self-update script is written in.
//
//   @echo off                  no more echoing of lines ("@" silences one line)
//   C:                         a drive switch: nothing to do on this platform
//   cd "dir"                   changes the runner's current folder
//   taskkill /IM name /F       ends by force the current user's processes with image name
//                              `name` (process_image.h) whose program is the file `name` of
//                              the current folder (or that file moved aside as `name`.old),
//                              never the runner itself, and waits until they are gone (so
//                              their files and locks are released)
//   start name                 starts `name`, a command line, from the current folder,
//                              detached, without waiting; found in the current folder or PATH
//   del "file"                 deletes a file (relative to the current folder)
//   echo yes| del "file"       the same; the piped answer is not needed
//
// Any other line prints an error like a command interpreter and the script goes on; so does
// a command that fails. The runner never changes the process's own working folder: it keeps
// the current folder itself and hands it to the programs it starts.
//
// How a script is run: StartProcess on a ".cmd" or ".bat" file re-executes the running program
// with RIVU_RUN_SCRIPT set, and the start-up hook in process.cpp calls RunScriptFile (see
// process.h). Script files are UTF-8 (the OEM code page of this platform), CR LF or LF.
#include <cstdio>
#include <string>
#include <string_view>

namespace rivu {

class TScriptRunner {
 public:
  // Messages go to `out` (command output, echo) and `err` (errors).
  TScriptRunner(std::string currentDir, std::FILE* out, std::FILE* err);

  void RunLine(std::string_view line);
  const std::string& CurrentDir() const { return currentDir_; }

 private:
  void Run(std::string_view command);
  void ChangeDir(std::string_view arg);
  void TaskKill(std::string_view args);
  void Start(std::string_view args);
  void Delete(std::string_view args);
  std::string Resolve(std::string_view arg) const;

  std::string currentDir_;
  std::FILE* out_;
  std::FILE* err_;
  bool echo_ = true;
};

// Runs every line of the script in `path`, starting in the process's working folder.
// Returns 0, or 1 when the script cannot be read.
int RunScriptFile(const std::string& path, std::FILE* out, std::FILE* err);

}  // namespace rivu
