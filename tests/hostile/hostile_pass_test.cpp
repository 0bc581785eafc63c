// Update passes against servers that misbehave: each one fails the pass (no version recorded),
// writes nothing outside the installation folder, never hangs, and a later pass against a good
// server repairs the installation.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/state/launcher_settings.h"
#include "hostile/mirror_server.h"
#include "manifest/fingerprint.h"
#include "platform/file_write.h"
#include "support/engine_fixture.h"
#include "support/fingerprint_of_bytes.h"
#include "update/transport/transport.h"

namespace rivu::test {
namespace {

namespace fs = std::filesystem;

const std::map<std::string, PublishedFile> kGame = {
    {"Data\\a.bin", {std::string(300000, 'a'), 1, 1}},
    {"Data\\b.bin", {std::string(200000, 'b') + "end", 1, 0}},
    {"readme.txt", {"plain text, stored as it is\r\n", 1, 0}},
    {"system\\zv.bin", {"marker", 1, 1}},
};

class HostilePassTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    server_.Publish(kGame);
  }
  void TearDown() override {
    SimulateDiskFull(std::nullopt);
    EngineTest::TearDown();
  }

  // Points the pass at a mirror of the published tree that answers `path` its own way.
  std::unique_ptr<MirrorServer> Mirror(MirrorServer::Override override) {
    auto mirror =
        std::make_unique<MirrorServer>(server_.nginx().root().string(), std::move(override));
    PatchHost = Widen(mirror->host());
    return mirror;
  }

  // A failed pass: a reason, one OnFinished(false), no version.
  void ExpectFailedPass() {
    std::string reason = RunPass();
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(finished_, std::vector<bool>{false});
    EXPECT_EQ(StoredVersion(), -1);
  }

  // A good pass against the real server: the installation is exactly the published game.
  void ExpectRepaired() {
    PatchHost = Widen(server_.nginx().host());
    EXPECT_EQ(RunPass(), "");
    EXPECT_EQ(StoredVersion(), 1);
    ExpectInstalledGame(kGame);
  }

  void ExpectInstalledGame(const std::map<std::string, PublishedFile>& game) {
    std::set<std::string> expected, found;
    for (const auto& [path, file] : game) {
      std::string native = path;
      std::replace(native.begin(), native.end(), '\\', '/');
      expected.insert(native);
      EXPECT_EQ(InstalledBytes(native), file.content) << native;
    }
    for (const auto& e : fs::recursive_directory_iterator(install_.path()))
      if (!e.is_directory()) found.insert(fs::relative(e.path(), install_.path()).string());
    EXPECT_EQ(found, expected);
  }

  ShortDownloadTimeouts timeouts_{transport_};
};

TEST_F(HostilePassTest, ABodyThatStallsFailsThePassWithinTheTimeOuts) {
  auto mirror = Mirror([&](int fd, const std::string& path) {
    if (path != "/zv/live/Data/b.bin") return false;
    RawHttpServer::Send(
        fd, "HTTP/1.1 200 OK\r\nContent-Length: 200003\r\n\r\n" + std::string(1000, 'b'));
    RawHttpServer::WaitForPeerClose(fd, 30000);
    return true;
  });
  ExpectFailedPass();
  ExpectRepaired();
}

TEST_F(HostilePassTest, AConnectionResetMidBodyFailsThePass) {
  auto mirror = Mirror([&](int fd, const std::string& path) {
    if (path != "/zv/live/Data/a.bin.zip") return false;
    RawHttpServer::Send(
        fd, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(20000, '\x5D'));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    RawHttpServer::Reset(fd);
    return true;
  });
  ExpectFailedPass();
  ExpectRepaired();
}

// Bytes beyond the announced length must not be taken as the answer to the next request on
// the same connection: here they are a complete forged response.
TEST_F(HostilePassTest, BytesBeyondTheAnnouncedLengthNeverReachAnotherFile) {
  const std::string forged = MirrorServer::Response("forged");
  auto mirror = Mirror([&](int fd, const std::string& path) {
    if (path != "/zv/live/Data/a.bin.zip") return false;
    std::string body = ReadFileBytes(server_.nginx().root() / "zv/live/Data/a.bin.zip");
    std::string excess;
    for (int i = 0; i < 8; ++i) excess += forged;
    RawHttpServer::Send(fd, MirrorServer::Response(body) + excess);
    return false;  // and go on serving this connection
  });
  EXPECT_EQ(RunPass(), "");
  EXPECT_EQ(finished_, std::vector<bool>{true});
  ExpectInstalledGame(kGame);
}

// A small file's download is held in memory: an endless answer to it is cut at a fixed room in
// memory, so that one per request in flight cannot take the machine's memory; the manifest's
// size being only a hint, it is then fetched again to disk, where the disk's free space ends it.
TEST_F(HostilePassTest, AnEndlessAnswerToASmallFileIsCutByTheDisk) {
  SimulateDiskFull(uint64_t{16} << 20);
  std::atomic<uint64_t> sent{0};
  auto mirror = Mirror([&](int fd, const std::string& path) {
    if (path != "/zv/live/system/zv.bin.zip") return false;
    RawHttpServer::Send(fd, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
    const std::string block(64 << 10, '\x5D');
    while (sent < (uint64_t{256} << 20)) {
      const ssize_t n = ::send(fd, block.data(), block.size(), MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<uint64_t>(n);
    }
    return true;
  });
  ExpectFailedPass();
  EXPECT_EQ(outcome_.kind, FailureKind::kDiskFull) << outcome_.reason;
  // What the client took plus what the sockets' buffers held when it hung up.
  EXPECT_LT(sent.load(), uint64_t{64} << 20);
  SimulateDiskFull(std::nullopt);
  ExpectRepaired();
}

TEST_F(HostilePassTest, RedirectsToOtherSchemesAreRefused) {
  TempDir secrets;
  secrets.Write("secret.txt", "not for the game folder");
  const std::string targets[] = {"file://" + (secrets.path() / "secret.txt").string(),
                                 "ftp://127.0.0.1:1/x", "gopher://127.0.0.1:1/x",
                                 "dict://127.0.0.1:1/x"};
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    for (const char* redirected : {"/zv/live/update.crc.zip", "/zv/live/readme.txt"}) {
      auto mirror = Mirror([&](int fd, const std::string& path) {
        if (path != redirected) return false;
        RawHttpServer::Send(
            fd, "HTTP/1.1 302 Found\r\nLocation: " + target + "\r\nContent-Length: 0\r\n\r\n");
        return true;
      });
      ExpectFailedPass();
      EXPECT_NE(InstalledBytes("readme.txt"), "not for the game folder");
    }
  }
  ExpectRepaired();
}

// A manifest whose paths lead out of the installation folder fails before anything is fetched
// or written.
TEST_F(HostilePassTest, ManifestPathsOutsideTheInstallationAreRefused) {
  TempDir outside;
  const fs::path victim = outside.path() / "victim.txt";
  const std::string escapes[] = {
      "..\\" + install_.path().filename().string() + "-escaped.txt",
      "Data\\..\\..\\escaped.txt",
      "Data/../../escaped.txt",
      victim.string(),
      "\\" + victim.string().substr(1),
      "C:\\Windows\\escaped.dll",
      "c:escaped.txt",
      "\\\\server\\share\\escaped.txt",
  };
  for (const std::string& escape : escapes) {
    SCOPED_TRACE(escape);
    std::string text;
    for (const auto& [path, file] : kGame)
      text += path + "|" + FingerprintOfBytes(file.content) + "|1|1|1|0\r\n";
    text += escape + "|" + FingerprintOfBytes("owned") + "|5|5|1|0\r\n";
    server_.nginx().Put("zv/live/update.crc.zip", Compress(text));
    server_.nginx().ClearRequests();
    ExpectFailedPass();
    for (const auto& r : server_.nginx().Requests()) EXPECT_EQ(r.uri, "/zv/live/update.crc.zip");
    EXPECT_FALSE(fs::exists(victim));
    EXPECT_FALSE(fs::exists(install_.path().parent_path() / "escaped.txt"));
    EXPECT_FALSE(fs::exists(install_.path().string() + "-escaped.txt"));
    EXPECT_FALSE(fs::exists(install_.path() / "Data"));
  }
  server_.Publish(kGame);
  ExpectRepaired();
}

}  // namespace
}  // namespace rivu::test
