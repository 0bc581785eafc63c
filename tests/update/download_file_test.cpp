/*
 * Tests Transport::Download into a FileSink, mostly against one nginx server started once for the
 * whole suite, and in some tests against a throwaway RawHttpServer whose handler writes a scripted
 * reply to the accepted socket. Each test puts bodies on a server, downloads into a fresh TempDir
 * through the fixture's DownloadFile, then checks the file on disk, the job's BytesReceived and
 * the result. The nginx server is shared, so bodies Put and requests logged by one test remain for
 * later tests. transport_ lives for one test, so several downloads in one test go through the same
 * Transport.
 */
#include "update/transport/transport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "support/nginx_server.h"
#include "support/raw_http_server.h"
#include "support/temp_dir.h"
#include "update/job/job_download.h"

namespace rivu {
namespace {

namespace fs = std::filesystem;

class DownloadFileTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The locations are raw nginx directives. /moved points at a path that FollowsARedirect Puts
    // later, /loop redirects to itself so the chain never ends, and /to-ftp leaves HTTP.
    server_ = new test::NginxServer(
        "location = /moved { return 302 /zv/live/target.bin; }\n"
        "location = /loop { return 302 /loop; }\n"
        "location = /to-ftp { return 302 ftp://127.0.0.1/x; }\n"
        "location = /fail { return 500 'server error'; }\n");
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  // The path is appended exactly as given, so backslashes reach the transport unchanged.
  std::u16string Url(const std::string& path) const { return Widen(server_->base_url() + path); }
  // Downloads `url` into the file `path` through `transport` (by default the test's), stopped
  // by the job's Cancelled and counted in its BytesReceived; true on success.
  bool DownloadFile(std::u16string_view url, std::u16string_view path, TUpdateThreadParam* job,
                    Transport* transport = nullptr) {
    FileSink sink(path);
    DownloadOptions options;
    // With no job the options stay default-constructed, so no Cancelled flag or byte counter is
    // attached.
    if (job) options = JobDownloadOptions(*job);
    return (transport ? *transport : transport_).Download(url, sink, options).ok;
  }
  // Backslashes in `relative` are kept; the download itself must turn them into folders, as
  // WritesTheBodyAndCreatesFolders checks for a\b\file.pak landing in a/b/.
  std::u16string Local(const std::string& relative) const {
    return Widen((tmp_.path() / relative).string());
  }

  static test::NginxServer* server_;
  test::TempDir tmp_;
  Transport transport_;
};
test::NginxServer* DownloadFileTest::server_ = nullptr;

TEST_F(DownloadFileTest, WritesTheBodyAndCreatesFolders) {
  std::string body(100000, '\0');
  // Adding i / 255 shifts the pattern every 255 bytes, so a dropped or repeated block shows as a
  // mismatch; i = 0 gives a zero byte, so NULs are in the body too.
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7 + i / 255);
  server_->Put("zv/live/data/file.pak", body);
  TUpdateThreadParam job;
  ASSERT_TRUE(DownloadFile(Url("/zv\\live\\data\\file.pak"), Local("a\\b\\file.pak"), &job));
  EXPECT_EQ(test::ReadFileBytes(tmp_.path() / "a/b/file.pak"), body);
  // The counter holds exactly the body's bytes, 100000, with no header bytes.
  EXPECT_EQ(job.BytesReceived.load(), body.size());
}

TEST_F(DownloadFileTest, EmptyBodyGivesAnEmptyFile) {
  server_->Put("empty.bin", "");
  TUpdateThreadParam job;
  ASSERT_TRUE(DownloadFile(Url("/empty.bin"), Local("empty.bin"), &job));
  EXPECT_TRUE(fs::exists(tmp_.path() / "empty.bin"));
  EXPECT_EQ(fs::file_size(tmp_.path() / "empty.bin"), 0u);
  EXPECT_EQ(job.BytesReceived.load(), 0u);
}

TEST_F(DownloadFileTest, ErrorStatusesFailWithoutTouchingTheFile) {
  tmp_.Write("keep.bin", "old content");
  // /missing.bin was never Put, so nginx answers it with an error. Each path runs twice: the first
  // run may not create new.bin, and the second may not truncate keep.bin.
  for (const char* path : {"/missing.bin", "/fail", "/loop", "/to-ftp"}) {
    EXPECT_FALSE(DownloadFile(Url(path), Local("new.bin"), nullptr)) << path;
    EXPECT_FALSE(fs::exists(tmp_.path() / "new.bin")) << path;
    EXPECT_FALSE(DownloadFile(Url(path), Local("keep.bin"), nullptr)) << path;
    EXPECT_EQ(test::ReadFileBytes(tmp_.path() / "keep.bin"), "old content") << path;
  }
}

TEST_F(DownloadFileTest, FollowsARedirect) {
  server_->Put("zv/live/target.bin", "redirected body");
  ASSERT_TRUE(DownloadFile(Url("/moved"), Local("t.bin"), nullptr));
  EXPECT_EQ(test::ReadFileBytes(tmp_.path() / "t.bin"), "redirected body");
}

// Unlike an error status, a cancel leaves c.bin existing at size 0, both for a non-empty body and
// for an empty one.
TEST_F(DownloadFileTest, CancelledBeforeTheStartLeavesAnEmptyFile) {
  server_->Put("some.bin", std::string(50000, 'x'));
  server_->Put("empty2.bin", "");
  for (const char* path : {"/some.bin", "/empty2.bin"}) {
    TUpdateThreadParam job;
    // Set before Download starts, so the download fails even for a zero-byte body.
    job.Cancelled = true;
    EXPECT_FALSE(DownloadFile(Url(path), Local("c.bin"), &job)) << path;
    EXPECT_TRUE(fs::exists(tmp_.path() / "c.bin")) << path;
    EXPECT_EQ(fs::file_size(tmp_.path() / "c.bin"), 0u) << path;
    EXPECT_EQ(job.BytesReceived.load(), 0u) << path;
  }
}

TEST_F(DownloadFileTest, PathsWithBackslashesBlanksAndCyrillicReachTheRightFile) {
  server_->Put("zv/live/Данные игры/карта 1.pak", "cyrillic");
  ASSERT_TRUE(
      DownloadFile(Url("/zv\\live\\Данные игры\\карта 1.pak"), Local("карта 1.pak"), nullptr));
  EXPECT_EQ(test::ReadFileBytes(tmp_.path() / "карта 1.pak"), "cyrillic");
}

TEST_F(DownloadFileTest, ConsecutiveDownloadsReuseOneConnection) {
  for (int i = 0; i < 5; ++i) server_->Put("r" + std::to_string(i), std::string(1000, 'r'));
  // The shared server still holds requests from earlier tests; clearing them makes the count of 5
  // exact.
  server_->ClearRequests();
  for (int i = 0; i < 5; ++i)
    ASSERT_TRUE(DownloadFile(Url("/r" + std::to_string(i)), Local("r"), nullptr));
  auto requests = server_->Requests();
  ASSERT_EQ(requests.size(), 5u);
  for (const auto& r : requests) EXPECT_EQ(r.connection, requests[0].connection) << r.uri;
  // connectionRequest numbers the requests on one connection, so first + 4 means five back-to-back
  // requests on one kept-alive connection.
  EXPECT_EQ(requests.back().connectionRequest, requests.front().connectionRequest + 4);
}

TEST_F(DownloadFileTest, SendsTheUserAgentRivu) {
  std::string seen;
  // The handler receives the socket and the raw request head; `seen` keeps the head for the checks
  // below.
  test::RawHttpServer echo([&seen](int fd, const std::string& head) {
    seen = head;
    test::RawHttpServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  });
  ASSERT_TRUE(DownloadFile(Widen(echo.base_url() + "/a\\b"), Local("ua"), nullptr));
  // The backslash in /a\b goes out on the request line as a slash.
  EXPECT_EQ(seen.substr(0, seen.find("\r\n")), "GET /a/b HTTP/1.1");
  EXPECT_NE(seen.find("\r\nUser-Agent: rivu\r\n"), std::string::npos) << seen;
}

// Servers that break the body off: never a success.
TEST_F(DownloadFileTest, ABodyCutShortFails) {
  struct Case {
    const char* name;
    std::function<void(int)> answer;
  } cases[] = {
      {"closes before Content-Length",
       [](int fd) {
         test::RawHttpServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
         test::RawHttpServer::Send(fd, std::string(30000, 'z'));
       }},
      {"resets mid-body",
       [](int fd) {
         test::RawHttpServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
         test::RawHttpServer::Send(fd, std::string(30000, 'z'));
         // Gives the client time to read part of the body, so the reset comes mid-body rather than
         // before any body bytes arrive.
         std::this_thread::sleep_for(std::chrono::milliseconds(50));
         test::RawHttpServer::Reset(fd);
       }},
      {"chunked body without its last chunk",
       [](int fd) {
         // A 5-byte chunk arrives but the terminating 0 chunk never does.
         test::RawHttpServer::Send(
             fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n");
       }},
  };
  for (const auto& c : cases) {
    test::RawHttpServer raw([&](int fd, const std::string&) { c.answer(fd); });
    EXPECT_FALSE(DownloadFile(Widen(raw.base_url() + "/x"), Local("cut"), nullptr)) << c.name;
  }
}

TEST_F(DownloadFileTest, AStalledBodyFailsAfterTheStallLimit) {
  TransportSettings quick;
  // A limit of 1 keeps the test short. The server sends 3 of the 100 promised bytes and then waits
  // for the client to close, so only the stall limit can end the transfer.
  quick.stallSeconds = 1;
  Transport transport(quick);
  test::RawHttpServer raw([&](int fd, const std::string&) {
    test::RawHttpServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc");
    test::RawHttpServer::WaitForPeerClose(fd, 10000);
  });
  EXPECT_FALSE(DownloadFile(Widen(raw.base_url() + "/x"), Local("stall"), nullptr, &transport));
}

TEST_F(DownloadFileTest, CancelStopsAStalledTransfer) {
  TUpdateThreadParam job;
  test::RawHttpServer raw([&](int fd, const std::string&) {
    test::RawHttpServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc");
    job.Cancelled = true;  // the stop request arrives while the server is silent
    test::RawHttpServer::WaitForPeerClose(fd, 10000);
  });
  // This uses the fixture's transport with its default settings, so the failure is expected to
  // come from the job's Cancelled while the server waits.
  EXPECT_FALSE(DownloadFile(Widen(raw.base_url() + "/x"), Local("stop"), &job));
}

TEST_F(DownloadFileTest, UnreachableServerFailsWithoutAFile) {
  // The port has no listener, so the connection fails, and the check below requires that no file
  // was created.
  int port = test::FreeLocalPort();
  EXPECT_FALSE(DownloadFile(Widen("http://127.0.0.1:" + std::to_string(port) + "/x"), Local("none"),
                            nullptr));
  EXPECT_FALSE(fs::exists(tmp_.path() / "none"));
}

}  // namespace
}  // namespace rivu
