// Passes over a link with a round trip (rivu-link-relay in front of nginx, 20 ms): a first
// installation of a few hundred small files is exact and puts the files in place in key order,
// an interrupted download continues where it stopped, a patch server that is down or failing
// gives way to the mirror, and the pass keeps more requests in flight than it has connections
// of one request each, so that round trips do not add up file by file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "app/state/launcher_settings.h"
#include "platform/registry.h"
#include "support/archive_like.h"
#include "support/engine_fixture.h"
#include "support/link_relay.h"

namespace rivu::test {
namespace {

namespace fs = std::filesystem;

constexpr int kRttMs = 20;

// `count` small files (200 bytes to 6 KB) in a few folders, half of them stored packed, with
// names whose key order differs from the order they were made in.
std::map<std::string, PublishedFile> SmallFiles(int count) {
  std::map<std::string, PublishedFile> game;
  for (int i = 0; i < count; ++i) {
    const std::string folder = i % 3 == 0 ? "Data" : i % 3 == 1 ? "maps" : "Sound\\fx";
    const std::string name = folder + "\\" + std::to_string((i * 7919) % 1000) + "_" +
                             std::to_string(i) + (i % 2 ? ".bin" : ".txt");
    game[name] = {RandomBytes(200 + (i * 577) % 5800, i + 1), 1, i % 2};
  }
  return game;
}

std::string Native(std::string key) {
  std::replace(key.begin(), key.end(), '\\', '/');
  return key;
}

// The game files nginx was asked for (not the manifest).
std::vector<NginxServer::Request> GameFileRequests(const NginxServer& nginx) {
  std::vector<NginxServer::Request> out;
  for (const auto& r : nginx.Requests()) {
    // The tree holds no addresses that never change: the pass's one 404 asking for one.
    if (r.uri.starts_with("/zv/live/rivu-by-version/") && r.status == 404) continue;
    if (r.uri.rfind("/zv/live/", 0) == 0 && r.uri != "/zv/live/update.crc.zip") out.push_back(r);
  }
  return out;
}

class LinkPassTest : public PlacedFilesTest {
 protected:
  // Every file of `game` is installed with its content, and nothing else is there.
  void ExpectInstalled(const std::map<std::string, PublishedFile>& game) {
    std::map<std::string, std::string> expected;
    for (const auto& [key, file] : game) expected[Native(key)] = file.content;
    const auto installed = FileContents(install_.path());
    EXPECT_EQ(installed.size(), expected.size());
    for (const auto& [name, content] : installed) {
      auto it = expected.find(name);
      if (it == expected.end())
        ADD_FAILURE() << "not in the game: " << name;
      else
        EXPECT_TRUE(content == it->second) << name;
    }
  }
};

TEST_F(LinkPassTest, AFirstInstallationIsExactAndPutInPlaceInKeyOrder) {
  const auto game = SmallFiles(300);
  server_.Publish(game);
  LinkRelay link(server_.nginx(), {kRttMs, 0});
  PatchHost = Widen(link.host());
  EXPECT_EQ(RunPass(), "");
  ExpectInstalled(game);
  std::vector<WideString> keyOrder;
  for (const auto& [key, file] : game) keyOrder.push_back(Widen(key));  // ASCII: bytes order
  EXPECT_EQ(placed_, keyOrder);
  EXPECT_EQ(StoredVersion(), 1);
  EXPECT_GE(link.Connections(), 1);
  EXPECT_EQ(GameFileRequests(server_.nginx()).size(), game.size());
}

// The round trip is what a pass over a distant server waits for: with one request at a time
// per connection and four connections, it waits for 75 of them over 300 files. The server sees
// more than four requests at once when the pass sends the next ones before the answers return.
TEST_F(LinkPassTest, MoreThanFourRequestsAreInFlightAtOnce) {
  const auto game = SmallFiles(300);
  server_.Publish(game);
  LinkRelay link(server_.nginx(), {kRttMs, 0});
  PatchHost = Widen(link.host());
  ASSERT_EQ(RunPass(), "");
  ExpectInstalled(game);
  EXPECT_GT(MaxRequestsInFlight(GameFileRequests(server_.nginx())), 4);
}

// A pass stopped half-way through a file keeps what it got; the next pass, over the same link,
// asks for the rest only.
TEST_F(LinkPassTest, AnInterruptedDownloadContinuesWhereItStopped) {
  constexpr size_t kSize = 8u << 20;
  auto game = SmallFiles(20);
  game["big\\game.bin"] = {RandomBytes(kSize, 99), 1, 0};
  server_.Publish(game);
  LinkRelay link(server_.nginx(), {kRttMs, 8u << 20});  // 8 MB/s: a second for the big file
  PatchHost = Widen(link.host());
  const fs::path partial = Installed("big/.game.bin.rivu-tmp-part");
  std::thread stopper([&] {
    if (WaitUntil([&] { return FileSizeOr0(partial) >= kSize / 2; })) job_.Cancelled = true;
  });
  EXPECT_NE(RunPass(), "");
  stopper.join();
  const uint64_t kept = FileSizeOr0(partial);
  ASSERT_GE(kept, kSize / 2);
  ASSERT_LT(kept, kSize);

  server_.nginx().ClearRequests();
  EXPECT_EQ(RunPass(), "");
  ExpectInstalled(game);
  uint64_t sent = 0;
  for (const auto& r : server_.nginx().Requests()) {
    if (r.uri != "/zv/live/big/game.bin") continue;
    EXPECT_EQ(r.status, 206) << r.range;
    EXPECT_EQ(r.range, "bytes=" + std::to_string(kept) + "-");
    sent += r.bodyBytes;
  }
  EXPECT_EQ(sent, kSize - kept);
}

// The patch server behind its own link is down, refuses everything, or refuses the game files
// only (after the manifest): the mirror, behind another link, serves the pass.
struct MirrorCase {
  const char* name;
  const char* firstServerConfig;
  bool firstServerDown;
};

void PrintTo(const MirrorCase& c, std::ostream* os) {
  *os << c.name;
}

class LinkMirrorTest : public LinkPassTest, public ::testing::WithParamInterface<MirrorCase> {};

TEST_P(LinkMirrorTest, TheMirrorServesWhatThePatchServerDoesNot) {
  ShortDownloadTimeouts timeouts(transport_);
  const auto game = SmallFiles(40);
  PatchServer first(GetParam().firstServerConfig);
  first.Publish(game);
  server_.Publish(game);
  LinkRelay firstLink(first.nginx(), {kRttMs, 0});
  LinkRelay mirrorLink(server_.nginx(), {kRttMs, 0});
  if (GetParam().firstServerDown) first.nginx().Stop();
  PatchHost = Widen(firstLink.host());
  Settings->WriteString(u"mirrors", Widen(mirrorLink.host()));
  EXPECT_EQ(RunPass(), "");
  ExpectInstalled(game);
  EXPECT_GE(firstLink.Connections(), 1);  // the patch server was tried first
  size_t fromMirror = 0;
  for (const auto& r : GameFileRequests(server_.nginx()))
    if (r.status == 200) ++fromMirror;
  EXPECT_GT(fromMirror, 0u);
  EXPECT_EQ(StoredVersion(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkMirrorTest,
    ::testing::Values(MirrorCase{"Down", "", true},
                      MirrorCase{"Refusing", "location / { return 503; }", false},
                      MirrorCase{"RefusingGameFiles", "location /zv/live/Data/ { return 503; }",
                                 false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rivu::test
