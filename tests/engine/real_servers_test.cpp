// Whole passes against the servers publishers and players really run, from Debian's packages:
// apache2 with the rules publishers add (dot-files hidden, everything compressed unasked), and
// squid as the players' forward proxy (plain HTTP, CONNECT to HTTPS, a password asked, the
// proxy gone). rivu-patch publishes into the server's document root; the player installs the
// first version and takes the second through the server, with deltas where they pay.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/apache_server.h"
#include "support/archive_like.h"
#include "support/nginx_server.h"
#include "support/run_tool.h"
#include "support/scoped_env.h"
#include "support/squid_proxy.h"
#include "support/temp_dir.h"
#include "support/test_ca.h"
#include "support/wait_until.h"
#include "update/update_pass.h"

namespace rivu {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;

// The game of each version: an archive edited a little in version 2 (a delta pays for it), a
// text that changes wholly and one that never changes.
std::map<std::string, std::string> GameOf(int version) {
  std::string archive = test::MakeArchiveLike(256 << 10, 3).bytes;
  if (version >= 2) archive.replace(archive.size() / 3, 12, "changed in 2");
  return {
      {"data/archive.bin", archive},
      {"readme.txt", "Tessary II, version " + std::to_string(version) + "\n"},
      {"data/same.bin", test::NumberedLines("same", 2000)},
  };
}

class RealServersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config_.emplace("XDG_CONFIG_HOME", (home_.path() / "config").string());
    state_.emplace("XDG_STATE_HOME", (home_.path() / "state").string());
    // The proxy of the test alone: none from the machine's environment.
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                             "no_proxy", "NO_PROXY"}) {
      unset_.emplace_back(std::make_unique<test::ScopedEnv>(name, std::nullopt));
    }
  }

  // rivu-patch publishes `version` of the game (`files`, by default GameOf(version)) into the
  // document root `root`.
  void Publish(const fs::path& root, int version,
               std::optional<std::map<std::string, std::string>> files = std::nullopt) {
    const fs::path game = work_.path() / "game";
    fs::remove_all(game);
    for (const auto& [path, content] : files.value_or(GameOf(version)))
      work_.Write("game/" + path, content);
    const test::ToolResult r =
        test::RunTool({RIVU_PATCH_EXE, "build", "--quiet", "--version", std::to_string(version),
                       game.string(), root.string()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
  }

  // One pass of the player from the server at `base`: its outcome; the installed version is
  // kept for the next pass. `during`, when given, runs on a thread of its own beside the pass.
  UpdateOutcome Update(const std::string& base, const std::string& caBundle = "",
                       uint64_t maxBytesPerSecond = 0,
                       const std::function<void(TUpdateThreadParam&)>& during = {}) {
    UpdateRequest request;
    request.patchUrl = Widen(base + "/zv/live");
    request.installDir = Widen(install_.str());
    request.installedVersion = version_;
    request.selfUpdate = SelfUpdatePolicy::kNever;
    request.transport.connectSeconds = 5;
    request.transport.stallSeconds = 5;
    request.transport.retryDelayMs = 50;
    request.transport.caBundle = caBundle;
    request.maxBytesPerSecond = maxBytesPerSecond;
    TUpdateThreadParam job;
    job.Running = true;
    std::thread beside;
    if (during) beside = std::thread([&] { during(job); });
    const UpdateOutcome outcome = RunUpdatePass(request, job);
    if (beside.joinable()) beside.join();
    if (outcome.success) version_ = outcome.version;
    return outcome;
  }

  // A player without the game: an empty installation folder, nothing installed.
  void NewPlayer() {
    fs::remove_all(install_.path());
    fs::create_directories(install_.path());
    version_ = 0;
  }

  // Whether the installation holds exactly the game of `version`.
  bool Holds(int version) const {
    for (const auto& [path, content] : GameOf(version)) {
      if (ReadFileBytes(install_.path() / path) != content) return false;
    }
    return true;
  }

  TempDir work_, home_, install_;
  uint32_t version_ = 0;
  std::optional<test::ScopedEnv> config_, state_;
  std::vector<std::unique_ptr<test::ScopedEnv>> unset_;
};

bool AnyOf(const std::vector<std::string>& lines, const std::string& part) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

// apache2 with the rules publishers add: dot-files hidden (`RedirectMatch 404 /\.`), every
// answer compressed whether asked or not (mod_deflate with force-gzip), or both; and over
// HTTPS with HTTP/2 (mod_http2). The player installs the first version exactly and takes the
// second with the archive's delta, never the whole archive again.
TEST_F(RealServersTest, ApacheWithTheCommonRulesInstallsAndUpdatesWithDeltas) {
  if (!test::ApacheServer::Installed()) GTEST_SKIP() << "apache2 is not installed";
  struct Case {
    const char* name;
    const char* config;
    bool hidden;  // the dot-folder of the older launchers' deltas
    bool compressed;
    bool http2;  // HTTPS, HTTP/2 offered
  } cases[] = {
      {"as installed", "", false, false, false},
      {"dot-files hidden", "RedirectMatch 404 /\\.\n", true, false, false},
      {"everything compressed unasked", "SetOutputFilter DEFLATE\nSetEnv force-gzip 1\n", false,
       true, false},
      {"both", "RedirectMatch 404 /\\.\nSetOutputFilter DEFLATE\nSetEnv force-gzip 1\n", true, true,
       false},
      {"HTTP/2 over HTTPS", "", false, false, true},
  };
  const test::TestCa ca;
  const test::TestCertificate certificate = ca.Localhost();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewPlayer();
    std::optional<test::ApacheServer::Tls> tls;
    if (c.http2)
      tls = test::ApacheServer::Tls{certificate.certificateFile, certificate.keyFile, true};
    test::ApacheServer apache(c.config, tls);
    const std::string caBundle = c.http2 ? ca.CaFile() : "";
    Publish(apache.root(), 1);
    UpdateOutcome outcome = Update(apache.base_url(), caBundle);
    ASSERT_TRUE(outcome.success) << outcome.reason;
    EXPECT_TRUE(Holds(1));
    Publish(apache.root(), 2);
    // The rule takes: the live deltas of older launchers answer 404.
    const fs::path liveDeltas = apache.root() / "zv/live/.rivu-delta";
    ASSERT_TRUE(fs::is_directory(liveDeltas));
    for (const auto& entry : fs::recursive_directory_iterator(liveDeltas)) {
      if (!entry.is_regular_file()) continue;
      const test::ToolResult status = test::RunTool(
          {"curl", "-s", "--cacert", ca.CaFile(), "-o", "/dev/null", "-w", "%{http_code}",
           apache.base_url() + "/" + fs::relative(entry.path(), apache.root()).string()});
      EXPECT_EQ(status.output, c.hidden ? "404" : "200");
      break;
    }
    apache.ClearRequests();

    outcome = Update(apache.base_url(), caBundle);
    ASSERT_TRUE(outcome.success) << outcome.reason;
    EXPECT_EQ(outcome.version, 2u);
    EXPECT_TRUE(Holds(2));
    std::vector<std::string> asked;
    bool anyEncoded = false;
    for (const auto& r : apache.Requests()) {
      asked.push_back(r.uri + " " + std::to_string(r.status));
      anyEncoded = anyEncoded || r.contentEncoding == "gzip";
      EXPECT_EQ(r.protocol, c.http2 ? "HTTP/2.0" : "HTTP/1.1") << r.uri;
    }
    EXPECT_TRUE(AnyOf(asked, "/zv/live/rivu-by-version/2/deltas/data/archive.bin/"))
        << "the archive's delta was not asked for";
    EXPECT_FALSE(AnyOf(asked, "archive.bin.zip ")) << "the archive came whole";
    EXPECT_EQ(anyEncoded, c.compressed) << "the rule did not take";
  }
}

// A pass stopped half-way through a download, then the next pass. apache continues the kept
// bytes with a 206 of the rest. A file whose time is not a second behind the server's clock
// (written in the last second, or ahead of it) has only weak validators, and apache sends it
// whole again; compressing unasked, apache would count a range in bytes of the encoded body,
// so the download starts over. Either way the file is exact.
TEST_F(RealServersTest, AStoppedDownloadThroughApacheContinuesOrComesWholeAgain) {
  if (!test::ApacheServer::Installed()) GTEST_SKIP() << "apache2 is not installed";
  struct Case {
    const char* name;
    const char* config;
    int fileAgeHours;  // the published files' time, against the clock
    bool continued;
  } cases[] = {
      {"as installed", "", 1, true},
      {"files ahead of the clock", "", -1, false},
      {"everything compressed unasked", "SetOutputFilter DEFLATE\nSetEnv force-gzip 1\n", 1, false},
  };
  const std::map<std::string, std::string> game = {{"data/big.bin", test::RandomBytes(3 << 20, 5)},
                                                   {"readme.txt", "Tessary II\n"}};
  constexpr uint64_t kStopAt = 1 << 20;
  // Published once (compressing the file takes a while), served by each row's apache.
  const fs::path published = work_.path() / "published";
  Publish(published, 1, game);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewPlayer();
    test::ApacheServer apache(c.config);
    fs::copy(published, apache.root(), fs::copy_options::recursive);
    const auto fileTime = fs::file_time_type::clock::now() - std::chrono::hours(c.fileAgeHours);
    for (const auto& entry : fs::recursive_directory_iterator(apache.root()))
      if (entry.is_regular_file()) fs::last_write_time(entry.path(), fileTime);
    const UpdateOutcome stopped =
        Update(apache.base_url(), "", 4 << 20, [&](TUpdateThreadParam& job) {
          if (test::WaitUntil([&] { return job.BytesReceived.load() >= kStopAt; }))
            job.Cancelled = true;
        });
    ASSERT_FALSE(stopped.success);
    ASSERT_EQ(stopped.kind, FailureKind::kCancelled) << stopped.reason;
    apache.ClearRequests();

    const UpdateOutcome outcome = Update(apache.base_url());
    ASSERT_TRUE(outcome.success) << outcome.reason;
    EXPECT_EQ(ReadFileBytes(install_.path() / "data/big.bin"), game.at("data/big.bin"));
    size_t continued = 0, whole = 0;
    for (const auto& r : apache.Requests()) {
      if (!r.uri.ends_with("big.bin.zip")) continue;
      if (r.status == 206 && r.range.starts_with("bytes=")) {
        ++continued;
        EXPECT_TRUE(r.contentEncoding.empty());
        EXPECT_GE(std::stoull(r.range.substr(6)), kStopAt / 2) << r.range;
      }
      whole += r.status == 200;
    }
    EXPECT_EQ(continued, c.continued ? 1u : 0u);
    EXPECT_EQ(whole, c.continued ? 0u : 1u);
  }
}

// squid between the player and the server: plain HTTP forwarded, HTTPS through a CONNECT
// tunnel to a TLS nginx whose certificate the player checks; the game arrives exactly and
// squid's log shows it came through the proxy.
TEST_F(RealServersTest, SquidForwardsHttpAndTunnelsHttps) {
  if (!test::SquidProxy::Installed()) GTEST_SKIP() << "squid is not installed";
  const test::TestCa ca;
  const test::TestCertificate certificate = ca.Localhost();
  struct Case {
    const char* name;
    bool tls;
    const char* variable;
  } cases[] = {{"http", false, "http_proxy"}, {"https through CONNECT", true, "https_proxy"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewPlayer();
    std::optional<test::NginxServer::Tls> tls;
    if (c.tls) tls = test::NginxServer::Tls{certificate.certificateFile, certificate.keyFile};
    test::NginxServer server("", tls);
    test::SquidProxy proxy;
    Publish(server.root(), 1);
    const test::ScopedEnv env(c.variable, proxy.url());
    const UpdateOutcome outcome = Update(server.base_url(), c.tls ? ca.CaFile() : "");
    ASSERT_TRUE(outcome.success) << outcome.reason;
    EXPECT_TRUE(Holds(1));
    const std::vector<std::string> relayed = proxy.Requests();
    if (c.tls) {
      EXPECT_TRUE(AnyOf(relayed, "CONNECT " + server.host() + " 200"));
    } else {
      EXPECT_TRUE(AnyOf(relayed, "GET " + server.base_url() + "/zv/live/update.crc.zip 200"));
    }
    EXPECT_FALSE(server.Requests().empty());
  }
}

// squid that asks for a password: without one the pass fails as the proxy's failure, naming
// its 407; with the right one in the proxy's address the game arrives.
TEST_F(RealServersTest, SquidAskingForAPasswordIsTheProxysFailureUntilGivenOne) {
  if (!test::SquidProxy::Installed()) GTEST_SKIP() << "squid is not installed";
  test::NginxServer server;
  const test::SquidProxy::Login login{"player", "s3cret-word"};
  test::SquidProxy proxy(login);
  Publish(server.root(), 1);
  {
    const test::ScopedEnv env("http_proxy", proxy.url());
    const UpdateOutcome refused = Update(server.base_url());
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(refused.kind, FailureKind::kProxy) << refused.reason;
    EXPECT_NE(refused.reason.find("asks for a user name and password (HTTP 407)"),
              std::string::npos)
        << refused.reason;
    EXPECT_TRUE(server.Requests().empty());
  }
  {
    const test::ScopedEnv env("http_proxy", proxy.url({login.user, "wrong"}));
    const UpdateOutcome refused = Update(server.base_url());
    EXPECT_EQ(refused.kind, FailureKind::kProxy) << refused.reason;
    EXPECT_EQ(refused.reason.find("wrong"), std::string::npos) << refused.reason;
  }
  const test::ScopedEnv env("http_proxy", proxy.url(login));
  const UpdateOutcome outcome = Update(server.base_url());
  ASSERT_TRUE(outcome.success) << outcome.reason;
  EXPECT_TRUE(Holds(1));
}

// squid stopped, its port closed: the proxy's failure, not the patch server's.
TEST_F(RealServersTest, SquidGoneIsTheProxysFailure) {
  if (!test::SquidProxy::Installed()) GTEST_SKIP() << "squid is not installed";
  test::NginxServer server;
  test::SquidProxy proxy;
  Publish(server.root(), 1);
  proxy.Stop();
  const test::ScopedEnv env("http_proxy", proxy.url());
  const UpdateOutcome outcome = Update(server.base_url());
  EXPECT_FALSE(outcome.success);
  EXPECT_EQ(outcome.kind, FailureKind::kProxy) << outcome.reason;
  EXPECT_NE(outcome.reason.find("the proxy " + proxy.url()), std::string::npos) << outcome.reason;
  EXPECT_TRUE(server.Requests().empty());
}

}  // namespace
}  // namespace rivu
