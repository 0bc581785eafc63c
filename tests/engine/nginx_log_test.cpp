// What the test nginx records of each request: the protocol it was served with (HTTP/2 when
// the test asks for it over TLS) and when it was served, from which the number of requests in
// flight at once is read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/nginx_server.h"
#include "support/run_tool.h"
#include "support/test_ca.h"

namespace rivu::test {
namespace {

// Fills in only the connection, the start and end times in milliseconds and the protocol; every
// other field keeps its default, which is all the cases below need.
NginxServer::Request Served(long connection, int64_t startMs, int64_t endMs,
                            const std::string& protocol = "HTTP/1.1") {
  NginxServer::Request r;
  r.connection = connection;
  r.startMs = startMs;
  r.endMs = endMs;
  r.protocol = protocol;
  return r;
}

TEST(MaxRequestsInFlightTest, CountsOverlappingRequests) {
  struct Case {
    const char* name;
    std::vector<NginxServer::Request> requests;
    int expected;
  };
  // The expectations fix the rules: spans that share an instant overlap (100–110, 110–120 and
  // 110–110 all hold 110, so 3), but HTTP/1.1 requests on one connection never count twice
  // (100–100 and 100–120 on connection 1 give 1), while HTTP/2 streams on one connection do (three
  // spans holding 100 on connection 7 give 3).
  const std::vector<Case> cases = {
      {"none", {}, 0},
      {"one after another on one connection",
       {Served(1, 100, 100), Served(1, 100, 120), Served(1, 140, 160)},
       1},
      {"four connections, each with a request at a time",
       {Served(1, 100, 130), Served(2, 101, 131), Served(3, 102, 132), Served(4, 103, 133),
        Served(1, 150, 150), Served(2, 150, 151)},
       4},
      {"spans that only touch overlap",
       {Served(1, 100, 110), Served(2, 110, 120), Served(3, 110, 110)},
       3},
      {"spans that do not touch do not",
       {Served(1, 100, 109), Served(2, 110, 119), Served(3, 120, 129)},
       1},
      {"HTTP/2 streams of one connection count each",
       {Served(7, 100, 100, "HTTP/2.0"), Served(7, 100, 101, "HTTP/2.0"),
        Served(7, 100, 105, "HTTP/2.0"), Served(7, 106, 107, "HTTP/2.0")},
       3},
  };
  // The row's name goes with a failure, so a wrong count shows which case broke.
  for (const auto& c : cases) EXPECT_EQ(MaxRequestsInFlight(c.requests), c.expected) << c.name;
}

TEST(NginxLogTest, RecordsProtocolAndTimes) {
  TestCa ca;
  const TestCertificate cert = ca.Localhost();
  // curl offers HTTP/2 both times, so the recorded protocol follows only what the server enables.
  for (bool http2 : {false, true}) {
    NginxServer nginx("", NginxServer::Tls{cert.certificateFile, cert.keyFile, http2});
    nginx.Put("a.txt", "a");
    nginx.Put("b.txt", "bb");
    const std::string url = nginx.base_url();
    // Both files come from one curl run, so the second can reuse the first connection; --fail
    // turns an error status into a nonzero exit.
    const ToolResult fetched =
        RunTool({"curl", "-sS", "--fail", "--http2", "--cacert", ca.CaFile(), "-o", "/dev/null",
                 url + "/a.txt", "-o", "/dev/null", url + "/b.txt"});
    ASSERT_EQ(fetched.exitCode, 0) << fetched.output;
    const auto requests = nginx.Requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& r : requests) {
      EXPECT_EQ(r.protocol, http2 ? "HTTP/2.0" : "HTTP/1.1") << r.uri;
      EXPECT_EQ(r.status, 200) << r.uri;
      EXPECT_GT(r.startMs, 1'600'000'000'000) << r.uri;  // the wall clock, in milliseconds
      EXPECT_LE(r.startMs, r.endMs) << r.uri;
    }
    // The records keep the order of serving, so the second file fetched is second.
    EXPECT_EQ(requests[1].uri, "/b.txt");
    EXPECT_EQ(requests[1].bodyBytes, 2u);
    EXPECT_EQ(requests[0].connection, requests[1].connection);  // curl kept it alive
  }
}

}  // namespace
}  // namespace rivu::test
