// The rivu-update program, run as a real process against nginx.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/game/wine_prefix.h"
#include "platform/single_instance.h"
#include "support/archive_like.h"
#include "support/patch_server.h"
#include "support/run_tool.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace rivu::test {
namespace {

namespace fs = std::filesystem;

// Standard error and output together.
using Outcome = ToolResult;

class RivuUpdateTool : public ::testing::Test {
 protected:
  Outcome Run(const std::string& args, const std::string& host = "") {
    std::string command = "env XDG_CONFIG_HOME=" + home_.str() +
                          "/config XDG_STATE_HOME=" + home_.str() +
                          "/state XDG_RUNTIME_DIR=" + home_.str() +
                          " RIVU_PATCH_HOST=" + (host.empty() ? server_.nginx().host() : host) +
                          " " + RIVU_UPDATE_EXE + " " + args + " 2>&1";
    return RunShellCommand(command);
  }
  std::string Settings() const { return ReadFileBytes(home_.path() / "config/rivu/user.reg"); }

  TempDir home_;
  TempDir install_;
  PatchServer server_;
};

TEST_F(RivuUpdateTool, InstallsRecordsTheFolderAndTheVersion) {
  server_.Publish({{"system\\zv.bin", {"marker", 3, 1}}, {"Data\\a.bin", {"data", 2, 1}}});
  std::string dir = (install_.path() / "Game").string();
  Outcome out = Run(dir);
  EXPECT_EQ(out.exitCode, 0) << out.output;
  EXPECT_NE(out.output.find("up to date (version 3)"), std::string::npos) << out.output;
  EXPECT_EQ(ReadFileBytes(install_.path() / "Game/system/zv.bin"), "marker");
  EXPECT_NE(Settings().find("\"path\"=\"" + dir + "\""), std::string::npos) << Settings();
  EXPECT_NE(Settings().find("\"version\"=dword:00000003"), std::string::npos) << Settings();
  // Not a terminal: no progress line.
  EXPECT_EQ(out.output.find('\r'), std::string::npos);
}

TEST_F(RivuUpdateTool, AnotherFolderResetsTheVersionAndIsInstalledInFull) {
  server_.Publish({{"a.bin", {"a", 1, 1}}});
  ASSERT_EQ(Run((install_.path() / "one").string()).exitCode, 0);
  std::string two = (install_.path() / "two").string();
  // Unreachable server: the new folder is recorded with version 0, and nothing else.
  Outcome failed = Run(two, "127.0.0.1:" + std::to_string(FreeLocalPort()));
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_NE(failed.output.find("Не удалось скачать список обновлений"), std::string::npos)
      << failed.output;
  EXPECT_NE(Settings().find("\"path\"=\"" + two + "\""), std::string::npos);
  EXPECT_NE(Settings().find("\"version\"=dword:00000000"), std::string::npos);
  EXPECT_EQ(Run(two).exitCode, 0);
  EXPECT_EQ(ReadFileBytes(install_.path() / "two/a.bin"), "a");
  EXPECT_NE(Settings().find("\"version\"=dword:00000001"), std::string::npos);
}

TEST_F(RivuUpdateTool, FullCheckRepairsAndNoItSkips) {
  server_.Publish({{"a.bin", {"good", 1, 1}}});
  std::string dir = install_.str();
  ASSERT_EQ(Run(dir).exitCode, 0);
  std::ofstream(install_.path() / "a.bin") << "bbad";  // the size unchanged: only a full check
  EXPECT_EQ(Run(dir).exitCode, 0);                     // can tell
  EXPECT_EQ(ReadFileBytes(install_.path() / "a.bin"), "bbad");
  EXPECT_EQ(Run("--no-it --full-check " + dir).exitCode, 0);
  EXPECT_EQ(ReadFileBytes(install_.path() / "a.bin"), "good");
}

// While the launcher runs (it holds its single-instance lock), rivu-update does not start a
// pass beside it.
TEST_F(RivuUpdateTool, RefusesWhileTheLauncherRuns) {
  server_.Publish({{"a.bin", {"a", 1, 1}}});
  setenv("XDG_RUNTIME_DIR", home_.str().c_str(), 1);
  Outcome out;
  {
    TSingleInstance launcher("Rivu");
    ASSERT_TRUE(launcher.Acquired());
    out = Run(install_.str());
  }
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(out.exitCode, 1);
  EXPECT_NE(out.output.find("the launcher is running"), std::string::npos) << out.output;
  EXPECT_FALSE(fs::exists(install_.path() / "a.bin"));
  EXPECT_EQ(Run(install_.str()).exitCode, 0);
}

// The last line says the version and what the pass did: installed, repaired, updated, or
// nothing beside the version when nothing was to be done.
TEST_F(RivuUpdateTool, TheLastLineSaysWhatThePassDid) {
  server_.Publish({{"system\\zv.bin", {"marker", 3, 1}}, {"Data\\a.bin", {"data", 2, 1}}});
  // The bytes that travel for a file: its compressed copy on the server.
  const auto zipped = [this](const char* name) {
    return std::to_string(fs::file_size(server_.nginx().root() / "zv/live" / name));
  };
  const std::string dir = install_.str();
  ASSERT_EQ(Run(dir).exitCode, 0);
  std::ofstream(install_.path() / "Data/a.bin") << "dat!";  // the size unchanged
  struct Case {
    const char* what;
    std::string args;
    std::string line;  // the whole last line but its head "rivu-update: DIR "
  };
  const Case cases[] = {
      {"nothing to do", dir, "is up to date (version 3)\n"},
      {"a damaged file", "--full-check " + dir,
       "is up to date (version 3); 1 file repaired (" + zipped("Data/a.bin.zip") +
           " bytes downloaded)\n"},
      {"a full check with nothing to repair", "--full-check " + dir, "is up to date (version 3)\n"},
  };
  for (const Case& c : cases) {
    const Outcome out = Run(c.args);
    EXPECT_EQ(out.exitCode, 0) << c.what;
    EXPECT_TRUE(out.output.ends_with("rivu-update: " + dir + " " + c.line))
        << c.what << ": " << out.output;
  }
  server_.Publish({{"system\\zv.bin", {"marker!", 4, 1}}, {"Data\\a.bin", {"data", 2, 1}}});
  const Outcome updated = Run(dir);
  EXPECT_TRUE(updated.output.ends_with("is up to date (version 4); 1 file updated (" +
                                       zipped("system/zv.bin.zip") + " bytes downloaded)\n"))
      << updated.output;
  TempDir other;
  const Outcome installed = Run("--move " + other.str());
  const std::string both = std::to_string(std::stoul(zipped("system/zv.bin.zip")) +
                                          std::stoul(zipped("Data/a.bin.zip")));
  EXPECT_TRUE(installed.output.ends_with("is up to date (version 4); 2 files installed (" + both +
                                         " bytes downloaded)\n"))
      << installed.output;
}

// Another folder while the recorded one holds the game: the record stays (the launcher's menu
// entry starts from it) and the terminal says so; --move records the other folder, and says
// that too.
TEST_F(RivuUpdateTool, AnotherFolderKeepsTheRecordedGameUnlessMoved) {
  server_.Publish({{"system\\zv.bin", {"marker", 3, 1}}});
  const std::string one = (install_.path() / "one").string();
  const std::string two = (install_.path() / "two").string();
  ASSERT_EQ(Run(one).exitCode, 0);
  const Outcome kept = Run(two);
  EXPECT_EQ(kept.exitCode, 0) << kept.output;
  EXPECT_NE(kept.output.find("the recorded installation stays " + one + " (version 3); " + two +
                             " is updated without being recorded (--move records it instead)"),
            std::string::npos)
      << kept.output;
  EXPECT_EQ(ReadFileBytes(install_.path() / "two/system/zv.bin"), "marker");
  EXPECT_NE(Settings().find("\"path\"=\"" + one + "\""), std::string::npos) << Settings();
  EXPECT_NE(Settings().find("\"version\"=dword:00000003"), std::string::npos) << Settings();

  const Outcome moved = Run("--move " + two);
  EXPECT_EQ(moved.exitCode, 0) << moved.output;
  EXPECT_NE(moved.output.find("the recorded installation moves from " + one + " to " + two),
            std::string::npos)
      << moved.output;
  EXPECT_NE(Settings().find("\"path\"=\"" + two + "\""), std::string::npos) << Settings();
  EXPECT_NE(Settings().find("\"version\"=dword:00000003"), std::string::npos) << Settings();
}

// A folder given as '~/...' (quoted, so no shell took it from the home folder) is the folder
// below the home folder, as in the launcher's window; no folder named "~" is made.
TEST_F(RivuUpdateTool, ATildeFolderIsBelowTheHomeFolder) {
  server_.Publish({{"a.bin", {"a", 1, 1}}});
  const fs::path tilde = fs::current_path() / "~";  // a folder named "~" where the test runs
  ASSERT_FALSE(fs::exists(tilde));
  Outcome out;
  {
    ScopedEnv home("HOME", home_.str());
    out = Run("'~/Games/T'");
  }
  EXPECT_EQ(out.exitCode, 0) << out.output;
  EXPECT_EQ(ReadFileBytes(home_.path() / "Games/T/a.bin"), "a");
  EXPECT_FALSE(fs::exists(tilde));
  EXPECT_NE(Settings().find("\"path\"=\"" + home_.str() + "/Games/T\""), std::string::npos)
      << Settings();
}

// A folder whose parent cannot be made says why mkdir refused (here: /sys takes no folders),
// not the "No such file or directory" of the test that follows it.
TEST_F(RivuUpdateTool, AFolderThatCannotBeMadeSaysMkdirsReason) {
  const Outcome out = Run("/sys/rivu-update-test/x");
  EXPECT_EQ(out.exitCode, 1);
  EXPECT_NE(out.output.find("cannot create the folder /sys/rivu-update-test/x: "),
            std::string::npos)
      << out.output;
  EXPECT_EQ(out.output.find("No such file or directory"), std::string::npos) << out.output;
}

// --uninstall lists what it removes and removes it only when confirmed: the game, the menu
// entry and icons that start it, its wine prefix, the settings and logs that record it; a
// folder without the game, or the home folder, is refused.
TEST_F(RivuUpdateTool, UninstallSaysWhatItRemovesThenRemovesIt) {
  server_.Publish({{"system\\zv.bin", {"marker", 3, 1}}});
  const fs::path data = home_.path() / "data";
  ScopedEnv homeEnv("HOME", home_.str());
  ScopedEnv dataEnv("XDG_DATA_HOME", data.string());
  const std::string dir = (home_.path() / "Games/TessaryII").string();
  ASSERT_EQ(Run(dir).exitCode, 0);
  const fs::path entry = data / "applications/ru.tessary2.launcher.desktop";
  const fs::path icon = data / "icons/hicolor/48x48/apps/ru.tessary2.launcher.png";
  const fs::path prefix = data / "rivu/wine" / WinePrefixName(dir);
  for (const fs::path& f : {entry.parent_path(), icon.parent_path(), prefix})
    fs::create_directories(f);
  std::ofstream(entry) << "[Desktop Entry]\nExec=x\nPath=" << dir << "\n";
  std::ofstream(icon) << "png";
  std::ofstream(prefix / "system.reg") << "wine";
  std::ofstream(home_.path() / "config/rivu/trusted-keys.pem") << "the player's key";
  fs::create_directories(home_.path() / "state/rivu");
  std::ofstream(home_.path() / "state/rivu/launcher.log") << "a reason";

  struct Item {
    const char* what;
    fs::path path;
  };
  const Item items[] = {
      {"the game", dir},
      {"the menu entry", entry},
      {"an icon", icon},
      {"the wine prefix", prefix},
      {"the settings", home_.path() / "config/rivu/user.reg"},
      {"the logs", home_.path() / "state/rivu"},
  };
  // Not confirmed (no terminal, no --yes): the list, and nothing removed.
  const Outcome asked = Run("--uninstall " + dir);
  EXPECT_EQ(asked.exitCode, 2) << asked.output;
  for (const Item& i : items) {
    EXPECT_NE(asked.output.find(i.what), std::string::npos) << i.what << ": " << asked.output;
    EXPECT_NE(asked.output.find(i.path.string()), std::string::npos) << asked.output;
    EXPECT_TRUE(fs::exists(i.path)) << i.what;
  }
  const Outcome removed = Run("--uninstall --yes " + dir);
  EXPECT_EQ(removed.exitCode, 0) << removed.output;
  for (const Item& i : items) EXPECT_FALSE(fs::exists(i.path)) << i.what;
  EXPECT_TRUE(fs::exists(home_.path() / "config/rivu/trusted-keys.pem"));
  EXPECT_TRUE(fs::is_directory(home_.path() / "Games"));

  struct Refusal {
    const char* what;
    std::string dir;
    const char* says;
  };
  fs::create_directories(home_.path() / "Documents");
  const Refusal refusals[] = {
      {"a folder without the game", (home_.path() / "Documents").string(),
       "holds no Tessary II installation"},
      {"the home folder", home_.str(), "is no installation folder of its own"},
  };
  fs::create_directories(home_.path() / "system");
  std::ofstream(home_.path() / "system/zv.bin") << "marker";
  for (const Refusal& r : refusals) {
    const Outcome out = Run("--uninstall --yes " + r.dir);
    EXPECT_EQ(out.exitCode, 1) << r.what;
    EXPECT_NE(out.output.find(r.says), std::string::npos) << r.what << ": " << out.output;
    EXPECT_TRUE(fs::exists(r.dir)) << r.what;
  }
}

// A folder that cannot be made is refused before anything is recorded.
TEST_F(RivuUpdateTool, AFolderThatCannotBeMadeChangesNoSetting) {
  server_.Publish({{"a.bin", {"a", 1, 1}}});
  ASSERT_EQ(Run(install_.str()).exitCode, 0);
  const std::string before = Settings();
  std::ofstream(install_.path() / "afile") << "a file, not a folder";
  Outcome out = Run((install_.path() / "afile/sub").string());
  EXPECT_EQ(out.exitCode, 1);
  EXPECT_NE(out.output.find("cannot create the folder"), std::string::npos) << out.output;
  EXPECT_EQ(Settings(), before);
}

// Names from the server reach the terminal with their control characters replaced, so that
// an escape sequence can neither clear the screen nor print a fake "is up to date".
TEST_F(RivuUpdateTool, ControlCharactersFromTheServerNeverReachTheTerminal) {
  server_.Publish({{"evil\x1b[2J\x1b[1A.bin", {"x", 1, 0}}});
  fs::remove(server_.nginx().root() / "zv/live/evil\x1b[2J\x1b[1A.bin");
  Outcome out = Run(install_.str());
  EXPECT_EQ(out.exitCode, 1);
  EXPECT_EQ(out.output.find('\x1b'), std::string::npos) << out.output;
  EXPECT_NE(out.output.find("evil?[2J?[1A.bin"), std::string::npos) << out.output;
}

// On a terminal (a pseudo-terminal from script(1)), the progress line names the file that a
// full check is reading, not a download: a sparse gigabyte keeps it reading for a while.
TEST_F(RivuUpdateTool, OnATerminalTheLineNamesTheFileBeingCompared) {
  const fs::path game = install_.path() / "Game";
  const tfile_descriptor big = SparseZeroFile(game / "big.pak", "big.pak", 1u << 30);
  server_.Publish({{"a.bin", {"a", 1, 1}}}, {{big.Path, big}});
  const std::string command =
      "env XDG_CONFIG_HOME=" + home_.str() + "/config XDG_STATE_HOME=" + home_.str() +
      "/state XDG_RUNTIME_DIR=" + home_.str() + " RIVU_PATCH_HOST=" + server_.nginx().host() + " " +
      RIVU_UPDATE_EXE + " --full-check " + game.string();
  Outcome out = RunShellCommand("script -qec '" + command + "' /dev/null");
  EXPECT_EQ(out.exitCode, 0) << out.output;
  EXPECT_NE(out.output.find("Проверка файла:  big.pak  "), std::string::npos) << out.output;
  EXPECT_EQ(ReadFileBytes(game / "a.bin"), "a");
}

// A folder whose name begins with "-" is given after "--".
TEST_F(RivuUpdateTool, AFolderNamedLikeASwitch) {
  server_.Publish({{"a.bin", {"a", 1, 1}}});
  Outcome out = Run("-- " + install_.str() + "/-game");
  EXPECT_EQ(out.exitCode, 0) << out.output;
  EXPECT_EQ(ReadFileBytes(install_.path() / "-game/a.bin"), "a");
}

// A bandwidth cap on the command line: a rate with a suffix is taken, anything else refused.
TEST_F(RivuUpdateTool, MaxRateTakesARateAndRefusesAnythingElse) {
  server_.Publish({{"a.bin", {"a", 1, 1}}});
  Outcome out = Run("--max-rate 5M " + install_.str());
  EXPECT_EQ(out.exitCode, 0) << out.output;
  EXPECT_EQ(ReadFileBytes(install_.path() / "a.bin"), "a");
  for (const char* bad : {"--max-rate", "--max-rate 5X", "--max-rate=-1", "--max-rate 1.5M"}) {
    out = Run(std::string(bad) + " " + install_.str() + "/other");
    EXPECT_EQ(out.exitCode, 2) << bad;
    EXPECT_NE(out.output.find("--max-rate"), std::string::npos) << bad << ": " << out.output;
    EXPECT_FALSE(fs::exists(install_.path() / "other")) << bad;
  }
}

// Hundreds of small files that arrive while a large one before them is still on its way wait
// for its turn: under a low limit on open files the pass keeps fewer of them waiting instead
// of failing with "too many open files".
TEST_F(RivuUpdateTool, FilesWaitingForTheirTurnFitALowLimitOnOpenFiles) {
  PatchServer slow("location = /zv/live/a.bin.zip { limit_rate 16k; }");
  std::map<std::string, PublishedFile> files;
  files["a.bin"] = {RandomBytes(48 << 10, 1), 1, 1};
  for (int i = 0; i < 600; ++i)
    files["f\\" + std::to_string(i) + ".txt"] = {"file " + std::to_string(i), 1, 1};
  slow.Publish(files);
  const std::string command = "prlimit --nofile=512:512 env XDG_CONFIG_HOME=" + home_.str() +
                              "/config XDG_STATE_HOME=" + home_.str() +
                              "/state XDG_RUNTIME_DIR=" + home_.str() +
                              " RIVU_PATCH_HOST=" + slow.nginx().host() + " " + RIVU_UPDATE_EXE +
                              " " + install_.str() + " 2>&1";
  const Outcome out = RunShellCommand(command);
  ASSERT_EQ(out.exitCode, 0) << out.output;
  EXPECT_EQ(ReadFileBytes(install_.path() / "a.bin"), files["a.bin"].content);
  for (int i = 0; i < 600; ++i) {
    const std::string name = std::to_string(i) + ".txt";
    ASSERT_EQ(ReadFileBytes(install_.path() / "f" / name), "file " + std::to_string(i)) << name;
  }
}

TEST_F(RivuUpdateTool, BadArgumentsPrintTheUsage) {
  for (const char* args : {"", "--bogus /tmp/x", "a b"}) {
    Outcome out = Run(args);
    EXPECT_EQ(out.exitCode, 2) << args;
    EXPECT_NE(out.output.find("usage: rivu-update"), std::string::npos) << args;
  }
}

}  // namespace
}  // namespace rivu::test
