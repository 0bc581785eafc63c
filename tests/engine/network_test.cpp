// The pass against servers that die, several addresses and mirrors, and downloads that stop
// half-way: it keeps the host name in the Host header, moves on to the next address or server,
// and continues an interrupted download instead of starting it again (counted in nginx's log).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>

#include "app/state/launcher_settings.h"
#include "app/state/update_request_builder.h"
#include "platform/registry.h"
#include "support/archive_like.h"
#include "support/engine_fixture.h"
#include "support/scoped_env.h"
#include "update/job/server_list.h"
#include "update/transport/transport.h"

namespace rivu::test {
namespace {

namespace fs = std::filesystem;

// The first byte of "bytes=N-"; -1 for anything else.
long long RangeStart(const std::string& range) {
  if (range.rfind("bytes=", 0) != 0 || range.back() != '-') return -1;
  return std::stoll(range.substr(6, range.size() - 7));
}

class NetworkTest : public EngineTest {
 protected:
  std::vector<NginxServer::Request> RequestsFor(const NginxServer& nginx,
                                                const std::string& uri) const {
    std::vector<NginxServer::Request> out;
    for (const auto& r : nginx.Requests())
      if (r.uri == uri) out.push_back(r);
    return out;
  }

  // No staged or partial file is left in the installation.
  void ExpectNoStagedFiles() {
    for (const auto& [name, content] : FileContents(install_.path()))
      EXPECT_EQ(name.find(".rivu-tmp-"), std::string::npos) << name;
  }
};

const std::map<std::string, PublishedFile> kSmallGame = {
    {"Data\\a.bin", {std::string(300000, 'a'), 1, 1}},
    {"Data\\b.bin", {std::string(200000, 'b') + "end", 1, 0}},
    {"readme.txt", {"plain text\r\n", 1, 0}},
    {"system\\zv.bin", {"marker", 1, 1}},
};

// The settings "mirrors" and "max_rate" reach the request.
TEST_F(NetworkTest, MirrorsAndTheBandwidthCapComeFromTheSettings) {
  EXPECT_TRUE(Request().mirrors.empty());
  EXPECT_EQ(Request().maxBytesPerSecond, 0u);
  Settings->WriteString(u"mirrors", u"host1;host2:8080");
  Settings->WriteString(u"max_rate", u"5M");
  EXPECT_EQ(Request().mirrors, (std::vector<WideString>{u"host1", u"host2:8080"}));
  EXPECT_EQ(Request().maxBytesPerSecond, 5u << 20);
  Settings->WriteInteger(u"max_rate", 250000);
  EXPECT_EQ(Request().maxBytesPerSecond, 250000u);
  ReportIgnoredSettings();
  EXPECT_EQ(LogText(), "");  // nothing to say
  Settings->WriteString(u"max_rate", u"fast");
  EXPECT_EQ(Request().maxBytesPerSecond, 0u);  // unreadable: no cap, and the log says why
  ReportIgnoredSettings();
  EXPECT_NE(LogText().find("the settings value \"max_rate\" is ignored: \"fast\""),
            std::string::npos)
      << LogText();
}

// The requests of a pass but its asks for addresses that never change
// (manifest/immutable_address.h), which the test's tree, laid out without them, answers with
// 404: a few downloads ask at once (ServerList::kMostImmutableProbes), then the live paths.
template <typename Requests>
size_t LivePathRequests(const Requests& requests) {
  const size_t probes =
      static_cast<size_t>(std::count_if(requests.begin(), requests.end(), [](const auto& r) {
        return r.uri.find("/rivu-by-version/") != std::string::npos;
      }));
  EXPECT_GE(probes, 1u);
  EXPECT_LE(probes, ServerList::kMostImmutableProbes);
  return requests.size() - probes;
}

// The URL names the host; the connection goes to the addresses it resolves to, the first of
// which may be dead (nothing listens on 127.0.0.2).
TEST_F(NetworkTest, TheHostHeaderCarriesTheNameAndADeadAddressIsSkipped) {
  server_.Publish(kSmallGame);
  const std::vector<std::vector<std::string>> cases = {{"127.0.0.1"}, {"127.0.0.2", "127.0.0.1"}};
  for (const auto& addresses : cases) {
    SCOPED_TRACE(addresses.front());
    fs::remove_all(install_.path());
    server_.nginx().ClearRequests();
    UpdateRequest request = Request();
    request.patchHost = u"patch.rivu.test:" + Widen(std::to_string(server_.nginx().port()));
    request.hostAddresses["patch.rivu.test"] = addresses;
    EXPECT_EQ(RunPass(request), "");
    for (const auto& [path, file] : kSmallGame) {
      std::string native = path;
      std::replace(native.begin(), native.end(), '\\', '/');
      EXPECT_EQ(InstalledBytes(native), file.content) << native;
    }
    const auto requests = server_.nginx().Requests();
    EXPECT_EQ(LivePathRequests(requests), 1 + kSmallGame.size());
    for (const auto& r : requests) EXPECT_EQ(r.host, "patch.rivu.test") << r.uri;
  }
}

// With http_proxy set, every request goes through the proxy: whether the patch server's name
// resolves here (the pass pins its address) or only the proxy can reach it (a name this machine
// cannot resolve). The patch server still sees its name in the Host header.
TEST_F(NetworkTest, AProxyFromTheEnvironmentCarriesEveryRequest) {
  server_.Publish(kSmallGame);
  NginxServer proxy("location / { proxy_pass http://" + server_.nginx().host() +
                    "; proxy_set_header Host $http_host; }\n");
  ScopedEnv httpProxy("http_proxy", "http://" + proxy.host());
  ScopedEnv noProxy("no_proxy", std::nullopt), noProxyUpper("NO_PROXY", std::nullopt);
  const std::string port = std::to_string(server_.nginx().port());
  struct Case {
    const char* host;
    std::vector<std::string> addresses;  // none: the name is looked up, and does not resolve
  } cases[] = {{"patch.rivu.test", {"127.0.0.1"}}, {"patch.rivu.invalid", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    fs::remove_all(install_.path());
    server_.nginx().ClearRequests();
    proxy.ClearRequests();
    UpdateRequest request = Request();
    request.patchHost = Widen(std::string(c.host) + ":" + port);
    if (!c.addresses.empty()) request.hostAddresses[c.host] = c.addresses;
    EXPECT_EQ(RunPass(request), "");
    EXPECT_EQ(InstalledBytes("Data/b.bin"), kSmallGame.at("Data\\b.bin").content);
    EXPECT_EQ(LivePathRequests(proxy.Requests()), 1 + kSmallGame.size());
    const auto requests = server_.nginx().Requests();
    EXPECT_EQ(LivePathRequests(requests), 1 + kSmallGame.size());
    for (const auto& r : requests) EXPECT_EQ(r.host, c.host) << r.uri;
  }
}

// A patch server address with escapes in its path ("%20") is requested as given, not with its
// "%" encoded again; the file names below it are encoded once.
TEST_F(NetworkTest, EscapesInTheConfiguredAddressTravelAsGiven) {
  server_.Publish({{"Data\\a b.bin", {"spaced", 1, 0}}, {"readme.txt", {"plain", 1, 0}}});
  fs::create_directory_symlink("zv/live", server_.nginx().root() / "game files");
  UpdateRequest request = Request();
  request.patchUrl = Widen(server_.nginx().base_url() + "/game%20files");
  EXPECT_EQ(RunPass(request), "");
  EXPECT_EQ(InstalledBytes("Data/a b.bin"), "spaced");
  EXPECT_EQ(RequestsFor(server_.nginx(), "/game%20files/update.crc.zip").size(), 1u);
  EXPECT_EQ(RequestsFor(server_.nginx(), "/game%20files/Data/a%20b.bin").size(), 1u);
}

// Behind a proxy, a redirect to a name that only the proxy can resolve is followed through the
// proxy: the pass does not look the name up itself.
TEST_F(NetworkTest, ARedirectBehindAProxyIsResolvedByTheProxy) {
  PatchServer patch(
      "location = /zv/live/readme.txt { return 302 "
      "http://cdn.rivu.invalid:$server_port/moved/readme.txt; }\n");
  patch.Publish(kSmallGame);
  WriteFileBytes(patch.nginx().root() / "moved/readme.txt", kSmallGame.at("readme.txt").content);
  // The proxy reaches every name at the patch server: it is the only one that knows them.
  NginxServer proxy("location / { proxy_pass http://" + patch.nginx().host() +
                    "; proxy_set_header Host $http_host; }\n");
  ScopedEnv httpProxy("http_proxy", "http://" + proxy.host());
  ScopedEnv allProxy("all_proxy", std::nullopt), allProxyUpper("ALL_PROXY", std::nullopt);
  ScopedEnv noProxy("no_proxy", std::nullopt), noProxyUpper("NO_PROXY", std::nullopt);
  UpdateRequest request = Request();
  request.patchHost = Widen("patch.rivu.invalid:" + std::to_string(patch.nginx().port()));
  EXPECT_EQ(RunPass(request), "");
  EXPECT_EQ(InstalledBytes("readme.txt"), kSmallGame.at("readme.txt").content);
  const auto moved = RequestsFor(patch.nginx(), "/moved/readme.txt");
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0].host, "cdn.rivu.invalid");
  EXPECT_EQ(LivePathRequests(proxy.Requests()), 2 + kSmallGame.size());
}

// no_proxy decides for the pass and for libcurl alike: a host it exempts (here in a list
// separated by blanks) is reached directly at its pinned address, although the proxy is dead.
TEST_F(NetworkTest, AHostThatNoProxyExemptsIsReachedDirectly) {
  server_.Publish(kSmallGame);
  ScopedEnv httpProxy("http_proxy", "http://127.0.0.1:" + std::to_string(FreeLocalPort()));
  ScopedEnv allProxy("all_proxy", std::nullopt), allProxyUpper("ALL_PROXY", std::nullopt);
  ScopedEnv noProxy("no_proxy", "localhost patch.rivu.test"),
      noProxyUpper("NO_PROXY", std::nullopt);
  UpdateRequest request = Request();
  request.patchHost = Widen("patch.rivu.test:" + std::to_string(server_.nginx().port()));
  request.hostAddresses["patch.rivu.test"] = {"127.0.0.1"};
  EXPECT_EQ(RunPass(request), "");
  EXPECT_TRUE(InstalledBytes("Data/b.bin") == kSmallGame.at("Data\\b.bin").content);
  const auto requests = server_.nginx().Requests();
  EXPECT_EQ(LivePathRequests(requests), 1 + kSmallGame.size());
  for (const auto& r : requests) EXPECT_EQ(r.host, "patch.rivu.test") << r.uri;
}

// The patch server dies in the middle of the pass; the mirror from the settings serves the
// rest, and the files already in place stay.
TEST_F(NetworkTest, AServerThatDiesMidPassIsReplacedByTheMirror) {
  ShortDownloadTimeouts timeouts(transport_);
  std::map<std::string, PublishedFile> game;
  for (int i = 0; i < 8; ++i)
    game["Data\\f" + std::to_string(i) + ".bin"] = {RandomBytes(1 << 20, i + 1), 1, 0};
  // nginx lets a second's worth of an answer through at once: at 256 KiB/s a 1 MiB file still
  // takes seconds, so the server is stopped while the pass is surely downloading from it.
  PatchServer first("location /zv/live/Data/ { limit_rate 256k; }\n");
  first.Publish(game);
  server_.Publish(game);
  PatchHost = Widen(first.nginx().host());
  Settings->WriteString(u"mirrors", u"; " + Widen(server_.nginx().host()) + u" ;");
  std::thread stopper([&] {
    if (WaitUntil([&] { return job_.BytesReceived.load() >= (2u << 20); })) first.nginx().Stop();
  });
  EXPECT_EQ(RunPass(), "");
  stopper.join();
  for (const auto& [path, file] : game) {
    std::string native = path;
    std::replace(native.begin(), native.end(), '\\', '/');
    EXPECT_EQ(InstalledBytes(native), file.content) << native;
  }
  size_t fromMirror = 0;
  for (const auto& r : server_.nginx().Requests())
    if (r.uri.rfind("/zv/live/Data/", 0) == 0 && (r.status == 200 || r.status == 206)) ++fromMirror;
  EXPECT_GT(fromMirror, 0u);
  EXPECT_EQ(StoredVersion(), 1);
  ExpectNoStagedFiles();
}

// The server goes down half-way through a 64 MiB file and comes back: the next attempt asks
// for the rest only, and the file is whole.
TEST_F(NetworkTest, ADownloadCutHalfWayContinuesWhereItStopped) {
  // Longer pauses between attempts: a restarted server is back in time.
  ShortDownloadTimeouts timeouts(transport_, 5, 5, 1000);
  constexpr size_t kSize = 64u << 20;
  const std::string big = RandomBytes(kSize, 7);
  PatchServer slow("location /zv/live/big/ { limit_rate 16m; }\n");
  slow.Publish({{"big\\game.bin", {big, 1, 0}}});
  PatchHost = Widen(slow.nginx().host());
  const fs::path partial = Installed("big/.game.bin.rivu-tmp-part");
  std::thread cutter([&] {
    if (WaitUntil([&] { return FileSizeOr0(partial) >= kSize / 2; })) slow.nginx().Restart();
  });
  EXPECT_EQ(RunPass(), "");
  cutter.join();
  EXPECT_TRUE(InstalledBytes("big/game.bin") == big);
  long long resumedAt = -1, sentAfter = 0;
  for (const auto& r : RequestsFor(slow.nginx(), "/zv/live/big/game.bin")) {
    if (r.range.empty()) continue;  // the first, cut request
    EXPECT_EQ(r.status, 206) << r.range;
    if (resumedAt < 0) resumedAt = RangeStart(r.range);
    sentAfter += r.bodyBytes;
  }
  EXPECT_GE(resumedAt, static_cast<long long>(kSize / 2));
  EXPECT_EQ(sentAfter, static_cast<long long>(kSize) - resumedAt);
  ExpectNoStagedFiles();
}

// A large packed file is decoded while it still arrives: with its body held back after the
// first 2 MiB, the decoded file already grows beside the partial download. A stop then takes
// the decoded file away and keeps the partial download for the next pass.
TEST_F(NetworkTest, ALargePackedFileIsDecodedWhileItArrives) {
  const std::string content = RandomBytes(6u << 20, 21);
  PatchServer slow("location /zv/live/big/ { limit_rate_after 2m; limit_rate 16k; }\n");
  slow.Publish({{"big\\game.bin", {content, 1, 1}}});
  PatchHost = Widen(slow.nginx().host());
  const uint64_t servedSize = fs::file_size(slow.nginx().root() / "zv/live/big/game.bin.zip");
  const fs::path decoded = Installed("big/.game.bin.rivu-tmp-new");
  const fs::path partial = Installed("big/.game.bin.rivu-tmp-part");
  bool followed = false;
  uint64_t arrivedThen = 0;
  std::thread watcher([&] {
    followed = WaitUntil([&] { return FileSizeOr0(decoded) >= (1u << 20); });
    arrivedThen = FileSizeOr0(partial);
    job_.Cancelled = true;
  });
  EXPECT_EQ(RunPass(), "Обновление прервано (big/game.bin)");
  watcher.join();
  EXPECT_TRUE(followed);
  EXPECT_LT(arrivedThen, servedSize);
  EXPECT_FALSE(fs::exists(decoded));
  EXPECT_TRUE(fs::exists(partial));
  EXPECT_FALSE(fs::exists(Installed("big/game.bin")));
}

// A pass stopped in the middle of a download keeps the partial file with its validator; the
// next pass continues it, or starts over cleanly when the server ignores ranges or the file
// changed meanwhile. A packed file is decoded as it arrives: from the kept bytes on, and again
// from the start when the body starts over.
class StoppedDownloadTest : public NetworkTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(StoppedDownloadTest, ContinuesOnTheNextPassOrStartsOverCleanly) {
  struct Case {
    const char* name;
    const char* config;
    bool changeFile;
    int expectedStatus;
  } cases[] = {
      {"the rest", "", false, 206},
      {"a server that ignores ranges", "max_ranges 0;", false, 200},
      {"a file that changed", "", true, 200},
  };
  const int32_t packed = GetParam();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(install_.path());
    // Packed random bytes are as large as they were, and slow to pack: 2 MiB of them at a
    // lower rate travel as long as the 16 MiB plain file.
    const size_t kSize = packed ? 2u << 20 : 16u << 20;
    const std::string before = RandomBytes(kSize, 11);
    PatchServer slow(std::string("location /zv/live/big/ { limit_rate ") +
                     (packed ? "1m; " : "8m; ") + c.config + " }\n");
    slow.Publish({{"big\\game.bin", {before, 1, packed}}});
    PatchHost = Widen(slow.nginx().host());
    const fs::path partial = Installed("big/.game.bin.rivu-tmp-part");
    std::thread stopper([&] {
      if (WaitUntil([&] { return FileSizeOr0(partial) >= kSize / 2; })) job_.Cancelled = true;
    });
    EXPECT_EQ(RunPass(), "Обновление прервано (big/game.bin)");
    stopper.join();
    const uint64_t kept = FileSizeOr0(partial);
    EXPECT_GE(kept, kSize / 2);
    EXPECT_TRUE(fs::exists(Installed("big/.game.bin.rivu-tmp-part-validator")));
    EXPECT_FALSE(fs::exists(Installed("big/game.bin")));

    const std::string after = c.changeFile ? RandomBytes(kSize, 12) : before;
    if (c.changeFile) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // another modification time
      slow.Publish({{"big\\game.bin", {after, 1, packed}}});
    }
    const std::string served = packed ? "/zv/live/big/game.bin.zip" : "/zv/live/big/game.bin";
    const long long servedSize =
        static_cast<long long>(fs::file_size(slow.nginx().root() / served.substr(1)));
    slow.nginx().ClearRequests();
    EXPECT_EQ(RunPass(), "");
    EXPECT_TRUE(InstalledBytes("big/game.bin") == after);
    const auto requests = RequestsFor(slow.nginx(), served);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].range, "bytes=" + std::to_string(kept) + "-");
    EXPECT_EQ(requests[0].status, c.expectedStatus);
    EXPECT_EQ(requests[0].bodyBytes,
              c.expectedStatus == 206 ? servedSize - static_cast<long long>(kept) : servedSize);
    // The plan counted the rest only, and grew by the kept bytes when the whole file came.
    EXPECT_EQ(static_cast<long long>(job_.BytesToDownload.load()), requests[0].bodyBytes);
    EXPECT_EQ(job_.TotalPercent.load(), 100.0f);
    ExpectNoStagedFiles();
  }
}

INSTANTIATE_TEST_SUITE_P(PlainOrPacked, StoppedDownloadTest, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param ? "Packed" : "Plain"; });

}  // namespace
}  // namespace rivu::test
