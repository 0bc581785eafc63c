// The total bar of a delta update, through the real window against a real nginx that sends
// deltas slowly: it follows the bytes that travel (the delta's, not the full file's) and
// stands at 100 % when the pass ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "app/app_texts.h"
#include "manifest/fingerprint.h"
#include "support/archive_like.h"
#include "support/fingerprint_of_bytes.h"
#include "support/run_tool.h"
#include "widgets/gradient_progress_bar.h"
#include "window_fixture.h"

namespace rivu::test {
namespace {

namespace fs = std::filesystem;

uint64_t SizeOr0(const fs::path& path) {
  std::error_code error;
  const uintmax_t size = fs::file_size(path, error);
  return error ? 0 : size;
}

class DeltaProgressTest : public WindowTest {
 protected:
  // Deltas travel slowly enough to be watched, at their live path and at the address of their
  // version alike.
  DeltaProgressTest()
      : WindowTest(
            "location /zv/live/.rivu-delta/ { limit_rate 128k; }\n"
            "location ~ ^/zv/live/rivu-by-version/[0-9]+/deltas/ { limit_rate 128k; }\n") {}

  // Publishes Data/big.pak holding `content` as version `version`, with the deltas from the
  // contents published before.
  void Publish(const std::string& content, uint32_t version) {
    const fs::path game = home_.path() / "published";
    fs::remove_all(game);
    fs::create_directories(game / "Data");
    std::ofstream(game / "Data/big.pak", std::ios::binary) << content;
    const ToolResult r = RunTool({RIVU_PATCH_EXE, "build", "--version", std::to_string(version),
                                  game.string(), server_.nginx().root().string()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
  }
};

TEST_F(DeltaProgressTest, TheTotalBarFollowsTheDeltaAndReachesOneHundredAtTheEnd) {
  const std::string v1 = MakeArchiveLike(4 << 20, 91).bytes;
  std::string v2 = v1;
  v2.insert(v2.size() / 2, RandomBytes(256 << 10, 92));
  Publish(v1, 1);
  MakeWindowInGameFolder();
  WaitForPass();
  ASSERT_EQ(window_->StatusText(), QString::fromUtf16(kUpdateSucceededText));
  DestroyWindow();

  Publish(v2, 2);
  const fs::path live = server_.nginx().root() / "zv/live";
  const std::string deltaUri = ".rivu-delta/Data/big.pak/" + FingerprintOfBytes(v1) + ".zst";
  const uint64_t deltaSize = SizeOr0(live / deltaUri);
  ASSERT_GT(deltaSize, 0u) << "no delta published";
  ASSERT_LT(deltaSize * 3, SizeOr0(live / "Data/big.pak.zip"));
  server_.nginx().ClearRequests();

  TRivu& w = MakeWindow(LauncherInGameFolder());
  const fs::path partial = fs::path(GameFolder()) / "Data/.big.pak.rivu-tmp-delta-part";
  ASSERT_TRUE(WaitUntil([&] { return SizeOr0(partial) >= deltaSize / 2 || !w.PassRunning(); }));
  ASSERT_TRUE(w.PassRunning()) << "the delta arrived before it could be watched";
  // Half the delta is half of what travels.
  w.progresstick();
  EXPECT_GE(w.gbar->Position(), 40);
  EXPECT_LT(w.gbar->Position(), 100);

  WaitForPass();
  EXPECT_EQ(w.StatusText(), QString::fromUtf16(kUpdateSucceededText));
  EXPECT_EQ(w.gbar->Position(), 100);
  EXPECT_TRUE(ReadFileBytes(fs::path(GameFolder()) / "Data/big.pak") == v2)
      << "the installed file differs";
  // The delta came, at its live path or at its version's address; the whole file did not.
  const std::string deltaLeaf = "Data/big.pak/" + FingerprintOfBytes(v1) + ".zst";
  const std::vector<std::string> requests = server_.LiveRequests();
  const auto ends = [](const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
  };
  EXPECT_TRUE(std::any_of(requests.begin(), requests.end(),
                          [&](const std::string& r) { return ends(r, deltaLeaf); }));
  EXPECT_FALSE(std::any_of(requests.begin(), requests.end(),
                           [&](const std::string& r) { return ends(r, "Data/big.pak.zip"); }));
}

}  // namespace
}  // namespace rivu::test
