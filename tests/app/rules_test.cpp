// The launcher shell's rules as plain functions: the start decision, the folder button's
// paths, the progress text and rounding.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "app/folder_rules.h"
#include "app/progress_text.h"
#include "app/start_decision.h"
#include "support/temp_dir.h"

namespace rivu {
namespace {

TEST(StartDecision, Table) {
  const std::u16string launcher = u"/home/ann/Games/TessaryII/TessaryII.exe";
  struct Case {
    const char16_t* stored;
    bool update;
  };
  const Case cases[] = {
      {u"/home/ann/Games/TessaryII", true},
      {u"/HOME/ANN/GAMES/tessaryii", false},     // another folder: letter case counts
      {u"   /home/ann/Games/TessaryII", true},   // leading spaces are trimmed away
      {u"/home/ann/Games/TessaryII  ", false},   // trailing spaces stay before the separator
      {u"\\home\\ann\\Games\\TessaryII", true},  // either separator
      {u"/home/ann/Games", false},               // another folder
      {u"/home/ann/Games/TessaryII/", false},    // a doubled separator is another text
      {u"", false},                              // no folder recorded
  };
  for (const Case& c : cases)
    EXPECT_EQ(LauncherRunsFromFolder(c.stored, launcher), c.update) << Narrow(c.stored);
  // Cyrillic letters are compared exactly.
  EXPECT_TRUE(LauncherRunsFromFolder(u"/игры", u"/игры/TessaryII.exe"));
  EXPECT_FALSE(LauncherRunsFromFolder(u"/ИГРЫ", u"/игры/TessaryII.exe"));
}

// The recorded folder reached through a symbolic link, or the launcher started through one,
// is the same folder: the start goes to the update, and no copy of the launcher is made.
TEST(StartDecision, AFolderReachedThroughALinkIsTheSameFolder) {
  test::TempDir dir;
  const std::string real = (dir.path() / "disk/TessaryII").string();
  dir.Write("disk/TessaryII/TessaryII.exe", "program");
  dir.Write("disk/Other/TessaryII.exe", "program");
  std::filesystem::create_directory_symlink(dir.path() / "disk", dir.path() / "Games");
  const std::string linked = (dir.path() / "Games/TessaryII").string();
  struct Case {
    std::string stored, launcher;
    bool update;
  };
  const Case cases[] = {
      {linked, real + "/TessaryII.exe", true},
      {real, linked + "/TessaryII.exe", true},
      {"  " + linked, real + "/TessaryII.exe", true},
      {linked, (dir.path() / "disk/Other/TessaryII.exe").string(), false},  // another folder
      {linked + "  ", real + "/TessaryII.exe", false},  // trailing blanks: another name
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LauncherRunsFromFolder(Widen(c.stored), Widen(c.launcher)), c.update)
        << c.stored << " / " << c.launcher;
  }
}

// A launcher its package installed (the package's file list names it) serves the
// installation recorded for the player; any other launcher, below /opt or /usr too, only the
// folder it runs from.
TEST(StartDecision, APackagedLauncherBelongsToTheRecordedInstallation) {
  test::TempDir dir;
  const std::string packaged = dir.Write("usr/bin/tessary2-launcher", "program").string();
  const std::string players = dir.Write("opt/tessary2/tessary2-launcher", "program").string();
  const std::string info = dir.Write("rivu.list", "/.\n/usr/bin\n" + packaged + "\n").string();
  struct Case {
    std::string stored, launcher;
    bool update;
  };
  const Case cases[] = {
      {"/home/ann/Games/TessaryII", packaged, true},
      {"/home/ann/Games/TessaryII", players, false},
      {"/home/ann/Games/TessaryII", "/opt/tessary2/tessary2-launcher", false},
      {"/home/ann/Games/TessaryII", "/usr/games/tessary2-launcher", false},
      {"/home/ann/Games/TessaryII", "/home/ann/Downloads/TessaryII.exe", false},
      {"/home/ann/Games/TessaryII", "/home/ann/Games/TessaryII/TessaryII.exe", true},
      {"", packaged, false},     // nothing recorded: the install page
      {"   ", packaged, false},  // blanks name no folder
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LauncherBelongsToFolder(Widen(c.stored), Widen(c.launcher), info), c.update)
        << c.stored << " / " << c.launcher;
  }
}

TEST(FolderRules, DialogOpensOnTheParent) {
  EXPECT_EQ(DialogStartFolder("C:\\Games\\TessaryII\\\\"), "C:\\Games\\");
  EXPECT_EQ(DialogStartFolder("C:\\Games\\TessaryII"), "C:\\Games\\");
  EXPECT_EQ(DialogStartFolder("/home/ann/Games/TessaryII//"), "/home/ann/Games/");
  EXPECT_EQ(DialogStartFolder("C:TessaryII"), "C:");
  EXPECT_EQ(DialogStartFolder("TessaryII"), "");
  EXPECT_EQ(DialogStartFolder("\\\\\\"), "");
  EXPECT_EQ(DialogStartFolder(""), "");
}

TEST(FolderRules, ChoiceBecomesTheInstallFolder) {
  struct Case {
    const char* chosen;
    bool holdsGame;
    const char* result;
  };
  const Case cases[] = {
      {"D:\\Games", false, "D:\\Games/TessaryII"},
      {"D:\\Games", true, "D:\\Games"},
      {"D:\\Apps\\Bali", false, "D:\\Apps\\Bali"},
      {"D:\\Apps\\BaLi", false, "D:\\Apps\\BaLi"},
      {"D:\\BALI", false, "D:\\BALI/TessaryII"},  // a capital I does not count
      {"D:\\BALI", true, "D:\\BALI"},
      {"/srv/mali", false, "/srv/mali"},
      {"/srv/ai", false, "/srv/ai/TessaryII"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(InstallFolderForChoice(c.chosen, c.holdsGame), c.result) << c.chosen;
  EXPECT_TRUE(ChoiceTooShort("C:\\"));
  EXPECT_TRUE(ChoiceTooShort("/"));
  EXPECT_FALSE(ChoiceTooShort("/srv"));
}

// The typed folder as it is made and recorded: never relative, never a literal "~" folder.
TEST(FolderRules, TypedFolderBecomesAbsolute) {
  const std::string home = "/home/ann";
  struct Case {
    const char* typed;
    const char* folder;
  };
  const Case cases[] = {
      {"~/Games/TessaryII", "/home/ann/Games/TessaryII"},
      {"~", "/home/ann"},
      {"~\\Games\\T", "/home/ann/Games/T"},
      {"Games/TessaryII", "/home/ann/Games/TessaryII"},
      {"./Games//TessaryII/", "/home/ann/Games/TessaryII"},
      {"../bob/Games", "/home/bob/Games"},
      {"~bob/Games", "/home/ann/~bob/Games"},  // only the player's own home has a short name
      {"/opt/games/TessaryII/", "/opt/games/TessaryII"},
      {"/opt/games/~/T", "/opt/games/~/T"},  // "~" inside a path is an ordinary name
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(AbsoluteInstallFolder(c.typed, home), c.folder) << c.typed;
}

TEST(ProgressText, StatusLine) {
  EXPECT_EQ(ProgressStatusText(u"system\\zv.exe"), u"Проверка файла:  zv.exe");
  EXPECT_EQ(ProgressStatusText(u"C:zv.exe"), u"Проверка файла:  zv.exe");
  EXPECT_EQ(ProgressStatusText(u"data\\ name "), u"Проверка файла:   name ");  // untrimmed
  EXPECT_EQ(ProgressStatusText(u""), u"Загрузка файла");
  EXPECT_EQ(ProgressStatusText(u"system\\"), u"Загрузка файла");
  EXPECT_EQ(ProgressStatusText(u"system\\  "), u"Загрузка файла");
}

TEST(ProgressText, BarPositionRoundsHalvesToEven) {
  EXPECT_EQ(BarPosition(98.5f), 98);
  EXPECT_EQ(BarPosition(99.5f), 100);
  EXPECT_EQ(BarPosition(0.5f), 0);
  EXPECT_EQ(BarPosition(1.5f), 2);
  EXPECT_EQ(BarPosition(33.4f), 33);
  EXPECT_EQ(BarPosition(150.2f), 150);  // not limited to the bar's range
  EXPECT_EQ(BarPosition(std::nanf("")), 0);
  EXPECT_EQ(BarPosition(std::numeric_limits<float>::infinity()),
            std::numeric_limits<int32_t>::max());
  EXPECT_EQ(BarPosition(1e30f), std::numeric_limits<int32_t>::max());
}

}  // namespace
}  // namespace rivu
