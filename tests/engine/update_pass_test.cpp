#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/state/launcher_settings.h"
#include "support/engine_fixture.h"
#include "update/update_pass.h"

namespace rivu::test {
namespace {

namespace fs = std::filesystem;

const std::map<std::string, PublishedFile> kVersion1 = {
    {"Data\\a.bin", {std::string(70000, 'a'), 1, 1}},
    {"readme.txt", {"plain text, stored as it is\r\n", 1, 0}},
    {"system\\zv.dll", {std::string(5000, 'z') + "dll", 1, 1}},
    {"system\\zv.bin", {"marker", 1, 1}},
    {"Игра\\карта 1.pak", {"карта", 1, 1}},
};

// The files each pass puts in place, in order, and the requests it made.
class KeyOrderTest : public PlacedFilesTest {
 protected:
  // The manifest was fetched first, then each file of `expected` once.
  void ExpectFetched(std::vector<std::string> expected) {
    std::vector<std::string> requests = server_.LiveRequests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front(), expected.front());
    std::sort(requests.begin() + 1, requests.end());
    std::sort(expected.begin() + 1, expected.end());
    EXPECT_EQ(requests, expected);
  }
};

TEST_F(KeyOrderTest, FirstInstallationFetchesEveryFileInKeyOrder) {
  server_.Publish(kVersion1);
  EXPECT_EQ(RunPass(), "");
  EXPECT_EQ(finished_, std::vector<bool>{true});
  for (const auto& [path, file] : kVersion1) {
    std::string native = path;
    std::replace(native.begin(), native.end(), '\\', '/');
    EXPECT_EQ(InstalledBytes(native), file.content) << path;
    EXPECT_FALSE(fs::exists(Installed(native + ".zip"))) << path;
  }
  EXPECT_FALSE(fs::exists(Installed("update.crc.zip")));
  EXPECT_FALSE(fs::exists(Installed("update.crc.txt")));
  EXPECT_EQ(outcome_.version, 1u);
  EXPECT_EQ(StoredVersion(), 1);
  // Progress at rest after the walk.
  EXPECT_EQ(job_.FilePercent.load(), 0.0f);
  EXPECT_EQ(job_.TotalPercent.load(), 100.0f);
  EXPECT_TRUE(job_.GetCurrentFile().empty());
  // The manifest first, then every file once (several downloads run at once, so the server's
  // log holds them in the order they ended); files are put in place in the order of their
  // keys' UTF-16 code units.
  std::vector<std::string> expected = {
      "update.crc.zip",    "Data/a.bin.zip",
      "readme.txt",        "system/zv.bin.zip",
      "system/zv.dll.zip", "%D0%98%D0%B3%D1%80%D0%B0/%D0%BA%D0%B0%D1%80%D1%82%D0%B0%201.pak.zip"};
  ExpectFetched(expected);
  EXPECT_EQ(placed_, (std::vector<WideString>{u"Data\\a.bin", u"readme.txt", u"system\\zv.bin",
                                              u"system\\zv.dll", u"Игра\\карта 1.pak"}));
}

TEST_F(KeyOrderTest, NormalUpdateFetchesOnlyEntriesNewerThanTheInstalledVersion) {
  server_.Publish(kVersion1);
  ASSERT_EQ(RunPass(), "");
  auto v2 = kVersion1;
  v2["system\\zv.dll"] = {"new dll", 2, 1};
  v2["Data\\new.bin"] = {"added in 2", 2, 0};
  server_.Publish(v2);
  server_.nginx().ClearRequests();
  EXPECT_EQ(RunPass(), "");
  ExpectFetched({"update.crc.zip", "Data/new.bin", "system/zv.dll.zip"});
  EXPECT_EQ(placed_, (std::vector<WideString>{u"Data\\new.bin", u"system\\zv.dll"}));
  EXPECT_EQ(InstalledBytes("system/zv.dll"), "new dll");
  EXPECT_EQ(InstalledBytes("Data/new.bin"), "added in 2");
  EXPECT_EQ(StoredVersion(), 2);
}

TEST_F(EngineTest, FullCheckRepairsADamagedFileThatANormalUpdateSkips) {
  server_.Publish(kVersion1);
  ASSERT_EQ(RunPass(), "");
  // Damaged in place, its size unchanged: only the fingerprint can tell.
  std::string damaged = "damaged";
  damaged.resize(kVersion1.at("Data\\a.bin").content.size(), 'x');
  std::ofstream(Installed("Data/a.bin"), std::ios::binary) << damaged;
  server_.nginx().ClearRequests();
  EXPECT_EQ(RunPass(false), "");
  EXPECT_EQ(InstalledBytes("Data/a.bin"), damaged);  // version 1 is installed: not compared
  EXPECT_EQ(RunPass(true), "");
  EXPECT_EQ(InstalledBytes("Data/a.bin"), kVersion1.at("Data\\a.bin").content);
  EXPECT_EQ(server_.LiveRequests(),
            (std::vector<std::string>{"update.crc.zip", "update.crc.zip", "Data/a.bin.zip"}));
}

// The manifest's size column is a hint: a download whose fingerprint matches is accepted, and
// a file whose fingerprint matches is up to date, in a full check and in a normal update,
// whatever size the column gives.
TEST_F(EngineTest, TheFingerprintDecidesWhateverTheManifestsSizeSays) {
  const std::string content = std::string(40000, 'h') + "the file itself";
  struct Case {
    const char* name;
    int32_t packed;
    uint32_t declared;
  };
  const Case cases[] = {
      {"packed, declared smaller", 1, 15},   {"packed, declared larger", 1, 900000},
      {"packed, declared 0", 1, 0},          {"plain, declared smaller", 0, 15},
      {"plain, declared larger", 0, 900000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& item : fs::directory_iterator(install_.path())) fs::remove_all(item.path());
    server_.Publish({{"Data\\a.bin", {content, 1, c.packed, c.declared}}});
    server_.nginx().ClearRequests();
    EXPECT_EQ(RunPass(true), "");
    EXPECT_TRUE(InstalledBytes("Data/a.bin") == content);
    EXPECT_EQ(StoredVersion(), 1);
    EXPECT_EQ(RunPass(true), "");
    EXPECT_EQ(RunPass(false), "");
    EXPECT_TRUE(InstalledBytes("Data/a.bin") == content);
    const std::string stored = c.packed == 1 ? "Data/a.bin.zip" : "Data/a.bin";
    EXPECT_EQ(
        server_.LiveRequests(),
        (std::vector<std::string>{"update.crc.zip", stored, "update.crc.zip", "update.crc.zip"}));
  }
}

TEST_F(EngineTest, ADownloadLeftBesideAnUpToDateFileIsRemoved) {
  // As after a pass that ended between decoding a file and deleting its download.
  server_.Publish(kVersion1);
  ASSERT_EQ(RunPass(), "");
  std::ofstream(Installed("system/zv.dll.zip"), std::ios::binary) << "left over";
  std::ofstream(Installed("readme.txt.zip"), std::ios::binary) << "not ours: readme is plain";
  EXPECT_EQ(RunPass(true), "");
  EXPECT_FALSE(fs::exists(Installed("system/zv.dll.zip")));
  EXPECT_TRUE(fs::exists(Installed("readme.txt.zip")));
}

TEST_F(EngineTest, VersionZeroEntriesAreComparedInEveryNormalUpdate) {
  auto files = kVersion1;
  files["system\\always.cfg"] = {"compared always", 0, 1};
  server_.Publish(files);
  ASSERT_EQ(RunPass(), "");
  fs::remove(Installed("system/always.cfg"));
  std::ofstream(Installed("Data/a.bin"), std::ios::binary)
      << std::string(kVersion1.at("Data\\a.bin").content.size(), 'x');
  server_.nginx().ClearRequests();
  EXPECT_EQ(RunPass(false), "");
  EXPECT_EQ(InstalledBytes("system/always.cfg"), "compared always");
  // Version 1 and still there with its size: not compared in a normal update.
  EXPECT_EQ(server_.LiveRequests(),
            (std::vector<std::string>{"update.crc.zip", "system/always.cfg.zip"}));
}

TEST_F(EngineTest, NoItComparesNothingInANormalUpdateButNotInAFullCheck) {
  server_.Publish(kVersion1);
  ASSERT_EQ(RunPass(), "");
  fs::remove(Installed("readme.txt"));
  auto v2 = kVersion1;
  v2["readme.txt"].version = 2;
  server_.Publish(v2);
  firstArgument_ = "no_it";
  server_.nginx().ClearRequests();
  EXPECT_EQ(RunPass(false), "");
  EXPECT_EQ(server_.LiveRequests(), std::vector<std::string>{"update.crc.zip"});
  EXPECT_FALSE(fs::exists(Installed("readme.txt")));
  EXPECT_EQ(RunPass(true), "");
  EXPECT_TRUE(fs::exists(Installed("readme.txt")));
}

TEST_F(EngineTest, NoMeLeavesTheLauncherAlone) {
  auto files = kVersion1;
  files["TessaryII.exe"] = {"new launcher", 1, 1};
  server_.Publish(files);
  firstArgument_ = "no_me";
  EXPECT_EQ(RunPass(), "");
  EXPECT_FALSE(fs::exists(Installed("TessaryII.exe")));
  EXPECT_TRUE(fs::exists(Installed("Data/a.bin")));
}

TEST_F(EngineTest, UnreachableServerWithoutAndWithAStaleManifest) {
  server_.Publish(kVersion1);
  std::string manifest = ReadFileBytes(server_.nginx().root() / "zv/live/update.crc.zip");
  const std::string address = "127.0.0.1:" + std::to_string(FreeLocalPort());
  PatchHost = Widen(address);
  std::string reason = RunPass();
  EXPECT_EQ(finished_, std::vector<bool>{false});
  EXPECT_EQ(outcome_.kind, FailureKind::kServerUnreachable);
  EXPECT_EQ(reason.rfind("Не удалось скачать список обновлений с сервера " + address, 0), 0u)
      << reason;
  EXPECT_NE(reason.find("cannot connect"), std::string::npos) << reason;
  EXPECT_NE(LogText().find("Не удалось скачать список обновлений"), std::string::npos);

  // A manifest left in the folder by an older launcher is never loaded: nothing is
  // synchronised from it.
  std::ofstream(Installed("update.crc.zip"), std::ios::binary) << manifest;
  reason = RunPass();
  EXPECT_EQ(finished_, std::vector<bool>{false});
  EXPECT_FALSE(reason.empty());
  EXPECT_FALSE(fs::exists(Installed("Data/a.bin")));
  EXPECT_EQ(StoredVersion(), -1);
}

TEST_F(EngineTest, AMissingFileOnTheServerFailsThePassAndRecordsNoVersion) {
  server_.Publish(kVersion1);
  fs::remove(server_.nginx().root() / "zv/live/system/zv.bin.zip");
  std::string reason = RunPass();
  EXPECT_EQ(finished_, std::vector<bool>{false});
  EXPECT_EQ(reason.rfind("Ошибка при скачивании обновления " + install_.str(), 0), 0u) << reason;
  EXPECT_NE(reason.find("system/zv.bin.zip"), std::string::npos) << reason;
  EXPECT_NE(reason.find("HTTP 404"), std::string::npos) << reason;
  EXPECT_EQ(outcome_.kind, FailureKind::kNotOnServer);
  EXPECT_TRUE(fs::exists(Installed("Data/a.bin")));      // before it in key order: kept
  EXPECT_FALSE(fs::exists(Installed("system/zv.dll")));  // after it: never reached
  EXPECT_EQ(StoredVersion(), -1);
}

TEST_F(EngineTest, AnErrorPageServedAsAGameFileFailsThePass) {
  const std::string html = "<html><body>Not here</body></html>";
  {
    server_.Publish(kVersion1);
    server_.nginx().Put("zv/live/readme.txt", html);
    EXPECT_FALSE(RunPass().empty());
    EXPECT_EQ(StoredVersion(), -1);
  }
  fs::remove_all(install_.path() / "Data");
  {
    server_.Publish(kVersion1);
    server_.Tamper("Data\\a.bin", html);  // not an LZMA stream at all
    EXPECT_FALSE(RunPass().empty());
    EXPECT_EQ(StoredVersion(), -1);
  }
  fs::remove_all(install_.path() / "Data");
  {
    server_.Publish(kVersion1);
    server_.Tamper("Data\\a.bin", Compress("well-formed, but not the file"));
    EXPECT_FALSE(RunPass().empty());
    EXPECT_EQ(StoredVersion(), -1);
  }
  // And a later good pass repairs the installation.
  server_.Publish(kVersion1);
  EXPECT_EQ(RunPass(), "");
  EXPECT_EQ(InstalledBytes("Data/a.bin"), kVersion1.at("Data\\a.bin").content);
  EXPECT_EQ(InstalledBytes("readme.txt"), kVersion1.at("readme.txt").content);
}

TEST_F(EngineTest, AStoppedPassIsAFailureAndRecordsNoVersion) {
  // One big file served slowly, so that the stop request arrives during the pass.
  PatchServer slow("location /zv/live/Data/ { limit_rate 200k; }\n");
  PatchHost = Widen(slow.nginx().host());
  auto files = kVersion1;
  std::string big(4 << 20, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 13);
  files["Data\\a.bin"] = {big, 1, 0};
  slow.Publish(files);
  std::thread stopper([&] {
    while (job_.GetCurrentFile().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    job_.Cancelled = true;
  });
  std::string reason = RunPass();
  stopper.join();
  EXPECT_EQ(finished_, std::vector<bool>{false});
  EXPECT_FALSE(reason.empty());
  EXPECT_EQ(StoredVersion(), -1);
}

// A stop asked for after the pass was started but before its thread reached its first step is
// kept: the pass ends as stopped and asks the server for nothing.
TEST_F(EngineTest, AStopAskedForBeforeThePassThreadStartsIsKept) {
  server_.Publish(kVersion1);
  job_.Cancelled = false;
  job_.Running = true;
  job_.Cancelled = true;  // the player pressed Esc while the thread was being created
  std::thread worker([&] { outcome_ = RunUpdatePass(Request(), job_); });
  worker.join();
  EXPECT_EQ(outcome_.kind, FailureKind::kCancelled) << outcome_.reason;
  EXPECT_EQ(finished_, std::vector<bool>{false});
  EXPECT_TRUE(server_.nginx().Requests().empty());
  EXPECT_FALSE(std::filesystem::exists(Installed("readme.txt")));
  EXPECT_EQ(StoredVersion(), -1);
}

TEST_F(EngineTest, ACompletionHandlerThatFailsOnSuccessIsCalledAgainWithFalse) {
  server_.Publish(kVersion1);
  job_.OnFinished = [this](const UpdateOutcome& outcome) {
    finished_.push_back(outcome.success);
    if (outcome.success) throw std::runtime_error("handler failed");
  };
  EXPECT_EQ(RunPass(), "handler failed");
  EXPECT_EQ(finished_, (std::vector<bool>{true, false}));
}

// An address of the patch server that cannot be read fails the pass with what is wrong with
// it, before any request, rather than as a name that does not resolve.
TEST_F(EngineTest, AnUnreadablePatchServerAddressFailsAndSaysWhy) {
  server_.Publish(kVersion1);
  const std::string port = std::to_string(server_.nginx().port());
  const struct Case {
    std::string url;
    const char* why;
  } cases[] = {
      {"ftp://127.0.0.1:" + port + "/zv/live", "the scheme \"ftp\""},
      {"http//127.0.0.1:" + port + "/zv/live", "neither host[:port] nor an http or https URL"},
      {"http:///zv/live", "names no host"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    UpdateRequest request = Request();
    request.patchUrl = Widen(c.url);
    const std::string reason = RunPass(request);
    EXPECT_EQ(reason.rfind("Неверный адрес сервера обновлений (", 0), 0u) << reason;
    EXPECT_NE(reason.find(c.why), std::string::npos) << reason;
    EXPECT_EQ(reason.find("ip адреса"), std::string::npos) << reason;
    EXPECT_TRUE(server_.nginx().Requests().empty());
  }
}

TEST_F(EngineTest, EmptyPatchHostThatDoesNotResolveFailsBeforeAnyRequest) {
  server_.Publish(kVersion1);
  PatchHost.clear();
  EXPECT_EQ(RunPass(), "Ошибка определения ip адреса сервера обновлений");
  EXPECT_TRUE(server_.LiveRequests().empty());
}

}  // namespace
}  // namespace rivu::test
