// What servers and proxies really answer, read by the transport against a real nginx: the
// caching headers of entry points and of addresses that never change, bodies a server encoded
// unasked, a proxy that asks for a password or is not there, a redirect that leads to a
// failure, and a 416 for a download that was whole already.
#include <gtest/gtest.h>

#include <string>

#include "support/nginx_server.h"
#include "support/run_tool.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "update/transport/transport.h"

namespace rivu {
namespace {

// Bytes that do not compress to nothing, like a game's packed file.
std::string Noise(size_t size) {
  std::string bytes(size, '\0');
  uint32_t x = 2463534242u;
  for (char& c : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x % 7);  // a few symbols: gzip shrinks it, as a server would
  }
  return bytes;
}

class ServerAnswersTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new test::NginxServer(
        "location = /headers { return 200 'cc=$http_cache_control pragma=$http_pragma "
        "ae=$http_accept_encoding'; }\n"
        // Serves FILE.gz for FILE to every client, with "Content-Encoding: gzip".
        "location /gz/ { gzip_static always; }\n"
        "location /coded/ { add_header Content-Encoding x-rivu-coding; }\n"
        "location = /moved/a.bin { return 302 /gone/a.bin; }\n");
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  DownloadResult Get(const std::string& path, MemorySink& sink, DownloadOptions options = {}) {
    return transport_.Download(server_->base_url() + path, sink, options);
  }

  static test::NginxServer* server_;
  Transport transport_;
};
test::NginxServer* ServerAnswersTest::server_ = nullptr;

// Entry points ask for the server's own answer; addresses whose content never changes let any
// cache answer. Neither asks for an encoding.
TEST_F(ServerAnswersTest, OnlyEntryPointsAskCachesToStandAside) {
  struct Case {
    bool immutable;
    const char* headers;
  } cases[] = {{false, "cc=no-cache pragma=no-cache ae=identity"},
               {true, "cc= pragma= ae=identity"}};
  for (const Case& c : cases) {
    MemorySink sink(1024);
    DownloadOptions options;
    options.immutable = c.immutable;
    ASSERT_TRUE(Get("/headers", sink, options).ok);
    EXPECT_EQ(sink.Bytes(), c.headers);
  }
}

// A body a server encoded although nothing was asked for arrives as its own bytes (what the
// checks after the download hash); a coding that cannot be decoded fails naming it.
TEST_F(ServerAnswersTest, ABodyEncodedUnaskedIsDecodedOrRefusedNamingItsCoding) {
  const std::string plain = Noise(300000);
  server_->Put("gz/file.zip", "not what is served");
  const auto packed = server_->Put("gz/file.zip.plain", plain);
  ASSERT_EQ(test::RunShellCommand("gzip -9 -c '" + packed.string() + "' > '" + packed.string() +
                                  "'.gz && mv '" + packed.string() + ".gz' '" +
                                  (server_->root() / "gz/file.zip.gz").string() + "'")
                .exitCode,
            0);
  MemorySink sink(1 << 20);
  const DownloadResult got = Get("/gz/file.zip", sink);
  ASSERT_TRUE(got.ok) << got.reason;
  EXPECT_EQ(sink.Bytes(), plain);
  ASSERT_EQ(server_->Requests().back().uri, "/gz/file.zip");
  EXPECT_LT(server_->Requests().back().bodyBytes, plain.size());  // it travelled encoded

  server_->Put("coded/file.zip", plain);
  MemorySink refused(1 << 20);
  const DownloadResult failed = Get("/coded/file.zip", refused);
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.kind, FailureKind::kServerError);
  EXPECT_NE(failed.reason.find("Content-Encoding: x-rivu-coding"), std::string::npos)
      << failed.reason;
}

// A kept partial that is the whole body: the server's 416 for its range is a success with
// nothing written, not a refusal.
TEST_F(ServerAnswersTest, A416ForExactlyTheKeptBytesMeansTheyAreWhole) {
  const std::string body = Noise(5000);
  server_->Put("whole.bin", body);
  MemorySink first(1 << 20);
  std::string validator;
  DownloadOptions options;
  options.onBody = [&](const std::string& v, bool) { validator = v; };
  ASSERT_TRUE(Get("/whole.bin", first, options).ok);
  ASSERT_FALSE(validator.empty());

  struct Case {
    uint64_t kept;
    bool ok;
  } cases[] = {{body.size(), true}, {body.size() + 10, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kept);
    MemorySink sink(1 << 20);
    DownloadOptions resume;
    resume.resumeFrom = c.kept;
    resume.validator = validator;
    const DownloadResult got = Get("/whole.bin", sink, resume);
    EXPECT_EQ(got.status, 416);
    EXPECT_EQ(got.ok, c.ok) << got.reason;
    EXPECT_EQ(got.keptWhole, c.ok);
    EXPECT_EQ(got.discardPartial, !c.ok);
    EXPECT_TRUE(sink.Bytes().empty());
  }
}

// A failure after redirects names the address where it happened.
TEST_F(ServerAnswersTest, AFailureAfterARedirectNamesWhereItHappened) {
  MemorySink sink(1024);
  const DownloadResult got = Get("/moved/a.bin", sink);
  EXPECT_FALSE(got.ok);
  EXPECT_EQ(got.status, 404);
  EXPECT_NE(got.reason.find(server_->base_url() + "/gone/a.bin"), std::string::npos) << got.reason;
}

// A proxy that asks for a password, or that is not there, is the proxy's failure, named with
// the proxy (never its password), not the server's.
TEST_F(ServerAnswersTest, AProxyThatRefusesOrIsAbsentIsNamedAsTheProxy) {
  test::NginxServer proxy(
      "location / { add_header Proxy-Authenticate 'Basic realm=\"rivu\"' always; return 407; }\n");
  const std::string closed = "127.0.0.1:" + std::to_string(test::FreeLocalPort());
  struct Case {
    std::string proxy;
    const char* says;
  } cases[] = {
      {"http://player:secret@" + proxy.host(), "asks for a user name and password (HTTP 407)"},
      {"http://" + closed, "cannot reach the proxy http://"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proxy);
    const test::ScopedEnv env("http_proxy", c.proxy);
    Transport transport;
    MemorySink sink(1024);
    const DownloadResult got =
        transport.Download(server_->base_url() + "/headers", sink, DownloadOptions{});
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.kind, FailureKind::kProxy) << got.reason;
    EXPECT_NE(got.reason.find(c.says), std::string::npos) << got.reason;
    EXPECT_EQ(got.reason.find("secret"), std::string::npos) << got.reason;
  }
}

}  // namespace
}  // namespace rivu
