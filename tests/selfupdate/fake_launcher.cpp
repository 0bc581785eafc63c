// A stand-in for the launcher in the hand-over tests, built from the real pieces: the
// single-instance lock, the running program's path, the self-update script writer and the
// process starter (which carries the script runner).
//
//   fake_launcher                           the "new launcher": records its working folder and
//                                           whether it got the "Rivu" lock in started.txt
//   fake_launcher handover INSTALL NEWFILE  the "old launcher": moves its own file aside as
//                                           <name>.old, puts NEWFILE in place as
//                                           TessaryII.exe, writes selfupdate.cmd, starts it and
//                                           waits (and should be killed while waiting)
//   fake_launcher selfkill FOLDER           starts a script that kills every process with this
//                                           program's image name and then deletes FOLDER/marker
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/process.h"
#include "platform/program_path.h"
#include "platform/single_instance.h"
#include "update/selfupdate/self_update_script.h"

namespace fs = std::filesystem;
using namespace rivu;

namespace {

void WriteAtomically(const fs::path& path, const std::string& text) {
  fs::path tmp = path.string() + ".tmp";
  std::ofstream(tmp, std::ios::binary) << text;
  fs::rename(tmp, path);
}

int NewLauncher() {
  TSingleInstance lock("Rivu");
  WriteAtomically("started.txt",
                  fs::current_path().string() + "\n" + (lock.Acquired() ? "lock" : "busy") + "\n");
  return 0;
}

int OldLauncher(const std::string& installDir, const std::string& newFile) {
  TSingleInstance lock("Rivu");
  if (!lock.Acquired()) return 5;
  const WideString installWide = Widen(installDir);
  const fs::path running = RunningProgramPath();
  const fs::path old = fs::path(installDir) / (running.filename().string() + ".old");
  fs::remove(old);
  fs::rename(running, old);
  fs::copy_file(newFile, fs::path(installDir) / "TessaryII.exe");
  fs::permissions(fs::path(installDir) / "TessaryII.exe", fs::perms::owner_all);
  WriteSelfUpdateScript(installWide, Widen(running.string()), u"TessaryII.exe");
  auto script = StartProcess(u"\"" + installWide + u"\\selfupdate.cmd\"", u"./");
  if (!script) return 4;
  WaitProcess(*script, kInfinite);
  WriteAtomically(fs::path(installDir) / "survived.txt", "the script did not end me\n");
  return 3;
}

int SelfKill(const std::string& folder) {
  const std::string name = fs::path(RunningProgramPath()).filename().string();
  const fs::path script = fs::path(folder) / "k.cmd";
  std::ofstream(script, std::ios::binary)
      << "@echo off\r\ntaskkill /IM " << name << " /F\r\ndel \"marker\"\r\n";
  auto runner = StartProcess(Widen("\"" + script.string() + "\""), Widen(folder));
  if (!runner) return 4;
  WaitProcess(*runner, kInfinite);
  return 3;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode.empty()) return NewLauncher();
  if (mode == "handover" && argc == 4) return OldLauncher(argv[2], argv[3]);
  if (mode == "selfkill" && argc == 3) return SelfKill(argv[2]);
  std::fprintf(stderr, "usage: fake_launcher [handover INSTALL NEWFILE | selfkill FOLDER]\n");
  return 2;
}
