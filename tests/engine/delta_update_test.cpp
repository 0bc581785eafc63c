// Delta updates end to end: rivu-patch publishes versions of an archive-like game file with
// their deltas into a real nginx, and a pass updates an installation from it. A delta is used
// when it fits the installed file; every way a delta can fail ends with the full file and a
// successful pass; with a trusted key only deltas the signed metadata lists are applied.
#include <gtest/gtest.h>

#include <unistd.h>
#include "app/state/pass_result.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "app/state/launcher_settings.h"
#include "delta/delta_create.h"
#include "delta/delta_format.h"
#include "delta/delta_index.h"
#include "manifest/fingerprint.h"
#include "platform/registry.h"
#include "support/archive_like.h"
#include "support/engine_fixture.h"
#include "support/fingerprint_of_bytes.h"
#include "support/first_form_delta.h"
#include "support/lzma_bomb.h"
#include "support/run_tool.h"
#include "support/trusted_publisher.h"
#include "trust/metadata_verify.h"
#include "trust/signed_metadata.h"
#include "update/install/install_tree.h"
#include "update/install/resume_state.h"

namespace rivu::test {
namespace {

namespace fs = std::filesystem;

constexpr char kArchive[] = "Data/big.pak";
constexpr char kArchiveZip[] = "Data/big.pak.zip";

// `base` with `count` blocks of 16 KiB replaced at scattered places and `inserted` fresh bytes
// put in at about two thirds.
std::string Edited(const std::string& base, int count, size_t inserted, uint64_t seed) {
  std::string out = base;
  const size_t block = 16 << 10;
  for (int i = 0; i < count; ++i) {
    const size_t at = (out.size() / static_cast<size_t>(count + 1)) * static_cast<size_t>(i + 1);
    out.replace(at, block, MakeFreshBytes(block, seed + static_cast<uint64_t>(i)));
  }
  if (inserted) out.insert(out.size() / 3 * 2, MakeFreshBytes(inserted, seed + 1000));
  return out;
}

class DeltaUpdateTest : public EngineTest {
 protected:
  // Before a case of a table: nothing published, no history, no log, nothing installed by
  // version (the files stay and are compared again).
  void StartOver() {
    fs::remove_all(server_.nginx().root() / "zv");
    fs::remove_all(History());
    published_.clear();
    fs::remove(home_.path() / "state/rivu/launcher.log");
    Settings->WriteInteger(u"version", 0);
    Settings->WriteInteger(u"trusted_version", 0);
  }

  fs::path Live() { return server_.nginx().root() / "zv/live"; }
  // The publisher keeps its history beside the server root, named after it.
  fs::path History() {
    const fs::path root = server_.nginx().root();
    return root.parent_path() / (root.filename().string() + ".rivu-history");
  }

  // Publishes kArchive with `content` as version `version`, keeping deltas from its last
  // `keep` contents; signed with the secret key when `sign`; `more` files beside it.
  // The cases of a table publish the same versions one after the other: each tree the
  // publisher makes (served and history) is made once per test and copied back when a later
  // case publishes the same versions again since its StartOver.
  void Publish(const std::string& content, uint32_t version, unsigned keep = 3, bool sign = false,
               const std::map<std::string, std::string>& more = {}) {
    fs::remove_all(game_.path());
    fs::create_directories(game_.path());
    game_.Write(kArchive, content);
    for (const auto& [path, bytes] : more) game_.Write(path, bytes);
    game_.Write("readme.txt", "version " + std::to_string(version) + "\n");
    published_ += FingerprintOfBytes(content) + " " + std::to_string(version) + " " +
                  std::to_string(keep) + (sign ? " signed" : "");
    for (const auto& [path, bytes] : more)
      published_ += " " + path + " " + FingerprintOfBytes(bytes);
    published_ += "\n";
    const auto made = made_.find(published_);
    if (made != made_.end()) {
      CopyTrees(made->second / "zv", made->second / "history", server_.nginx().root() / "zv",
                History());
      return;
    }
    PublishWithRivuPatch(version, keep, sign);
    if (HasFatalFailure()) return;
    const fs::path kept = kept_.path() / std::to_string(made_.size());
    CopyTrees(server_.nginx().root() / "zv", History(), kept / "zv", kept / "history");
    made_[published_] = kept;
  }

  // Replaces the trees at `toServed` and `toHistory` with copies of the other two.
  static void CopyTrees(const fs::path& served, const fs::path& history, const fs::path& toServed,
                        const fs::path& toHistory) {
    for (const auto& [from, to] : {std::pair{served, toServed}, std::pair{history, toHistory}}) {
      fs::remove_all(to);
      fs::create_directories(to.parent_path());
      if (fs::exists(from)) fs::copy(from, to, fs::copy_options::recursive);
    }
  }

  // rivu-patch publishes the game folder as `version`.
  void PublishWithRivuPatch(uint32_t version, unsigned keep, bool sign) {
    std::vector<std::string> argv = {RIVU_PATCH_EXE,          "build",    "--version",
                                     std::to_string(version), "--deltas", std::to_string(keep)};
    if (sign) {
      argv.push_back("--sign");
      argv.push_back(secret_);
    }
    argv.push_back(game_.str());
    argv.push_back(server_.nginx().root().string());
    const ToolResult r = RunTool(argv);
    ASSERT_EQ(r.exitCode, 0) << r.output;
  }

  // The relative path below zv/live of the delta from `oldContent` to what kArchive is now.
  std::string DeltaPath(const std::string& oldContent) {
    return std::string(".rivu-delta/") + kArchive + "/" + FingerprintOfBytes(oldContent) + ".zst";
  }

  // The bytes nginx sent for each request below zv/live since the last ClearRequests, by path
  // (the status must be 200).
  std::map<std::string, uint64_t> Sent() {
    std::map<std::string, uint64_t> sent;
    for (const auto& r : server_.nginx().Requests()) {
      if (r.uri.rfind("/zv/live/", 0) == 0 && r.status == 200) sent[r.uri.substr(9)] += r.bodyBytes;
    }
    return sent;
  }

  // The bytes nginx sent of the game files and their deltas since the last ClearRequests, whole
  // or resumed: what a pass's plan promises to bring (the manifest, the signature and the
  // delta index are not in it).
  static uint64_t FileBytesSent(const NginxServer& nginx) {
    uint64_t sent = 0;
    for (const auto& r : nginx.Requests()) {
      if (r.uri.rfind("/zv/live/", 0) != 0 || (r.status != 200 && r.status != 206)) continue;
      const std::string path = r.uri.substr(9);
      if (path == "update.crc.zip" || path == "update.sig" || path == delta::kDeltaIndexName)
        continue;
      sent += r.bodyBytes;
    }
    return sent;
  }

  // rivu-update run as the player would on this installation, from `host` (default: the
  // server), with `args` before the folder.
  ToolResult RunUpdate(const std::vector<std::string>& args, const std::string& host = "") {
    std::vector<std::string> command = {RIVU_UPDATE_EXE};
    command.insert(command.end(), args.begin(), args.end());
    command.push_back(install_.str());
    return RunTool(AsPlayer(command, host));
  }

  // The bytes of the plan event in rivu-update --json's output (standard error beside it).
  static uint64_t PlanBytes(const std::string& output) {
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
      const nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
      if (event.is_object() && event.value("event", "") == "plan")
        return event["bytes"].get<uint64_t>();
    }
    ADD_FAILURE() << "no plan event in " << output;
    return 0;
  }

  // Runs a pass that must succeed and leave `expected` installed.
  void ExpectUpdatedTo(const std::string& expected) {
    server_.nginx().ClearRequests();
    ASSERT_EQ(RunPass(), "");
    EXPECT_TRUE(InstalledBytes(kArchive) == expected) << "the installed file differs";
    // No staged file is left beside it.
    for (const auto& [path, bytes] : FileContents(install_.path())) {
      EXPECT_EQ(path.find(".rivu"), std::string::npos) << path;
    }
  }

  TempDir game_, keys_;
  std::string secret_;
  // What was published since the last StartOver, one line a version; the trees made so far
  // this test, by that text, kept below kept_.
  std::string published_;
  std::map<std::string, fs::path> made_;
  TempDir kept_;
};

TEST_F(DeltaUpdateTest, AFewEditsInALargeArchiveDownloadOnlyADelta) {
  const std::string v1 = MakeArchiveLike(8 << 20, 7).bytes;
  Publish(v1, 1);
  ASSERT_EQ(RunPass(), "");
  const std::string v2 = Edited(v1, 4, 64 << 10, 100);
  Publish(v2, 2);
  const uint64_t zipSize = fs::file_size(Live() / kArchiveZip);

  std::vector<PassEvent> events;
  job_.OnEvent = [&events](const PassEvent& e) { events.push_back(e); };
  ExpectUpdatedTo(v2);
  job_.OnEvent = nullptr;
  const std::map<std::string, uint64_t> sent = Sent();
  EXPECT_EQ(sent.count(kArchiveZip), 0u);
  ASSERT_EQ(sent.count(DeltaPath(v1)), 1u) << "no delta downloaded";
  const uint64_t deltaBytes = sent.at(DeltaPath(v1));
  EXPECT_EQ(deltaBytes, fs::file_size(Live() / DeltaPath(v1)));
  // 4 x 16 KiB and 64 KiB of new bytes against a .zip of megabytes.
  EXPECT_LT(deltaBytes * 20, zipSize) << deltaBytes << " bytes of delta, .zip " << zipSize;
  EXPECT_EQ(sent.count("update.delta"), 1u);
  // The progress names the delta's bytes for the file.
  const auto started = std::find_if(events.begin(), events.end(), [](const PassEvent& e) {
    return e.kind == PassEvent::kFileStarted && e.path == u"Data\\big.pak";
  });
  ASSERT_NE(started, events.end());
  EXPECT_EQ(started->bytes, deltaBytes);
  EXPECT_EQ(job_.TotalPercent.load(), 100.0f);
}

TEST_F(DeltaUpdateTest, APlayerTwoVersionsBehindGetsADeltaWhileOneIsKept) {
  const std::string v1 = MakeArchiveLike(1 << 20, 11).bytes;
  const std::string v2 = Edited(v1, 3, 0, 200);
  const std::string v3 = Edited(v2, 3, 32 << 10, 300);
  struct Case {
    unsigned keep;
    bool delta;
  } cases[] = {{3, true}, {1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("K=" + std::to_string(c.keep));
    StartOver();
    fs::remove_all(install_.path() / "Data");
    Publish(v1, 1, c.keep);
    ASSERT_EQ(RunPass(), "");
    Publish(v2, 2, c.keep);
    Publish(v3, 3, c.keep);
    ExpectUpdatedTo(v3);
    const std::map<std::string, uint64_t> sent = Sent();
    EXPECT_EQ(sent.count(DeltaPath(v1)), c.delta ? 1u : 0u);
    EXPECT_EQ(sent.count(kArchiveZip), c.delta ? 0u : 1u);
    EXPECT_EQ(StoredVersion(), 3);
  }
}

// A pass stopped half-way through a delta keeps what arrived with its validator; the next
// pass asks the server for the rest of the delta only, and no full file.
TEST_F(DeltaUpdateTest, AStoppedDeltaDownloadContinuesOnTheNextPass) {
  const std::string v1 = MakeArchiveLike(1 << 20, 41).bytes;
  Publish(v1, 1);
  ASSERT_EQ(RunPass(), "");
  // Incompressible bytes put in make a delta large enough to stop half-way through.
  std::string v2 = Edited(v1, 2, 0, 42);
  v2.insert(v2.size() / 3 * 2, RandomBytes(768 << 10, 42));
  Publish(v2, 2);
  const uint64_t deltaSize = fs::file_size(Live() / DeltaPath(v1));
  ASSERT_GT(deltaSize, uint64_t{512} << 10);  // two seconds and more at the slow server's rate
  // The same tree from a server that sends deltas slowly.
  PatchServer slow("location /zv/live/.rivu-delta/ { limit_rate 256k; }\n");
  fs::copy(server_.nginx().root() / "zv", slow.nginx().root() / "zv", fs::copy_options::recursive);
  PatchHost = Widen(slow.nginx().host());
  const fs::path partial = Installed("Data/.big.pak.rivu-tmp-delta-part");
  std::thread stopper([&] {
    if (WaitUntil([&] { return FileSizeOr0(partial) >= deltaSize / 2; })) job_.Cancelled = true;
  });
  EXPECT_EQ(RunPass(), "Обновление прервано (Data/big.pak)");
  stopper.join();
  job_.Cancelled = false;
  const uint64_t kept = fs::file_size(partial);
  EXPECT_GE(kept, deltaSize / 2);
  EXPECT_LT(kept, deltaSize);
  EXPECT_TRUE(fs::exists(Installed("Data/.big.pak.rivu-tmp-delta-part-validator")));

  slow.nginx().ClearRequests();
  ExpectUpdatedTo(v2);
  const std::string deltaUri = "/zv/live/" + DeltaPath(v1);
  bool resumed = false;
  for (const auto& r : slow.nginx().Requests()) {
    EXPECT_NE(r.uri, std::string("/zv/live/") + kArchiveZip);
    if (r.uri != deltaUri) continue;
    EXPECT_FALSE(resumed) << "the delta was asked for twice";
    resumed = true;
    EXPECT_EQ(r.range, "bytes=" + std::to_string(kept) + "-");
    EXPECT_EQ(r.status, 206);
    EXPECT_EQ(r.bodyBytes, deltaSize - kept);
  }
  EXPECT_TRUE(resumed);
}

TEST_F(DeltaUpdateTest, EveryFailingDeltaFallsBackToTheFullFile) {
  const std::string v1 = MakeArchiveLike(1 << 20, 21).bytes;
  const std::string v2 = Edited(v1, 4, 64 << 10, 400);
  struct Case {
    const char* name;
    std::function<void()> spoil;
    bool deltaRequested;
    const char* logged;
  } cases[] = {
      {"a base changed locally (another fingerprint)",
       [&] { std::ofstream(Installed(kArchive), std::ios::binary) << v1 << "local mod"; }, false,
       nullptr},
      {"a base changed locally to the same fingerprint",
       [&] {
         std::ofstream(Installed(kArchive), std::ios::binary) << ForgedWithTheSameFingerprint(v1);
       },
       true, "delta update: .rivu-delta/Data/big.pak/"},
      {"a corrupt delta",
       [&] {
         const fs::path delta = Live() / DeltaPath(v1);
         std::string bytes = ReadFileBytes(delta);
         for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 64; ++i) bytes[i] ^= 0x5A;
         std::ofstream(delta, std::ios::binary) << bytes;
       },
       true, "corrupt delta"},
      {"a delta missing on the server", [&] { fs::remove(Live() / DeltaPath(v1)); }, true,
       "HTTP 404"},
      {"a delta whose result does not verify",
       [&] {
         // A sound delta from the player's content, to other bytes; the index follows it.
         const fs::path other = game_.path() / "other.pak";
         std::ofstream(other, std::ios::binary) << Edited(v1, 4, 64 << 10, 999);
         const fs::path base = game_.path() / "base.pak";
         std::ofstream(base, std::ios::binary) << v1;
         const fs::path delta = Live() / DeltaPath(v1);
         const delta::DeltaCreateResult made =
             delta::CreateDelta(base.string(), other.string(), delta.string());
         ASSERT_EQ(made.status, delta::DeltaCreateStatus::Created) << made.message;
         std::optional<delta::DeltaIndex> index =
             delta::LoadDeltaIndex((Live() / delta::kDeltaIndexName).string());
         ASSERT_TRUE(index);
         delta::DeltaEntry entry = index->entries().begin()->second;
         entry.size = made.deltaSize;
         ASSERT_TRUE(index->Add(u"Data\\big.pak", FingerprintOfBytes(v1), entry));
         std::ofstream(Live() / delta::kDeltaIndexName, std::ios::binary) << index->Format();
       },
       true, "the result does not verify"},
      {"a malformed index",
       [&] { std::ofstream(Live() / delta::kDeltaIndexName, std::ios::binary) << "rivu-delta"; },
       false, "delta update: update.delta"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartOver();
    Publish(v1, 1);
    ASSERT_EQ(RunPass(), "");
    Publish(v2, 2);
    c.spoil();
    ExpectUpdatedTo(v2);
    const std::map<std::string, uint64_t> sent = Sent();
    const std::vector<NginxServer::Request> requests = server_.nginx().Requests();
    EXPECT_EQ(std::any_of(requests.begin(), requests.end(),
                          [&](const NginxServer::Request& r) {
                            return r.uri == "/zv/live/" + DeltaPath(v1);
                          }),
              c.deltaRequested);
    EXPECT_EQ(sent.count(kArchiveZip), 1u);
    if (c.logged) {
      EXPECT_NE(LogText().find(c.logged), std::string::npos) << LogText();
    }
    // The plan grew by the full file when the delta failed: in the end it holds every byte
    // that travelled, the delta's included, and the bar stands at 100 %.
    EXPECT_EQ(job_.BytesToDownload.load(), FileBytesSent(server_.nginx()));
    EXPECT_EQ(job_.BytesReceived.load(), job_.BytesToDownload.load());
    EXPECT_EQ(job_.TotalPercent.load(), 100.0f);
  }
}

// The plan of a delta update is the delta's bytes: --check announces them, and --json's plan
// is what nginx then sends, so that the bar and the time left follow the real transfer.
TEST_F(DeltaUpdateTest, ThePlanOfADeltaUpdateIsWhatTheServerSends) {
  const std::string v1 = MakeArchiveLike(1 << 20, 71).bytes;
  Publish(v1, 1);
  ASSERT_EQ(RunPass(), "");
  Publish(Edited(v1, 4, 64 << 10, 72), 2);
  const uint64_t zipSize = fs::file_size(Live() / kArchiveZip);
  const uint64_t deltaSize = fs::file_size(Live() / DeltaPath(v1));
  ASSERT_LT(deltaSize * 5, zipSize);

  const ToolResult check = RunUpdate({"--check", "--json"});
  ASSERT_EQ(check.exitCode, 10) << check.output;
  // The delta and the few bytes of readme.txt.zip.
  const uint64_t readme = fs::file_size(Live() / "readme.txt.zip");
  EXPECT_EQ(PlanBytes(check.output), deltaSize + readme);
  const ToolResult plain = RunUpdate({"--check"});
  // The terminal says it as people read sizes (--json keeps the bytes).
  EXPECT_NE(
      plain.output.find("(version 2, " + EnglishSizeText(deltaSize + readme) + " to download)"),
      std::string::npos)
      << plain.output;

  server_.nginx().ClearRequests();
  const ToolResult pass = RunUpdate({"--json"});
  ASSERT_EQ(pass.exitCode, 0) << pass.output;
  const uint64_t sent = FileBytesSent(server_.nginx());
  const uint64_t planned = PlanBytes(pass.output);
  EXPECT_LE(planned, sent + sent / 20) << "nginx sent " << sent;
  EXPECT_GE(planned, sent - sent / 20) << "nginx sent " << sent;
}

// A kept partial download is continued, so the plan counts only its rest: in a check and in
// the pass that then asks for it.
TEST_F(DeltaUpdateTest, AResumedDownloadPlansOnlyItsRest) {
  const std::string content = MakeFreshBytes(2 << 20, 81);
  PatchServer slow("location /zv/live/Data/ { limit_rate 512k; }\n");
  slow.Publish({{"Data\\big.pak", {content, 1, 0}}});
  PatchHost = Widen(slow.nginx().host());
  const fs::path partial = Installed("Data/.big.pak.rivu-tmp-part");
  std::thread stopper([&] {
    if (WaitUntil([&] { return FileSizeOr0(partial) >= content.size() / 2; }))
      job_.Cancelled = true;
  });
  EXPECT_NE(RunPass(), "");
  stopper.join();
  job_.Cancelled = false;
  const uint64_t kept = FileSizeOr0(partial);
  ASSERT_GE(kept, content.size() / 2);
  ASSERT_LT(kept, content.size());

  const ToolResult check = RunUpdate({"--check", "--json"}, slow.nginx().host());
  ASSERT_EQ(check.exitCode, 10) << check.output;
  EXPECT_EQ(PlanBytes(check.output), content.size() - kept);

  slow.nginx().ClearRequests();
  const ToolResult pass = RunUpdate({"--json"}, slow.nginx().host());
  ASSERT_EQ(pass.exitCode, 0) << pass.output;
  EXPECT_TRUE(InstalledBytes("Data/big.pak") == content) << "the installed file differs";
  EXPECT_EQ(FileBytesSent(slow.nginx()), content.size() - kept) << "not resumed";
  EXPECT_EQ(PlanBytes(pass.output), content.size() - kept);
}

// A hostile server's delta whose header announces more novel bytes than a delta may carry,
// with a real stream that makes them: the pass, run as rivu-update in a process of its own,
// refuses it as damaged without taking that memory and downloads the full file instead.
TEST_F(DeltaUpdateTest, AHostileDeltaHeaderCostsNoMemoryAndTheFullFileFollows) {
  // Larger than the cap on novel bytes, served plain so that publishing it costs nothing.
  constexpr uint64_t kSize = uint64_t{96} << 20;
  const std::string v1 = MakeFreshBytes(kSize, 61);
  std::string v2 = v1;
  v2.replace(kSize / 2, 4096, MakeFreshBytes(4096, 62));
  server_.Publish({{"Data\\big.pak", {v1, 1, 0}}});
  ASSERT_EQ(RunPass(), "");
  server_.Publish({{"Data\\big.pak", {v2, 2, 0}}});

  delta::DeltaHeader lie;
  lie.oldSize = lie.newSize = lie.novelSize = kSize;
  const std::string bomb = CachedLzmaBomb(kSize, RIVU_BINARY_DIR "/tests/engine");
  lie.novelPackedSize = bomb.size();
  // The frame is never reached: the stream comes first.
  const std::string hostile = delta::FormatDeltaHeader(lie) + bomb + std::string(64, 'x');
  const fs::path deltaFile = Live() / ".rivu-delta/Data/big.pak/hostile.zst";
  fs::create_directories(deltaFile.parent_path());
  std::ofstream(deltaFile, std::ios::binary) << hostile;
  std::optional<delta::DeltaIndex> index =
      delta::DeltaIndex::Parse(std::string(delta::kDeltaIndexFirstLine) + "\n");
  ASSERT_TRUE(index);
  ASSERT_TRUE(index->Add(u"Data\\big.pak", FingerprintOfBytes(v1),
                         {"hostile.zst", hostile.size(), FingerprintOfBytes(v2)}));
  std::ofstream(Live() / delta::kDeltaIndexName, std::ios::binary) << index->Format();

  server_.nginx().ClearRequests();
  const fs::path peak = home_.path() / "peak";
  // rivu-update under the memory probe, which env starts with the player's variables.
  const ToolResult pass =
      RunTool(AsPlayer({RIVU_PEAK_MEMORY_EXE, peak.string(), RIVU_UPDATE_EXE, install_.str()}));
  ASSERT_EQ(pass.exitCode, 0) << pass.output;
  EXPECT_TRUE(InstalledBytes(kArchive) == v2) << "the installed file differs";
  const std::map<std::string, uint64_t> sent = Sent();
  EXPECT_EQ(sent.count(".rivu-delta/Data/big.pak/hostile.zst"), 1u);
  EXPECT_EQ(sent.count(kArchive), 1u) << "the full file was not downloaded";
  EXPECT_NE(LogText().find("corrupt delta: the delta's header announces"), std::string::npos)
      << LogText();
  // The process held far less than the novel bytes the header asked it to hold.
  const long peakKiB = std::stol(ReadFileBytes(peak));
  EXPECT_LT(peakKiB, static_cast<long>(kSize >> 10) / 2) << "KiB at the peak";
}

// What an earlier attempt kept of a file's download, whole or delta, goes as soon as the file
// is up to date, whichever way it got there (its delta, its full download, found so); a file
// the pass did not bring up to date keeps it for the next attempt.
TEST_F(DeltaUpdateTest, KeptPartialDownloadsGoOnceTheirFileIsUpToDate) {
  const std::string v1 = MakeArchiveLike(1 << 20, 51).bytes;
  const std::string v2 = Edited(v1, 3, 32 << 10, 52);
  const std::string same = MakeFreshBytes(128 << 10, 53);
  const std::string late = MakeFreshBytes(256 << 10, 55);
  Publish(v1, 1, 3, false, {{"Data/same.pak", same}, {"late.pak", MakeFreshBytes(256 << 10, 54)}});
  ASSERT_EQ(RunPass(), "");
  Publish(v2, 2, 3, false, {{"Data/same.pak", same}, {"late.pak", late}});

  const auto partial = [&](const std::string& relative, const char* tag) {
    const fs::path file = Installed(relative);
    return file.parent_path() / InstallTree::StagedName(file.filename().string(), tag);
  };
  const auto kept = [&](const std::string& relative, const char* tag) {
    const fs::path p = partial(relative, tag);
    return fs::exists(p) && fs::exists(p.string() + kValidatorSuffix);
  };
  struct Partial {
    const char* path;
    const char* tag;
  };
  const Partial partials[] = {{kArchive, kPartialTag},
                              {"Data/same.pak", kPartialTag},
                              {"late.pak", kPartialTag},
                              {"late.pak", kDeltaPartialTag}};
  for (const Partial& p : partials) {
    // Kept the way a cut download keeps it: some bytes and the validator of their answer.
    const InstallTree tree(install_.str());
    ResumableDownload download(tree, p.path, p.tag);
    ASSERT_EQ(::write(download.Fd(), "kept bytes", 10), 10);
    download.Remember("\"an earlier answer\"");
  }
  for (const Partial& p : partials) ASSERT_TRUE(kept(p.path, p.tag)) << p.path << " " << p.tag;

  // A server that fails late.pak: the pass puts the archive in place through its delta and
  // stops at late.pak.
  PatchServer failing("location = /zv/live/late.pak.zip { return 503; }\n");
  fs::copy(server_.nginx().root() / "zv", failing.nginx().root() / "zv",
           fs::copy_options::recursive);
  PatchHost = Widen(failing.nginx().host());
  {
    const ShortDownloadTimeouts quick(transport_);
    EXPECT_NE(RunPass(), "");
  }
  EXPECT_TRUE(InstalledBytes(kArchive) == v2) << "the archive was not put in place";
  const std::vector<NginxServer::Request> requests = failing.nginx().Requests();
  EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [&](const NginxServer::Request& r) {
    return r.uri == "/zv/live/" + DeltaPath(v1) && r.status == 200;
  })) << "the archive did not come as its delta";
  EXPECT_FALSE(fs::exists(partial(kArchive, kPartialTag)))
      << "the archive's partial download stayed once its delta brought it up to date";
  EXPECT_TRUE(kept("late.pak", kPartialTag)) << "the partial of a file still out of date went";

  // A full check from the good server: Data/same.pak is found up to date, late.pak comes whole.
  PatchHost = Widen(server_.nginx().host());
  ASSERT_EQ(RunPass(true), "");
  EXPECT_TRUE(InstalledBytes("late.pak") == late);
  for (const auto& [path, bytes] : FileContents(install_.path())) {
    EXPECT_EQ(path.find(".rivu"), std::string::npos) << path << " stayed";
  }
}

class SignedDeltaUpdateTest : public DeltaUpdateTest {
 protected:
  void SetUp() override {
    DeltaUpdateTest::SetUp();
    secret_ = MakeTrustedPublisher(keys_.path(), home_.path());
  }

  // The trusted key's signature over edited metadata, written as update.sig.
  void Resign(const std::function<void(trust::SignedMetadata&)>& edit) {
    test::Resign(Live() / "update.sig", secret_, Request().trustedKeys, edit);
  }
};

TEST_F(SignedDeltaUpdateTest, OnlyDeltasListedInTheSignedMetadataAreApplied) {
  const std::string v1 = MakeArchiveLike(1 << 20, 31).bytes;
  const std::string v2 = Edited(v1, 4, 64 << 10, 500);
  const std::string signedName =
      std::string(".rivu-delta\\Data\\big.pak\\") + FingerprintOfBytes(v1) + ".zst";
  // A sound delta from the player's content to v2 that the publisher did not sign: made in
  // the first form, so its bytes differ.
  const auto unsignedDelta = [&] {
    const fs::path made = game_.path() / "made.zst";
    std::ofstream(made, std::ios::binary) << test::MakeFirstFormDelta(v1, v2);
    ASSERT_NE(ReadFileBytes(made), ReadFileBytes(Live() / DeltaPath(v1)));
    fs::copy_file(made, Live() / DeltaPath(v1), fs::copy_options::overwrite_existing);
    std::optional<delta::DeltaIndex> index =
        delta::LoadDeltaIndex((Live() / delta::kDeltaIndexName).string());
    ASSERT_TRUE(index);
    delta::DeltaEntry entry = index->entries().begin()->second;
    entry.size = fs::file_size(made);
    ASSERT_TRUE(index->Add(u"Data\\big.pak", FingerprintOfBytes(v1), entry));
    std::ofstream(Live() / delta::kDeltaIndexName, std::ios::binary) << index->Format();
  };
  struct Case {
    const char* name;
    std::function<void()> change;
    bool deltaUsed;
    const char* logged;
  } cases[] = {
      {"the signed delta", [] {}, true, nullptr},
      {"a delta the metadata does not list",
       [&] {
         Resign([&](trust::SignedMetadata& m) {
           std::erase_if(m.files, [&](const trust::SignedFile& f) { return f.path == signedName; });
         });
       },
       false, "not in the signed metadata"},
      {"another sound delta in place of the signed one, the signed index kept",
       [&] {
         const std::string index = ReadFileBytes(Live() / delta::kDeltaIndexName);
         unsignedDelta();
         std::ofstream(Live() / delta::kDeltaIndexName, std::ios::binary) << index;
       },
       false, nullptr},
      {"another sound delta and an index that names it", [&] { unsignedDelta(); }, false,
       "not the signed index"},
      {"another sound delta, its index signed, the delta's hash not",
       [&] {
         unsignedDelta();
         const trust::FileHash index = trust::HashFile((Live() / delta::kDeltaIndexName).string());
         Resign([&](trust::SignedMetadata& m) {
           for (trust::SignedFile& f : m.files) {
             if (f.path == delta::kDeltaIndexName) f.installed = f.served = index;
             if (f.path == signedName) {
               f.installed.size = f.served.size = fs::file_size(Live() / DeltaPath(v1));
             }
           }
         });
       },
       false, "delta update: .rivu-delta/Data/big.pak/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartOver();
    Publish(v1, 1, 3, true);
    ASSERT_EQ(RunPass(), "");
    Publish(v2, 2, 3, true);
    const std::string sig = ReadFileBytes(Live() / "update.sig");
    ASSERT_NE(sig.find(" plain update.delta\n"), std::string::npos) << sig;
    ASSERT_NE(sig.find(" plain " + signedName + "\n"), std::string::npos) << sig;
    c.change();
    ExpectUpdatedTo(v2);
    const std::map<std::string, uint64_t> sent = Sent();
    EXPECT_EQ(sent.count(kArchiveZip), c.deltaUsed ? 0u : 1u);
    if (c.logged) {
      EXPECT_NE(LogText().find(c.logged), std::string::npos) << LogText();
    }
  }
}

}  // namespace
}  // namespace rivu::test
