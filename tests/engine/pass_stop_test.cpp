// A file that fails stops the downloads of the files after it at once: no retry after the pause,
// no delta and no full file in place of a delta reaches the server once the failure is known
// (counted in nginx's access log). The pause between retries is long, so that any request
// after it would be one sent after the failure.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/state/launcher_settings.h"
#include "platform/registry.h"
#include "support/archive_like.h"
#include "support/engine_fixture.h"
#include "support/run_tool.h"

namespace rivu::test {
namespace {

namespace fs = std::filesystem;

// "Data/a.bin" comes first in the manifest and fails (it is missing on the server); the
// archive "Data/big.pak" after it is to be replaced, by a delta when the server has one.
class PassStopTest : public EngineTest {
 protected:
  // Publishes version 1 and 2 of the game with deltas into published_/root (whatever the build
  // keeps beside that root stays in published_), and installs version 1 by hand.
  void SetUp() override {
    EngineTest::SetUp();
    const std::string v1 = MakeArchiveLike(1 << 20, 31).bytes;
    std::string v2 = v1;
    v2.replace(v2.size() / 2, 16 << 10, MakeFreshBytes(16 << 10, 32));
    PublishVersion(1, "a, version 1", v1);
    PublishVersion(2, "a, version 2", v2);
    WriteFileBytes(Installed("Data/a.bin"), "a, version 1");
    WriteFileBytes(Installed("Data/big.pak"), v1);
    Settings->WriteInteger(u"version", 1);
  }

  void PublishVersion(uint32_t version, const std::string& a, const std::string& big) {
    game_.Write("Data/a.bin", a);
    game_.Write("Data/big.pak", big);
    const ToolResult r =
        RunTool({RIVU_PATCH_EXE, "build", "--version", std::to_string(version), "--deltas", "1",
                 game_.str(), (published_.path() / "root").string()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
  }

  // The requests of `nginx` whose path starts with `prefix`.
  static size_t CountRequests(const NginxServer& nginx, const std::string& prefix) {
    size_t n = 0;
    for (const auto& r : nginx.Requests()) n += r.uri.rfind(prefix, 0) == 0;
    return n;
  }

  TempDir game_, published_;
};

TEST_F(PassStopTest, AFailedFileStopsRetriesDeltasAndFullDownloadsAfterIt) {
  // Retries start only after seconds: any request after the first one of a file is one that
  // left after the earlier file's failure was known.
  const ShortDownloadTimeouts pause(transport_, 5, 5, 3000);
  const std::string full = "/zv/live/Data/big.pak.zip";
  const std::string deltas = "/zv/live/.rivu-delta/";
  struct Case {
    const char* name;
    std::string config;  // nginx's answers for the archive and its delta
    bool withDeltas;     // the index of deltas stays on the server
    bool corruptDelta;   // the delta arrives damaged, so the full file would follow
    size_t maxFull, maxDelta;
  } cases[] = {
      {"the archive travels whole and the server answers 503",
       "location = " + full + " { return 503; }\n", false, false, 1, 0},
      {"its delta answers 503",
       "location ^~ " + deltas + " { return 503; }\nlocation = " + full + " { return 503; }\n",
       true, false, 0, 1},
      {"its delta is damaged and the full file answers 503",
       "location = " + full + " { return 503; }\n", true, true, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PatchServer server(c.config);
    fs::copy(published_.path() / "root/zv", server.nginx().root() / "zv",
             fs::copy_options::recursive);
    const fs::path live = server.nginx().root() / "zv/live";
    // Laid out without the addresses that never change, so that the answers above are the
    // ones the player meets.
    fs::remove_all(live / "rivu-by-version");
    fs::remove(live / "Data/a.bin.zip");
    if (!c.withDeltas) fs::remove(live / "update.delta");
    if (c.corruptDelta) {
      for (const auto& e : fs::recursive_directory_iterator(live / ".rivu-delta")) {
        if (!e.is_regular_file()) continue;
        std::string bytes = ReadFileBytes(e.path());
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
        WriteFileBytes(e.path(), bytes);
      }
    }
    PatchHost = Widen(server.nginx().host());

    const std::string reason = RunPass();
    EXPECT_EQ(outcome_.kind, FailureKind::kNotOnServer) << reason;
    EXPECT_NE(reason.find("a.bin"), std::string::npos) << reason;
    EXPECT_LE(CountRequests(server.nginx(), full), c.maxFull);
    EXPECT_LE(CountRequests(server.nginx(), deltas), c.maxDelta);
    EXPECT_EQ(InstalledBytes("Data/a.bin"), "a, version 1");
  }
}

}  // namespace
}  // namespace rivu::test
