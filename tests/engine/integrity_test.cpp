// What an update may never do to an installation, whatever the server sends and whatever runs
// beside it: two passes at once, a recorded version that no longer says what is there, a good
// file destroyed before its replacement is known to be good, a write through a symbolic link,
// a special file that blocks, a downgrade, a version jump that locks the player out, a
// misleading reason.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "app/state/launcher_settings.h"
#include "app/state/update_request_builder.h"
#include "hostile/mirror_server.h"
#include "manifest/fingerprint.h"
#include "platform/registry.h"
#include "support/engine_fixture.h"
#include "update/transport/transport.h"
#include "update/update_pass.h"

namespace rivu::test {
namespace {

namespace fs = std::filesystem;
using Game = std::map<std::string, PublishedFile>;

const Game kVersion1 = {
    {"Data\\a.pak", {std::string(90000, 'a'), 1, 1}},
    {"readme.txt", {"version 1\r\n", 1, 0}},
    {"system\\zv.bin", {"marker", 1, 1}},
};

Game Version2() {
  Game g = kVersion1;
  g["Data\\a.pak"] = {std::string(80000, 'A') + "two", 2, 1};
  g["readme.txt"] = {"version 2\r\n", 2, 0};
  return g;
}

class IntegrityTest : public EngineTest {
 protected:
  void ExpectGame(const Game& game) {
    for (const auto& [path, file] : game) {
      std::string native = path;
      std::replace(native.begin(), native.end(), '\\', '/');
      EXPECT_EQ(InstalledBytes(native), file.content) << native;
    }
  }
  std::unique_ptr<MirrorServer> Mirror(MirrorServer::Override override) {
    auto mirror =
        std::make_unique<MirrorServer>(server_.nginx().root().string(), std::move(override));
    PatchHost = Widen(mirror->host());
    return mirror;
  }
  ShortDownloadTimeouts timeouts_{transport_};
};

// Two requests for two folders and two servers, run at once in one process: nothing of one
// reaches the other, and no process-wide state needs resetting between them.
TEST_F(IntegrityTest, TwoPassesWithDifferentRequestsInOneProcess) {
  PatchServer other;
  other.Publish(Version2());
  server_.Publish(kVersion1);
  TempDir secondFolder;
  UpdateRequest first = Request();
  UpdateRequest second = Request();
  second.patchHost = Widen(other.nginx().host());
  second.installDir = Widen(secondFolder.str());
  second.installedVersion = 0;
  TUpdateThreadParam secondJob;
  UpdateOutcome a, b;
  std::thread t1([&] { a = RunUpdatePass(first, job_); });
  std::thread t2([&] { b = RunUpdatePass(second, secondJob); });
  t1.join();
  t2.join();
  EXPECT_TRUE(a.success) << a.reason;
  EXPECT_TRUE(b.success) << b.reason;
  EXPECT_EQ(a.version, 1u);
  EXPECT_EQ(b.version, 2u);
  ExpectGame(kVersion1);
  EXPECT_EQ(ReadFileBytes(secondFolder.path() / "readme.txt"), "version 2\r\n");
  // And again, the other way round, with no reset in between.
  std::swap(first.installDir, second.installDir);
  first.fullCheck = second.fullCheck = true;
  EXPECT_TRUE(RunUpdatePass(second, secondJob).success);
  ExpectGame(Version2());
}

TEST_F(IntegrityTest, ASecondPassOnTheSameFolderIsRefusedWhileTheFirstRuns) {
  PatchServer slow("location /zv/live/Data/ { limit_rate 20k; }\n");
  PatchHost = Widen(slow.nginx().host());
  Game game = kVersion1;
  std::mt19937 random(5);
  std::string noise(100000, '\0');  // five seconds at that rate
  for (char& c : noise) c = static_cast<char>(random());
  game["Data\\a.pak"] = {noise, 1, 1};
  slow.Publish(game);
  std::atomic<bool> started{false};
  std::thread first([&] {
    started = true;
    RunPass();
  });
  while (job_.GetCurrentFile().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  TUpdateThreadParam other;
  const UpdateOutcome refused = RunUpdatePass(Request(), other);
  first.join();
  EXPECT_FALSE(refused.success);
  EXPECT_EQ(refused.kind, FailureKind::kBusy);
  EXPECT_NE(refused.reason.find("another update"), std::string::npos) << refused.reason;
  EXPECT_TRUE(outcome_.success) << outcome_.reason;
  ExpectGame(game);
}

// A launcher that its package installed (the package's file list names it) never replaces
// itself, whatever the argument; one the player put anywhere else, below /opt or /usr too,
// replaces itself like any other. The package manager is asked when no list is given: this
// machine's has no launcher package, so every launcher is the player's.
TEST_F(IntegrityTest, OnlyALauncherThePackageInstalledNeverReplacesItself) {
  TempDir system;
  const std::string packaged = system.Write("usr/bin/tessary2-launcher", "program").string();
  const std::string players = system.Write("opt/tessary2/TessaryII.exe", "program").string();
  fs::create_directory_symlink(system.path() / "usr/bin", system.path() / "bin");
  const std::string list = (system.path() / "rivu.list").string();
  struct Case {
    std::string listed;    // the path the list names; "" for no list (ask the package manager)
    std::string launcher;  // the running launcher's program
    SelfUpdatePolicy policy;
  };
  const Case cases[] = {
      {packaged, packaged, SelfUpdatePolicy::kNever},
      // Listed through a linked folder (/bin for /usr/bin): the same file.
      {(system.path() / "bin/tessary2-launcher").string(), packaged, SelfUpdatePolicy::kNever},
      {packaged, players, SelfUpdatePolicy::kAllowed},
      {"", packaged, SelfUpdatePolicy::kAllowed},
      {"", "/opt/tessary2/TessaryII.exe", SelfUpdatePolicy::kAllowed},
      {"", "/usr/bin/tessary2-launcher", SelfUpdatePolicy::kAllowed},
      {"", install_.str() + "/TessaryII.exe", SelfUpdatePolicy::kAllowed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("listed " + c.listed + ", running " + c.launcher);
    std::ofstream(list) << "/.\n/usr\n/usr/bin\n" << c.listed << "\n";
    const std::string from = c.listed.empty() ? std::string(kAskPackageManager) : list;
    EXPECT_EQ(BuildUpdateRequest(false, "", Widen(c.launcher), from).selfUpdate, c.policy);
  }
  std::ofstream(list) << packaged << "\n";
  EXPECT_EQ(BuildUpdateRequest(false, "no_it", Widen(packaged), list).selfUpdate,
            SelfUpdatePolicy::kCompareNothing);
}

TEST_F(IntegrityTest, AVersionRecordedForAnotherFolderIsNeverWrittenOverIt) {
  server_.Publish(kVersion1);
  ASSERT_EQ(RunPass(), "");
  // Another folder is recorded while this pass's outcome comes in.
  Settings->WriteString(u"path", u"/somewhere/else");
  Settings->WriteInteger(u"version", 0);
  UpdateOutcome outcome;
  outcome.success = true;
  outcome.version = 7;
  EXPECT_FALSE(RecordUpdateOutcome(*Settings, InstallDir, outcome));
  EXPECT_EQ(StoredVersion(), 0);
  // And a request for this folder does not take the other folder's version.
  Settings->WriteInteger(u"version", 5);
  EXPECT_EQ(Request().installedVersion, 0u);
}

TEST_F(IntegrityTest, ANormalUpdateRestoresFilesThatAreGoneOrOfTheWrongSize) {
  server_.Publish(kVersion1);
  ASSERT_EQ(RunPass(), "");
  fs::remove_all(install_.path() / "Data");
  std::ofstream(Installed("readme.txt"), std::ios::binary) << "short";
  EXPECT_EQ(RunPass(false), "");
  ExpectGame(kVersion1);
  // Everything deleted: the same.
  for (const auto& e : fs::directory_iterator(install_.path())) fs::remove_all(e.path());
  EXPECT_EQ(RunPass(false), "");
  ExpectGame(kVersion1);
}

// A server still offering an older version (a stale cache or mirror) has no update yet: the
// pass succeeds and changes nothing. Only a full check, the player's own choice, installs it.
TEST_F(IntegrityTest, AnOlderManifestIsNoUpdateYetAndOnlyAFullCheckInstallsIt) {
  server_.Publish(Version2());
  ASSERT_EQ(RunPass(), "");
  ASSERT_EQ(StoredVersion(), 2);
  server_.Publish(kVersion1);  // a stale mirror
  const auto before = FileContents(install_.path());
  EXPECT_EQ(RunPass(false), "");
  EXPECT_EQ(outcome_.version, 2u);
  EXPECT_EQ(FileContents(install_.path()), before);
  EXPECT_EQ(StoredVersion(), 2);
  EXPECT_NE(LogText().find("older than the installed version 2: no update yet"), std::string::npos)
      << LogText();
  // The player's own choice: a full check brings the folder to what the server offers.
  EXPECT_EQ(RunPass(true), "");
  ExpectGame(kVersion1);
  EXPECT_EQ(StoredVersion(), 1);
}

// Every version the manifest can carry (32 bits, unsigned) is a version: a publisher that jumps
// from 1 to a date, or to the top of the range, is followed by a normal update and by a full
// check, the version is recorded and read back as it is, and the next pass goes on from there
// instead of refusing every pass for good.
TEST_F(IntegrityTest, EveryVersionTheManifestCarriesIsFollowedAndRecorded) {
  struct Case {
    uint32_t version;
    bool fullCheck;
  };
  const Case cases[] = {
      {20261213u, false},   {1000002u, false}, {0x80000000u, false},
      {0xFFFFFFFFu, false}, {20261213u, true}, {0xFFFFFFFFu, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.version) + (c.fullCheck ? " full check" : " normal update"));
    server_.Publish(kVersion1);
    ASSERT_EQ(RunPass(true), "");
    ASSERT_EQ(StoredVersion(), 1);
    Game g = Version2();
    g["readme.txt"].version = c.version;
    server_.Publish(g);
    EXPECT_EQ(RunPass(c.fullCheck), "");
    ExpectGame(g);
    EXPECT_EQ(static_cast<uint32_t>(StoredVersion()), c.version);
    EXPECT_EQ(Request().installedVersion, c.version);
    // Not locked out: the next pass starts from the recorded version and succeeds.
    EXPECT_EQ(RunPass(false), "");
    EXPECT_EQ(static_cast<uint32_t>(StoredVersion()), c.version);
  }
  // A recorded version with the top bit set reads as the unsigned number it is.
  Settings->WriteInteger(u"version", -1);
  EXPECT_EQ(Request().installedVersion, 0xFFFFFFFFu);
}

// What the server sends instead of a good file never touches the good file: it stays byte for
// byte until a verified replacement is renamed over it, and no staged file is left.
TEST_F(IntegrityTest, ABadDownloadLeavesTheOldFileIntact) {
  server_.Publish(kVersion1);
  ASSERT_EQ(RunPass(), "");
  const auto installed = FileContents(install_.path());
  const std::string good = ReadFileBytes(server_.nginx().root() / "zv/live/Data/a.pak.zip");
  struct Case {
    const char* name;
    std::string body;
  } cases[] = {
      {"an error page", "<html><body>Captive portal: please log in</body></html>"},
      {"a gzip body", std::string("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\x03", 10) + "junk"},
      {"a truncated stream", good.substr(0, good.size() / 2)},
      {"another file's stream", Compress("well-formed, but not the file")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Game v2 = Version2();
    server_.Publish(v2);
    server_.Tamper("Data\\a.pak", c.body);
    EXPECT_FALSE(RunPass(false).empty());
    EXPECT_EQ(StoredVersion(), 1);
    EXPECT_EQ(InstalledBytes("Data/a.pak"), kVersion1.at("Data\\a.pak").content);
    // Nothing staged is left behind. The one exception is kept on purpose: a later file whose
    // download the failure stopped half-way stays as a resumable partial (with its validator)
    // for the next pass; the bad download itself is never kept.
    for (const auto& [name, content] : FileContents(install_.path())) {
      if (name.find(".rivu-tmp-part") != std::string::npos)
        EXPECT_EQ(name.find("a.pak"), std::string::npos) << name;
      else
        EXPECT_EQ(name.find(".rivu-tmp-"), std::string::npos) << name;
    }
  }
}

TEST_F(IntegrityTest, AStopInTheMiddleOfADownloadLeavesTheOldFileIntact) {
  PatchServer slow("location /zv/live/Data/ { limit_rate 50k; }\n");
  Game v1 = kVersion1;
  slow.Publish(v1);
  PatchHost = Widen(slow.nginx().host());
  ASSERT_EQ(RunPass(), "");
  Game v2 = Version2();
  std::mt19937 random(7);
  std::string big(3 << 20, '\0');
  for (char& c : big) c = static_cast<char>(random());  // does not compress
  v2["Data\\a.pak"] = {big, 2, 1};
  slow.Publish(v2);
  std::thread stopper([&] {
    while (job_.GetCurrentFile() != u"Data\\a.pak")
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    job_.Cancelled = true;
  });
  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(RunPass(), "Обновление прервано (Data/a.pak)");
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(30));
  EXPECT_EQ(outcome_.kind, FailureKind::kCancelled);
  EXPECT_EQ(InstalledBytes("Data/a.pak"), kVersion1.at("Data\\a.pak").content);
  EXPECT_FALSE(fs::exists(Installed("Data/.a.pak.rivu-tmp-zip")));
}

// A staged file left by a pass that was killed is recognised and removed by the next one.
TEST_F(IntegrityTest, StagedFilesOfAKilledPassAreRemoved) {
  server_.Publish(kVersion1);
  ASSERT_EQ(RunPass(), "");
  std::ofstream(Installed("Data/.a.pak.rivu-tmp-new"), std::ios::binary) << "half";
  std::ofstream(Installed(".gone.bin.rivu-tmp-zip"), std::ios::binary) << "half";
  std::ofstream(Installed("Data/.player-notes"), std::ios::binary) << "the player's own";
  EXPECT_EQ(RunPass(false), "");
  EXPECT_FALSE(fs::exists(Installed("Data/.a.pak.rivu-tmp-new")));
  EXPECT_FALSE(fs::exists(Installed(".gone.bin.rivu-tmp-zip")));
  EXPECT_TRUE(fs::exists(Installed("Data/.player-notes")));
}

TEST_F(IntegrityTest, SymbolicLinksAreReplacedOrRefusedNeverWrittenThrough) {
  TempDir outside;
  outside.Write("precious.txt", "the player's precious file");
  fs::create_directories(outside.path() / "dir");
  server_.Publish(kVersion1);
  // A link where a file belongs: replaced by the file; its target untouched.
  fs::create_symlink(outside.path() / "precious.txt", Installed("readme.txt"));
  EXPECT_EQ(RunPass(), "");
  EXPECT_FALSE(fs::is_symlink(Installed("readme.txt")));
  EXPECT_EQ(InstalledBytes("readme.txt"), "version 1\r\n");
  EXPECT_EQ(ReadFileBytes(outside.path() / "precious.txt"), "the player's precious file");
  // A link where a folder belongs: refused, and nothing reaches its target.
  fs::remove_all(install_.path() / "system");
  fs::create_symlink(outside.path() / "dir", install_.path() / "system");
  std::string reason = RunPass(true);
  EXPECT_NE(reason.find("symbolic link"), std::string::npos) << reason;
  EXPECT_TRUE(fs::is_empty(outside.path() / "dir"));
  EXPECT_EQ(StoredVersion(), 1);
}

TEST_F(IntegrityTest, SpecialFilesNeverBlockThePass) {
  server_.Publish(kVersion1);
  ASSERT_EQ(RunPass(), "");
  fs::remove(Installed("Data/a.pak"));
  ASSERT_EQ(mkfifo(Installed("Data/a.pak").c_str(), 0644), 0);
  ASSERT_EQ(mkfifo(Installed("Data/a.pak.zip").c_str(), 0644), 0);
  EXPECT_EQ(RunPass(true), "");  // replaced by the file; the old-style download name left alone
  EXPECT_EQ(InstalledBytes("Data/a.pak"), kVersion1.at("Data\\a.pak").content);
}

// The reasons say which step failed, on which file, and why.
TEST_F(IntegrityTest, ReasonsNameTheStepTheFileAndTheCause) {
  server_.Publish(kVersion1);
  {
    const std::string dead = "127.0.0.1:" + std::to_string(FreeLocalPort());
    PatchHost = Widen(dead);
    RunPass();
    EXPECT_EQ(outcome_.kind, FailureKind::kServerUnreachable);
    EXPECT_NE(outcome_.reason.find(dead), std::string::npos) << outcome_.reason;
    EXPECT_EQ(outcome_.reason.find("No such file"), std::string::npos) << outcome_.reason;
    PatchHost = Widen(server_.nginx().host());
  }
  {
    auto mirror = Mirror([](int fd, const std::string& path) {
      if (path != "/zv/live/update.crc.zip") return false;
      RawHttpServer::Send(fd,
                          "HTTP/1.1 302 Found\r\nLocation: file:///etc/passwd\r\n"
                          "Content-Length: 0\r\n\r\n");
      return true;
    });
    RunPass();
    EXPECT_NE(outcome_.reason.find("redirect"), std::string::npos) << outcome_.reason;
  }
  {
    auto mirror = Mirror([](int fd, const std::string& path) {
      if (path != "/zv/live/update.crc.zip") return false;
      RawHttpServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n\x5D");
      RawHttpServer::WaitForPeerClose(fd, 30000);
      return true;
    });
    RunPass();
    EXPECT_EQ(outcome_.kind, FailureKind::kTimeout) << outcome_.reason;
    EXPECT_EQ(outcome_.reason.find("Error in zip file"), std::string::npos) << outcome_.reason;
  }
  PatchHost = Widen(server_.nginx().host());
  fs::permissions(install_.path(), fs::perms::owner_read | fs::perms::owner_exec);
  if (access(install_.str().c_str(), W_OK) != 0) {  // not as root, which may write anyway
    RunPass();
    EXPECT_EQ(outcome_.kind, FailureKind::kLocalFile) << outcome_.reason;
    EXPECT_NE(outcome_.reason.find("Permission denied"), std::string::npos) << outcome_.reason;
  }
  fs::permissions(install_.path(), fs::perms::owner_all);
}

TEST_F(IntegrityTest, AnEndlessOrDrippingManifestIsCutOffAndAStopIsHonoured) {
  server_.Publish(kVersion1);
  {
    auto mirror = Mirror([](int fd, const std::string& path) {
      if (path != "/zv/live/update.crc.zip") return false;
      RawHttpServer::Send(fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
      const std::string chunk = "10000\r\n" + std::string(0x10000, '\x5D') + "\r\n";
      for (int i = 0; i < 1000; ++i)
        if (send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) <= 0) break;
      return true;
    });
    RunPass();
    EXPECT_EQ(outcome_.kind, FailureKind::kBadData) << outcome_.reason;
    EXPECT_NE(outcome_.reason.find("longer than"), std::string::npos) << outcome_.reason;
  }
  {
    auto mirror = Mirror([](int fd, const std::string& path) {
      if (path != "/zv/live/update.crc.zip") return false;
      RawHttpServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n");
      for (int i = 0; i < 600; ++i) {
        if (send(fd, "\x5D", 1, MSG_NOSIGNAL) <= 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      return true;
    });
    std::thread stopper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      job_.Cancelled = true;
    });
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(RunPass(), "Обновление прервано");
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
  }
}

// A transfer cut on the way is tried again; the file arrives whole.
TEST_F(IntegrityTest, ATransferCutOnTheWayIsTriedAgain) {
  server_.Publish(kVersion1);
  std::atomic<int> cuts{0};
  auto mirror = Mirror([&](int fd, const std::string& path) {
    if (path != "/zv/live/Data/a.pak.zip" || cuts >= 2) return false;
    ++cuts;
    RawHttpServer::Send(
        fd, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(5000, '\x5D'));
    RawHttpServer::Reset(fd);
    return true;
  });
  EXPECT_EQ(RunPass(), "");
  EXPECT_EQ(cuts.load(), 2);
  ExpectGame(kVersion1);
}

// A disk without room for the update fails the pass before anything is written, with the
// space needed in the reason.
TEST_F(IntegrityTest, NotEnoughFreeSpaceFailsBeforeAnyWrite) {
  // A small file system of its own (the engine tests run in a mount namespace of their own
  // when they may mount).
  if (::mount("tmpfs", install_.str().c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a small file system here";
  }
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount(path.c_str()); }
  } unmount{install_.str()};
  Game big = kVersion1;
  std::mt19937 random(3);
  std::string noise(300000, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  big["Data\\a.pak"] = {noise, 1, 1};
  server_.Publish(big);
  const std::string reason = RunPass();
  EXPECT_EQ(outcome_.kind, FailureKind::kDiskFull) << reason;
  EXPECT_NE(reason.find("the update needs 1 MiB"), std::string::npos) << reason;
  EXPECT_TRUE(FileContents(install_.path()).empty());
  // The figures are at hand for the front-ends' own words.
  EXPECT_GT(job_.SpaceNeeded.load(), 300000u);
  EXPECT_LE(job_.SpaceFree.load(), 64u * 1024);
  EXPECT_GT(job_.SpaceNeeded.load(), job_.SpaceFree.load());
}

}  // namespace
}  // namespace rivu::test
