// The pass's transport against a real nginx: many requests in flight at once, HTTP/2 streams
// over one connection when the server offers them (and HTTP/1.1 when it does not), the
// "connections" setting, and a stop during the pause between attempts.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "app/state/launcher_settings.h"
#include "platform/registry.h"
#include "support/engine_fixture.h"
#include "support/nginx_server.h"
#include "support/patch_server.h"
#include "support/scoped_env.h"
#include "support/test_ca.h"

namespace rivu::test {
namespace {

namespace fs = std::filesystem;

class TransportTest : public EngineTest {
 protected:
  // `count` plain files "Data\fNNN.bin" of `size` bytes, each of its own content.
  static std::map<std::string, PublishedFile> SmallFiles(int count, size_t size) {
    std::map<std::string, PublishedFile> files;
    for (int i = 0; i < count; ++i) {
      std::string content(size, '\0');
      for (size_t j = 0; j < size; ++j) content[j] = static_cast<char>((i * 131 + j * 7) % 251);
      files["Data\\f" + std::to_string(1000 + i) + ".bin"] = {content, 1, 0};
    }
    return files;
  }
};

// nginx limits each connection to 1000 bytes a second (a second's worth goes at once, the rest
// waits for the next second), so each answer lasts a while: a pass of 200 small files keeps
// far more of them in flight than four download lanes did.
TEST_F(TransportTest, ManySmallFilesAreInFlightAtOnce) {
  Settings->WriteInteger(u"connections", 32);
  PatchServer server("location /zv/live/Data/ { limit_rate 1000; }\n");
  const auto files = SmallFiles(200, 1150);
  server.Publish(files);
  PatchHost = Widen(server.nginx().host());
  ASSERT_EQ(RunPass(), "");
  ExpectInstalled(files);
  std::vector<NginxServer::Request> data;
  for (const auto& r : server.nginx().Requests())
    if (r.uri.rfind("/zv/live/Data/", 0) == 0) data.push_back(r);
  EXPECT_EQ(data.size(), files.size());
  EXPECT_GT(MaxRequestsInFlight(data), 8);
}

// The setting "connections" bounds the HTTP/1.1 connections to the server.
TEST_F(TransportTest, TheConnectionsSettingBoundsTheConnectionsToOneServer) {
  EXPECT_EQ(Request().transport.connections, 32u);
  Settings->WriteInteger(u"connections", 2);
  EXPECT_EQ(Request().transport.connections, 2u);
  Settings->WriteInteger(u"connections", 0);  // not a number of connections: the default
  EXPECT_EQ(Request().transport.connections, 32u);
  Settings->WriteInteger(u"connections", 2);

  PatchServer server("location /zv/live/Data/ { limit_rate 1000; }\n");
  const auto files = SmallFiles(8, 1150);
  server.Publish(files);
  PatchHost = Widen(server.nginx().host());
  ASSERT_EQ(RunPass(), "");
  ExpectInstalled(files);
  std::set<long> connections;
  for (const auto& r : server.nginx().Requests())
    if (r.uri.rfind("/zv/live/Data/", 0) == 0) connections.insert(r.connection);
  EXPECT_LE(connections.size(), 2u);
}

// Over https the pass takes HTTP/2 when the server offers it, all its requests streams of one
// connection; a server that offers only HTTP/1.1 serves the same pass over HTTP/1.1.
TEST_F(TransportTest, HttpsUsesHttp2StreamsWhenOfferedAndHttp11Otherwise) {
  const TestCa ca;
  const ScopedEnv bundle("RIVU_CA_BUNDLE", ca.CaFile());
  const auto files = SmallFiles(30, 5000);
  server_.Publish(files);
  const TestCertificate certificate = ca.Localhost();
  struct Case {
    bool http2;
    const char* protocol;
  } cases[] = {{true, "HTTP/2.0"}, {false, "HTTP/1.1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.protocol);
    fs::remove_all(install_.path());
    NginxServer tls("",
                    NginxServer::Tls{certificate.certificateFile, certificate.keyFile, c.http2});
    fs::copy(server_.nginx().root() / "zv", tls.root() / "zv", fs::copy_options::recursive);
    UpdateRequest request = Request(true);
    request.patchUrl = Widen(tls.base_url() + "/zv/live");
    ASSERT_EQ(RunPass(request), "");
    ExpectInstalled(files);
    const auto requests = tls.Requests();
    ASSERT_EQ(requests.size(), files.size() + 1);  // the manifest and every file
    std::set<long> connections;
    for (const auto& r : requests) {
      EXPECT_EQ(r.protocol, c.protocol) << r.uri;
      connections.insert(r.connection);
    }
    if (c.http2) {
      EXPECT_EQ(connections.size(), 1u);
    }
  }
}

// A stop asked for while the pass waits to try a failed file again ends the pass then: no
// request leaves after it, however long the pause would have been.
TEST_F(TransportTest, AStopDuringThePauseBeforeARetryEndsThePass) {
  const ShortDownloadTimeouts pause(transport_, 5, 5, 600000);
  const std::string failing = "/zv/live/Data/b.bin";
  PatchServer server("location = " + failing + " { return 503; }\n");
  server.Publish({{"Data\\a.bin", {"first", 1, 0}}, {"Data\\b.bin", {"second", 1, 0}}});
  PatchHost = Widen(server.nginx().host());
  std::thread stopper([&] {
    if (WaitUntil([&] { return Count(server.nginx(), failing) >= 1; })) job_.Cancelled = true;
  });
  const std::string reason = RunPass();
  stopper.join();
  EXPECT_EQ(outcome_.kind, FailureKind::kCancelled) << reason;
  EXPECT_EQ(reason.rfind("Обновление прервано", 0), 0u) << reason;
  EXPECT_EQ(Count(server.nginx(), failing), 1u);
  EXPECT_EQ(StoredVersion(), -1);
}

}  // namespace
}  // namespace rivu::test
