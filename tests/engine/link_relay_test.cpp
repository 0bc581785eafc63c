// rivu-link-relay in front of a real nginx: every byte of an answer arrives, over as many
// connections as the client opens, whether the line's rate is capped or not; a server that is
// down ends the client's connection instead of leaving it hanging.
#include <gtest/gtest.h>

#include <string>

#include "support/archive_like.h"
#include "support/link_relay.h"
#include "support/nginx_server.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "support/test_ca.h"

namespace rivu::test {
namespace {

TEST(LinkRelayTest, PassesEveryByteAndCountsConnections) {
  NginxServer nginx;
  const std::string body = RandomBytes(3u << 20, 5);
  nginx.Put("big.bin", body);
  for (uint64_t rate : {uint64_t{0}, uint64_t{32} << 20}) {
    SCOPED_TRACE(rate);
    LinkRelay relay(nginx, {10, rate});
    TempDir out;
    for (const char* name : {"first", "second"}) {
      const std::string file = (out.path() / name).string();
      const ToolResult r =
          RunTool({"curl", "-sS", "--fail", "-o", file, relay.base_url() + "/big.bin"});
      ASSERT_EQ(r.exitCode, 0) << r.output;
      EXPECT_TRUE(ReadFileBytes(file) == body) << name;
    }
    EXPECT_EQ(relay.Connections(), 2);
  }
}

TEST(LinkRelayTest, AServerThatIsDownEndsTheClientsConnection) {
  NginxServer nginx;
  nginx.Put("a.txt", "a");
  LinkRelay relay(nginx, {10, 0});
  nginx.Stop();
  const ToolResult r = RunTool({"curl", "-sS", "--max-time", "60", relay.base_url() + "/a.txt"});
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.exitCode, 28) << r.output;  // not a timeout: the connection ended
  EXPECT_EQ(relay.Connections(), 1);
}

// The log of a server behind a 20 ms link shows as many requests in flight as a client keeps
// going: curl with at most four transfers at once, and with sixteen, over HTTP/1.1 (a
// connection each) and over HTTP/2 (streams of one connection).
TEST(LinkRelayTest, TheServersLogShowsTheRequestsAClientKeepsInFlight) {
  TestCa ca;
  const TestCertificate cert = ca.Localhost();
  constexpr int kFiles = 16;
  struct Case {
    bool http2;
    int parallel;
  };
  for (const Case c : {Case{false, 4}, Case{false, 16}, Case{true, 4}, Case{true, 16}}) {
    SCOPED_TRACE(std::string(c.http2 ? "HTTP/2 " : "HTTP/1.1 ") + std::to_string(c.parallel));
    // Each answer is paced, so that it lasts at the server and overlaps the others in flight
    // whatever the protocol and the machine's load: nginx sends the first 4000 bytes of an
    // answer at once and holds the rest back until its clock's next second (an answer written at
    // once lasts no measurable time there).
    NginxServer nginx("limit_rate 4000;\n",
                      NginxServer::Tls{cert.certificateFile, cert.keyFile, c.http2});
    TempDir out;
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = "f" + std::to_string(i);
      nginx.Put(name, RandomBytes(5000 + i * 13, i));
    }
    LinkRelay relay(nginx, {20, 0});
    std::string list;
    for (int i = 0; i < kFiles; ++i)
      list += "url = \"" + relay.base_url() + "/f" + std::to_string(i) + "\"\noutput = \"" +
              (out.path() / ("f" + std::to_string(i))).string() + "\"\n";
    const std::string listFile = out.Write("list", list).string();
    const ToolResult r = RunTool({"curl", "-sS", "--fail", c.http2 ? "--http2" : "--http1.1",
                                  "--cacert", ca.CaFile(), "--parallel", "--parallel-immediate",
                                  "--parallel-max", std::to_string(c.parallel), "-K", listFile});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const auto requests = nginx.Requests();
    ASSERT_EQ(requests.size(), size_t{kFiles});
    const int inFlight = MaxRequestsInFlight(requests);
    if (c.parallel == 4)
      EXPECT_LE(inFlight, 4);
    else
      EXPECT_GT(inFlight, 4);
  }
}

}  // namespace
}  // namespace rivu::test
