// The names of the installations' own wine prefixes.
#include "app/game/wine_prefix.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace rivu {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempDir;

// The part before the hash, and a hash of eight hex digits after it.
std::string FolderPart(const std::string& name) {
  const bool hashed =
      name.size() >= 9 && name[name.size() - 9] == '-' &&
      name.find_first_not_of("0123456789abcdef", name.size() - 8) == std::string::npos;
  EXPECT_TRUE(hashed) << name;
  return name.substr(0, name.size() - 9);
}

TEST(WinePrefixName, KeepsTheFolderNameReadableAndShort) {
  const std::string cyrillic60 = [] {
    std::string s;
    for (int i = 0; i < 30; ++i) s += "Тс";
    return s;
  }();
  struct Case {
    std::string dir;
    std::string folderPart;
  };
  const Case cases[] = {
      {"/home/ann/Games/TessaryII", "TessaryII"},
      {"/home/ann/Games/Tessary II", "Tessary_II"},
      {"/home/ann/Games/Tessary II/", "Tessary_II"},
      {"/home/ann/Игры/Тессари 2", "Тессари_2"},
      {"/home/ann/.tessary", "_tessary"},
      {"/home/ann/a'b\"c$d", "a_b_c_d"},
      {"/", "game"},
      {"/games/" + cyrillic60, cyrillic60.substr(0, 40)},         // 20 letters of 2 bytes
      {"/games/x" + cyrillic60, "x" + cyrillic60.substr(0, 38)},  // not cut inside a letter
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    EXPECT_EQ(FolderPart(WinePrefixName(c.dir)), c.folderPart);
  }
}

TEST(WinePrefixName, TheHashFollowsTheAbsolutePath) {
  // Fixed for good: a changed rule would leave the players' prefixes behind.
  EXPECT_EQ(WinePrefixName("/home/ann/Games/TessaryII"), "TessaryII-f9cfdd4a");
  EXPECT_EQ(WinePrefixName("/home/ann/Games/TessaryII/"), "TessaryII-f9cfdd4a");
  EXPECT_EQ(WinePrefixName("/home/ann/Games/../Games/TessaryII"), "TessaryII-f9cfdd4a");
  EXPECT_NE(WinePrefixName("/home/bob/Games/TessaryII"), "TessaryII-f9cfdd4a");

  // A relative folder, and a folder reached through a symbolic link, name the real folder.
  TempDir dir;
  fs::create_directories(dir.path() / "real" / "TessaryII");
  fs::create_directory_symlink(dir.path() / "real", dir.path() / "link");
  std::string real = WinePrefixName((dir.path() / "real/TessaryII").string());
  EXPECT_EQ(WinePrefixName((dir.path() / "link/TessaryII").string()), real);
  fs::path before = fs::current_path();
  fs::current_path(dir.path() / "real");
  EXPECT_EQ(WinePrefixName("TessaryII"), real);
  fs::current_path(before);
}

TEST(WinePrefixFor, TheOwnPrefixLivesInTheDataFolderUnlessWineprefixIsSet) {
  ScopedEnv home("HOME", "/home/ann");
  ScopedEnv prefix("WINEPREFIX", std::nullopt);
  {
    ScopedEnv data("XDG_DATA_HOME", std::nullopt);
    EXPECT_EQ(WinePrefixFor("/home/ann/Games/TessaryII"),
              "/home/ann/.local/share/rivu/wine/TessaryII-f9cfdd4a");
  }
  ScopedEnv data("XDG_DATA_HOME", "/data");
  EXPECT_EQ(WinePrefixFor("/home/ann/Games/TessaryII"), "/data/rivu/wine/TessaryII-f9cfdd4a");
  ScopedEnv mine("WINEPREFIX", "/home/ann/.wine-games");
  EXPECT_EQ(WinePrefixFor("/home/ann/Games/TessaryII"), "/home/ann/.wine-games");
}

}  // namespace
}  // namespace rivu
