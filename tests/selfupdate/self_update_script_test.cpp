/*
 * Checks the script WriteSelfUpdateScript writes into an installation folder: its exact bytes for
 * a folder without a drive letter and for a Windows path with one, and an UpdateError of kind
 * kLocalFile when the folder is missing. The expected texts name the running program's file name
 * in the taskkill, start and first del lines, and the given launcher name only in the "echo yes|
 * del" line.
 */
#include "update/selfupdate/self_update_script.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/error.h"
#include "platform/program_path.h"
#include "support/temp_dir.h"
#include "update/base/update_error.h"

namespace rivu {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;

// exe_ and running_ both come from RunningProgramPath, so each expectation names the same image
// that the script is asked to kill and restart.
class SelfUpdateScriptTest : public ::testing::Test {
 protected:
  const std::string exe_ = fs::path(RunningProgramPath()).filename().string();
  const WideString running_ = Widen(RunningProgramPath());
};

TEST_F(SelfUpdateScriptTest, EightLinesByteForByte) {
  TempDir dir;
  const fs::path inst = dir.path() / "Игры" / "Tessary II";
  fs::create_directories(inst);
  // The 500 bytes written here must be gone. Any leftover byte after the eight CRLF-ended lines
  // would make the comparison below fail, so this shows that the file is replaced rather than
  // appended to.
  dir.Write("Игры/Tessary II/selfupdate.cmd", std::string(500, 'x'));  // overwritten
  WriteSelfUpdateScript(Widen(inst.string()), running_, u"TessaryII.exe");
  EXPECT_EQ(ReadFileBytes(inst / "selfupdate.cmd"),
            "@echo off\r\n" + dir.str().substr(0, 2) + "\r\n" +  // "/t": no drive here
                "cd \"" + inst.string() + "\"\r\n" +             // OEM code page: UTF-8
                "taskkill /IM " + exe_ + " /F\r\n" +             //
                "start " + exe_ + "\r\n" +                       //
                "del \"" + exe_ + ".old\"\r\n" +                 //
                "echo yes| del \"TessaryII.exe.old\"\r\n" +      //
                "del \"selfupdate.cmd\"\r\n");
}

TEST_F(SelfUpdateScriptTest, DriveLetterFolderAndLauncherName) {
  TempDir dir;
  const fs::path cwd = fs::current_path();
  // The working folder moves into the temporary folder, so the relative folder made below and the
  // script written into it stay inside the test's own files.
  fs::current_path(dir.path());
  fs::create_directories("C:/Games/Тессари");  // a composed Windows path, relative here
  WriteSelfUpdateScript(u"C:\\Games\\Тессари", running_, u"Tessary Launcher.exe");
  std::string text = ReadFileBytes("C:/Games/Тессари/selfupdate.cmd");
  // The working folder is restored before the comparison, so a failing EXPECT does not leave later
  // tests in the temporary folder.
  fs::current_path(cwd);
  // With a drive letter, the second line is "C:" alone, and the cd line keeps the backslashes of
  // the given folder.
  EXPECT_EQ(text, "@echo off\r\nC:\r\ncd \"C:\\Games\\Тессари\"\r\ntaskkill /IM " + exe_ +
                      " /F\r\nstart " + exe_ + "\r\ndel \"" + exe_ +
                      ".old\"\r\necho yes| del \"Tessary Launcher.exe.old\"\r\n"
                      "del \"selfupdate.cmd\"\r\n");
}

// The failure of a step of the pass, of the kind its cause gives.
TEST_F(SelfUpdateScriptTest, UnwritableFolderRaisesAnError) {
  TempDir dir;
  try {
    WriteSelfUpdateScript(Widen((dir.path() / "missing").string()), running_, u"TessaryII.exe");
    ADD_FAILURE() << "no error";
  } catch (const UpdateError& e) {
    EXPECT_EQ(e.Kind(), FailureKind::kLocalFile);
    EXPECT_NE(std::string(e.what()).find("missing"), std::string::npos) << e.what();
  }
  // The missing folder must still be missing afterwards: a failed write does not create it.
  EXPECT_FALSE(fs::exists(dir.path() / "missing"));
}

}  // namespace
}  // namespace rivu
