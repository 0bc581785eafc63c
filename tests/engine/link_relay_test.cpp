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

}  // namespace
}  // namespace rivu::test
