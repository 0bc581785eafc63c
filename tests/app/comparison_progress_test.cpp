// What the window shows while a full check compares the installed files with the manifest,
// before anything is downloaded: the name of the file being read and the overall bar moving.
// A sparse gigabyte that is up to date makes the comparison long enough to watch; the test
// watches the widgets until it has seen both together or the pass has ended.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QLabel>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app/app_texts.h"
#include "app/state/launcher_settings.h"
#include "platform/registry.h"
#include "widgets/gradient_progress_bar.h"
#include "widgets/image_button.h"
#include "window_fixture.h"

namespace rivu::test {
namespace {

namespace fs = std::filesystem;

const std::map<std::string, PublishedFile> kSmallFiles = {
    {"Data\\a.bin", {std::string(70000, 'a'), 3, 1}},
    {"readme.txt", {"plain text\r\n", 2, 0}},
};

using ComparisonProgressTest = WindowTest;

TEST_F(ComparisonProgressTest, AFullCheckNamesTheFileItComparesAndMovesTheTotalBar) {
  // Installed and recorded: every small file as published, and the big one, a sparse file of
  // zeros that the server lists but need not hold.
  const fs::path game = GameFolder();
  fs::create_directories(game / "Data");
  for (const auto& [path, file] : kSmallFiles) {
    std::string relative = path;
    for (char& c : relative)
      if (c == '\\') c = '/';
    std::ofstream(game / relative, std::ios::binary) << file.content;
  }
  const tfile_descriptor big = SparseZeroFile(game / "Data/big.pak", "Data\\big.pak", 1u << 30);
  server_.Publish(kSmallFiles, {{big.Path, big}});
  {
    TRegistry store;
    ASSERT_TRUE(store.OpenKey(SettingsKeyPath, true));
    store.WriteString(u"path", Widen(game.string()));
    store.WriteInteger(u"version", 3);
  }
  // The start's update finds nothing newer than the recorded version.
  TRivu& w = MakeWindow(LauncherInGameFolder());
  WaitForPass();
  ASSERT_EQ(w.StatusText(), QString::fromUtf16(kUpdateSucceededText));

  // A damaged file, so that the check has a download to do after its comparison.
  std::ofstream(game / "Data/a.bin", std::ios::binary) << "damaged";
  server_.nginx().ClearRequests();
  Click(w.checkbtn);
  const QString comparing = QString::fromUtf16(kCheckingFileText) + QStringLiteral("big.pak");
  bool named = false, moved = false;
  ASSERT_TRUE(WaitUntil([&] {
    // The big file is never downloaded: its name can only be the comparison's.
    if (w.StatusText() == comparing) {
      named = true;
      const std::vector<std::string> asked = server_.LiveRequests();
      const bool downloading =
          std::find(asked.begin(), asked.end(), "Data/a.bin.zip") != asked.end();
      if (w.gbar->Position() > 0 && !downloading) moved = true;
    }
    return (named && moved) || !w.PassRunning();
  }));
  EXPECT_TRUE(named) << "the status line never named the file being compared";
  EXPECT_TRUE(moved) << "the total bar did not move while the file was compared";
  WaitForPass();
  EXPECT_EQ(w.StatusText(), QString::fromUtf16(kUpdateSucceededText));
  EXPECT_EQ(server_.LiveRequests(), (std::vector<std::string>{"update.crc.zip", "Data/a.bin.zip"}));
}

}  // namespace
}  // namespace rivu::test
