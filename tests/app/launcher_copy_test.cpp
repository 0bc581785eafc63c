// The launcher's copy into an installation folder and its per-user menu entry, on real files;
// the entry is read back and started by GLib's own desktop entry loader (gio launch).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/launcher_self_copy.h"
#include "app/state/menu_entry.h"
#include "app/state/program_copy.h"
#include "platform/error.h"
#include "support/run_tool.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace rivu::test {
namespace {

namespace fs = std::filesystem;

TEST(ProgramCopy, CopiesWholeAsAnExecutableAndReplacesWhatWasThere) {
  TempDir dir;
  const fs::path source = dir.Write("Downloads/TessaryII.exe", std::string(3 << 20, 'x') + "end");
  fs::permissions(source, fs::perms::owner_read | fs::perms::owner_write);
  const fs::path target = dir.path() / "Games/TessaryII/TessaryII.exe";  // folder not made yet
  CopyProgram(source.string(), target.string());
  EXPECT_EQ(ReadFileBytes(target), ReadFileBytes(source));
  EXPECT_EQ(FileMode(target), 0755u);

  // An older copy and a link in its place are replaced; what the link named stays untouched.
  dir.Write("Downloads/TessaryII.exe", "newer");
  const fs::path precious = dir.Write("precious.txt", "the player's");
  fs::remove(target);
  fs::create_symlink(precious, target);
  CopyProgram(source.string(), target.string());
  EXPECT_FALSE(fs::is_symlink(target));
  EXPECT_EQ(ReadFileBytes(target), "newer");
  EXPECT_EQ(ReadFileBytes(precious), "the player's");
  EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()),
            1);  // no hidden file left beside it
}

TEST(ProgramCopy, AMissingSourceMakesNothing) {
  TempDir dir;
  const fs::path target = dir.path() / "Games/TessaryII/TessaryII.exe";
  EXPECT_THROW(CopyProgram((dir.path() / "gone").string(), target.string()), Error);
  EXPECT_FALSE(fs::exists(dir.path() / "Games"));
  EXPECT_THROW(CopyProgram(dir.str(), target.string()), Error);  // a folder is no program
  EXPECT_FALSE(fs::exists(dir.path() / "Games"));
}

TEST(MenuEntry, LiesBelowTheUsersDataFolder) {
  struct Case {
    std::optional<std::string> dataHome;
    std::string path;
  };
  const std::string name = "/applications/ru.tessary2.launcher.desktop";
  const Case cases[] = {
      {std::nullopt, "/home/ann/.local/share" + name},
      {"", "/home/ann/.local/share" + name},
      {"/data/ann", "/data/ann" + name},
      {"relative/data", "/home/ann/.local/share" + name},  // not absolute: ignored
  };
  for (const Case& c : cases) {
    ScopedEnv env("XDG_DATA_HOME", c.dataHome);
    EXPECT_EQ(UserMenuEntryPath("/home/ann"), c.path) << c.dataHome.value_or("(unset)");
  }
}

// desktop-file-validate's verdict on a desktop entry: "" when it passes, else what it said.
std::string Validate(const fs::path& entry) {
  const ToolResult checked = RunTool({"desktop-file-validate", entry.string()});
  return checked.exitCode == 0 && checked.output.empty()
             ? ""
             : checked.output + "(exit " + std::to_string(checked.exitCode) + ")";
}

// The menu entry the package installs is a valid desktop entry.
TEST(MenuEntry, ThePackagesEntryIsValid) {
  EXPECT_EQ(Validate(fs::path(RIVU_SOURCE_DIR) / "resources/ru.tessary2.launcher.desktop"), "");
}

// GLib loads the entry as every desktop's menu does and starts it: the program must be the
// copy and its folder the installation, whatever characters the folder name holds. The entry
// is a valid desktop entry for every name.
TEST(MenuEntry, StartsTheProgramInItsFolderWhateverTheName) {
  TempDir dir;
  const std::string names[] = {"TessaryII", "Games and more", "a $HOME `x` \"q\" \\b 'ap';&",
                               "100% game", "a%%b %f %u"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const fs::path folder = dir.path() / name;
    const fs::path report = dir.path() / "report.txt";
    fs::remove(report);
    const fs::path program =
        dir.Write(name + "/TessaryII.exe", "#!/bin/sh\n{ pwd; printf '%s\\n' \"$0\" \"$#\"; } > '" +
                                               report.string() + ".new' && mv '" + report.string() +
                                               ".new' '" + report.string() + "'\n");
    fs::permissions(program, fs::perms::owner_all);
    const fs::path entry = dir.path() / "applications/ru.tessary2.launcher.desktop";
    WriteMenuEntry(entry.string(), program.string(), folder.string());
    EXPECT_EQ(Validate(entry), "") << ReadFileBytes(entry);
    const ToolResult launched = RunTool({"gio", "launch", entry.string()});
    ASSERT_EQ(launched.exitCode, 0) << launched.output << ReadFileBytes(entry);
    for (int i = 0; i < 500 && !fs::exists(report); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(ReadFileBytes(report), folder.string() + "\n" + program.string() + "\n0\n")
        << ReadFileBytes(entry);
  }
}

// Who copies: only a launcher that lives neither in the installation nor where its package
// installed it.
TEST(SelfCopy, OnlyALauncherFromElsewhereCopiesItself) {
  TempDir dir;
  const std::string game = (dir.path() / "Games/TessaryII").string();
  const std::string downloaded = dir.Write("Downloads/tessary2-launcher", "program").string();
  const std::string packaged = dir.Write("usr/bin/tessary2-launcher", "program").string();
  const std::string info = dir.Write("rivu.list", packaged + "\n").string();
  ScopedEnv env("XDG_DATA_HOME", (dir.path() / "data").string());
  const std::string entry = (dir.path() / "data/applications/ru.tessary2.launcher.desktop");

  // A package's launcher and one inside the folder copy nothing (the latter need not exist).
  for (const std::string& launcher :
       {packaged, game + "/TessaryII.exe", game + "/tessary2-launcher"}) {
    SCOPED_TRACE(launcher);
    const SelfCopy none =
        CopyLauncherIntoInstallation(game, launcher, "TessaryII.exe", dir.str(), info);
    EXPECT_TRUE(none.program.empty());
    EXPECT_FALSE(fs::exists(game));
    EXPECT_FALSE(fs::exists(entry));
  }

  // From a download folder: the copy takes the manifest's name, the entry starts it there. A
  // trailing separator or blanks around the folder do not reach the entry.
  const SelfCopy done =
      CopyLauncherIntoInstallation("  " + game + "/", downloaded, "TessaryII.exe", dir.str(), info);
  EXPECT_EQ(done.program, game + "/TessaryII.exe");
  EXPECT_EQ(done.menuEntry, entry);
  EXPECT_EQ(ReadFileBytes(done.program), "program");
  const std::string text = ReadFileBytes(entry);
  EXPECT_NE(text.find("\nExec=\"" + game + "/TessaryII.exe\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nPath=" + game + "\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace rivu::test
