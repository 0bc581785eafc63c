// rivu-update --json and --check, run as real processes against nginx: the events read back
// with a JSON parser, and the check's three answers with proof that it changed nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "platform/single_instance.h"
#include "support/archive_like.h"
#include "support/patch_server.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "update/install/install_tree.h"
#include "update/install/installation_lock.h"

namespace rivu::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct Outcome {
  int exitCode = -1;
  std::string out;  // standard output alone
  std::string err;
};

const std::map<std::string, PublishedFile> kGame = {
    {"system\\zv.bin", {"marker", 1, 1}},
    {"Data\\a.bin", {std::string(300000, 'a'), 2, 1}},
    {"readme.txt", {"plain text, stored as it is", 3, 0}},
};

// What a folder tree holds: each entry's relative path with its kind, permissions and bytes.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> seen;
  if (!fs::exists(root)) return seen;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    struct stat st;
    if (::lstat(e.path().c_str(), &st) != 0) continue;
    std::string what = std::to_string(st.st_mode) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
                       std::to_string(st.st_mtim.tv_nsec);
    if (S_ISREG(st.st_mode)) what += ":" + ReadFileBytes(e.path());
    seen[fs::relative(e.path(), root).string()] = what;
  }
  return seen;
}

class RivuUpdateJson : public ::testing::Test {
 protected:
  Outcome Run(const std::string& args, const std::string& host = "") {
    const fs::path errFile = home_.path() / "stderr.txt";
    std::string command = "env XDG_CONFIG_HOME=" + home_.str() +
                          "/config XDG_STATE_HOME=" + home_.str() +
                          "/state XDG_RUNTIME_DIR=" + home_.str() +
                          " RIVU_PATCH_HOST=" + (host.empty() ? server_.nginx().host() : host) +
                          " " + RIVU_UPDATE_EXE + " " + args + " 2>" + errFile.string();
    const ToolResult run = RunShellCommand(command);
    Outcome result;
    result.exitCode = run.exitCode;
    result.out = run.output;
    result.err = ReadFileBytes(errFile);
    fs::remove(errFile);
    return result;
  }

  // Run() while a launcher holds its single-instance lock (in the same runtime folder).
  Outcome RunBesideTheLauncher(const std::string& args) {
    setenv("XDG_RUNTIME_DIR", home_.str().c_str(), 1);
    Outcome result;
    {
      TSingleInstance launcher("Rivu");
      EXPECT_TRUE(launcher.Acquired());
      result = Run(args);
    }
    unsetenv("XDG_RUNTIME_DIR");
    return result;
  }

  // Every line of standard output parsed; a line that is not one JSON object fails the test.
  static std::vector<json> Events(const Outcome& outcome) {
    std::vector<json> events;
    std::istringstream lines(outcome.out);
    std::string line;
    while (std::getline(lines, line)) {
      json event = json::parse(line, nullptr, false);
      EXPECT_FALSE(event.is_discarded()) << "not JSON: " << line;
      EXPECT_TRUE(event.is_object() && event.contains("event")) << line;
      if (!event.is_discarded()) events.push_back(event);
    }
    return events;
  }

  static std::vector<json> OfKind(const std::vector<json>& events, const std::string& kind) {
    std::vector<json> found;
    for (const json& e : events)
      if (e.value("event", "") == kind) found.push_back(e);
    return found;
  }

  uint64_t StoredSize(const std::string& manifestPath, int32_t packed) {
    std::string relative = manifestPath;
    for (char& c : relative)
      if (c == '\\') c = '/';
    return fs::file_size(server_root() / (relative + (packed == 1 ? ".zip" : "")));
  }
  fs::path server_root() { return server_.nginx().root() / "zv/live"; }

  // The settings and the launcher log together with the installation: all a check could touch.
  std::map<std::string, std::string> Everything(const fs::path& install) const {
    auto all = Snapshot(install);
    for (const auto& [k, v] : Snapshot(home_.path() / "config")) all["config/" + k] = v;
    for (const auto& [k, v] : Snapshot(home_.path() / "state")) all["state/" + k] = v;
    return all;
  }

  TempDir home_;
  TempDir install_;
  PatchServer server_;
};

TEST_F(RivuUpdateJson, ARealPassReportsItsEventsInOrder) {
  server_.Publish(kGame);
  const std::string dir = (install_.path() / "Game").string();
  Outcome run = Run("--json " + dir);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<json> events = Events(run);
  ASSERT_GE(events.size(), 3u) << run.out;

  // start first, finished last, each once.
  EXPECT_EQ(events.front()["event"], "start");
  EXPECT_EQ(events.front()["install_dir"], dir);
  EXPECT_EQ(events.front()["installed_version"], 0);
  EXPECT_EQ(events.front()["check"], false);
  const json& last = events.back();
  EXPECT_EQ(last["event"], "finished");
  EXPECT_EQ(last["success"], true);
  EXPECT_EQ(last["version"], 3);
  EXPECT_EQ(last["kind"], "none");
  EXPECT_EQ(last["reason"], "");
  EXPECT_EQ(OfKind(events, "start").size(), 1u);
  EXPECT_EQ(OfKind(events, "finished").size(), 1u);

  // The plan names every file and the bytes the server stores for them.
  const std::vector<json> plans = OfKind(events, "plan");
  ASSERT_EQ(plans.size(), 1u);
  uint64_t bytes = 0;
  std::map<std::string, uint64_t> expected;
  for (const auto& [path, file] : kGame) {
    std::string relative = path;
    for (char& c : relative)
      if (c == '\\') c = '/';
    expected[relative] = StoredSize(path, file.packed);
    bytes += expected[relative];
  }
  EXPECT_EQ(plans[0]["files"], kGame.size());
  EXPECT_EQ(plans[0]["bytes"], bytes);

  // Order: nothing but start before the plan; each file's start before its end; a file ends
  // once; every file of the plan is started and done.
  std::map<std::string, int> state;  // 1 started, 2 done
  bool planned = false;
  for (size_t i = 1; i + 1 < events.size(); ++i) {
    const json& e = events[i];
    const std::string kind = e["event"];
    SCOPED_TRACE(e.dump());
    ASSERT_NE(kind, "start");
    ASSERT_NE(kind, "finished");
    if (kind == "plan") planned = true;
    if (kind == "file") {
      ASSERT_TRUE(planned);
      ASSERT_EQ(state[e["path"]], 0);
      EXPECT_EQ(e["bytes"], expected[e["path"]]);
      state[e["path"]] = 1;
    } else if (kind == "file_done") {
      ASSERT_EQ(state[e["path"]], 1);
      state[e["path"]] = 2;
    } else if (kind == "progress") {
      ASSERT_TRUE(planned);
      EXPECT_EQ(e["bytes_to_download"], bytes);
      EXPECT_LE(e["bytes_received"].get<uint64_t>(), bytes);
      EXPECT_GE(e["total_percent"].get<double>(), 0.0);
      EXPECT_LE(e["total_percent"].get<double>(), 100.0);
      EXPECT_GE(e["file_percent"].get<double>(), 0.0);
      EXPECT_LE(e["file_percent"].get<double>(), 100.0);
    } else {
      ASSERT_TRUE(kind == "plan") << "unknown event";
    }
  }
  EXPECT_EQ(state.size(), expected.size());
  for (const auto& [path, s] : state) EXPECT_EQ(s, 2) << path;
  // No terminal progress line beside the JSON, and the files are there.
  EXPECT_EQ(run.err.find('\r'), std::string::npos);
  EXPECT_EQ(ReadFileBytes(install_.path() / "Game/readme.txt"), "plain text, stored as it is");

  // Up to date: an empty plan, no file, success.
  const std::vector<json> again = Events(Run("--json " + dir));
  ASSERT_FALSE(again.empty());
  EXPECT_EQ(again.front()["installed_version"], 3);
  ASSERT_EQ(OfKind(again, "plan").size(), 1u);
  EXPECT_EQ(OfKind(again, "plan")[0]["files"], 0);
  EXPECT_TRUE(OfKind(again, "file").empty());
  EXPECT_EQ(again.back()["event"], "finished");
  EXPECT_EQ(again.back()["success"], true);
}

// A full check reads every installed file before it plans: "check" events tell how far, from
// none of the bytes to all of them, before the plan.
TEST_F(RivuUpdateJson, AFullCheckReportsTheBytesComparedBeforeThePlan) {
  server_.Publish(kGame);
  const std::string dir = (install_.path() / "Game").string();
  ASSERT_EQ(Run("--json " + dir).exitCode, 0);
  fs::remove(install_.path() / "Game/readme.txt");
  std::ofstream(install_.path() / "Game/extra.txt") << "not in the manifest";
  const uint64_t installed = fs::file_size(install_.path() / "Game/Data/a.bin") +
                             fs::file_size(install_.path() / "Game/system/zv.bin");

  Outcome run = Run("--json --full-check " + dir);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<json> events = Events(run);
  std::vector<uint64_t> checked;
  bool planned = false;
  for (const json& e : events) {
    SCOPED_TRACE(e.dump());
    if (e["event"] == "plan") planned = true;
    if (e["event"] != "check") continue;
    EXPECT_FALSE(planned) << "a check event after the plan";
    EXPECT_EQ(e["bytes_to_check"], installed);
    checked.push_back(e["bytes_checked"]);
  }
  ASSERT_TRUE(planned);
  ASSERT_GE(checked.size(), 2u) << run.out;
  EXPECT_EQ(checked.front(), 0u);
  EXPECT_EQ(checked.back(), installed);
  for (size_t i = 1; i < checked.size(); ++i) EXPECT_GT(checked[i], checked[i - 1]);
  EXPECT_EQ(OfKind(events, "plan")[0]["files"], 1);
}

// A game of thousands of small files, installed and then fully checked: every file is named
// once in the events and lands whole, while what is paced by time (progress, check) stays
// bounded by the pass's duration, not by its number of files.
TEST_F(RivuUpdateJson, AGameOfThousandsOfFilesIsReportedFileByFileAndPacedByTime) {
  constexpr int kFiles = 3000;
  std::map<std::string, PublishedFile> game;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name =
        "Data\\d" + std::to_string(i % 30) + "\\f" + std::to_string(i) + ".dat";
    // Small and different; one in fifty packed, the rest stored as they are.
    game[name] = {std::string(64 + i % 700, static_cast<char>('a' + i % 26)) + std::to_string(i), 1,
                  i % 50 == 0 ? 1 : 0};
  }
  server_.Publish(game);
  const fs::path root = install_.path() / "Game";
  // At most ten time-paced events a second, and one at either end.
  const auto paced = [](double seconds) { return static_cast<size_t>(10 * seconds) + 3; };
  const auto timed = [&](const std::string& args, double& seconds) {
    const auto start = std::chrono::steady_clock::now();
    Outcome run = Run(args);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return run;
  };

  double seconds = 0;
  const Outcome install = timed("--json " + root.string(), seconds);
  ASSERT_EQ(install.exitCode, 0) << install.err;
  const std::vector<json> events = Events(install);
  ASSERT_EQ(OfKind(events, "plan").size(), 1u);
  EXPECT_EQ(OfKind(events, "plan")[0]["files"], kFiles);
  std::set<std::string> started, done;
  for (const json& e : OfKind(events, "file")) started.insert(e["path"].get<std::string>());
  for (const json& e : OfKind(events, "file_done")) done.insert(e["path"].get<std::string>());
  EXPECT_EQ(OfKind(events, "file").size(), size_t{kFiles});
  EXPECT_EQ(started.size(), size_t{kFiles});
  EXPECT_EQ(done, started);
  EXPECT_LE(OfKind(events, "progress").size(), paced(seconds)) << seconds << " s";
  for (const auto& [path, file] : game) {
    std::string relative = path;
    for (char& c : relative)
      if (c == '\\') c = '/';
    ASSERT_EQ(ReadFileBytes(root / relative), file.content) << relative;
  }

  // Three files damaged, one removed: the full check reads all 3000 and brings back those.
  for (const char* damaged : {"Data/d0/f0.dat", "Data/d7/f1507.dat", "Data/d29/f2999.dat"})
    std::ofstream(root / damaged, std::ios::binary | std::ios::trunc) << "damaged";
  fs::remove(root / "Data/d3/f33.dat");
  const Outcome check = timed("--json --full-check " + root.string(), seconds);
  ASSERT_EQ(check.exitCode, 0) << check.err;
  const std::vector<json> checked = Events(check);
  ASSERT_EQ(OfKind(checked, "plan").size(), 1u);
  EXPECT_EQ(OfKind(checked, "plan")[0]["files"], 4);
  EXPECT_EQ(OfKind(checked, "file").size(), 4u);
  EXPECT_LE(OfKind(checked, "check").size(), paced(seconds)) << seconds << " s";
  for (const char* path :
       {"Data\\d0\\f0.dat", "Data\\d7\\f1507.dat", "Data\\d29\\f2999.dat", "Data\\d3\\f33.dat"}) {
    std::string relative = path;
    for (char& c : relative)
      if (c == '\\') c = '/';
    EXPECT_EQ(ReadFileBytes(root / relative), game.at(path).content) << relative;
  }
}

TEST_F(RivuUpdateJson, AFailureIsTheLastEventWithItsKindAndReason) {
  server_.Publish(kGame);
  Outcome run = Run("--json " + install_.str(), "127.0.0.1:" + std::to_string(FreeLocalPort()));
  EXPECT_EQ(run.exitCode, 1);
  const std::vector<json> events = Events(run);
  ASSERT_GE(events.size(), 2u) << run.out;
  EXPECT_EQ(events.front()["event"], "start");
  const json& last = events.back();
  EXPECT_EQ(last["event"], "finished");
  EXPECT_EQ(last["success"], false);
  EXPECT_EQ(last["kind"], "server_unreachable");
  EXPECT_NE(last["reason"].get<std::string>().find("Не удалось скачать список обновлений"),
            std::string::npos)
      << last.dump();
  EXPECT_TRUE(OfKind(events, "plan").empty());

  // A failure before the pass (the launcher runs) is a finished event too.
  const Outcome busy = RunBesideTheLauncher("--json " + install_.str());
  EXPECT_EQ(busy.exitCode, 1);
  const std::vector<json> refused = Events(busy);
  ASSERT_EQ(refused.size(), 1u) << busy.out;
  EXPECT_EQ(refused[0]["event"], "finished");
  EXPECT_EQ(refused[0]["success"], false);
  EXPECT_EQ(refused[0]["kind"], "busy");
}

// "version" of the finished event is what the installation holds afterwards: after a failed
// pass (or one refused before it starts) the version it had, never 0.
TEST_F(RivuUpdateJson, AFailureReportsTheVersionTheInstallationStillHolds) {
  server_.Publish(kGame);
  ASSERT_EQ(Run(install_.str()).exitCode, 0);
  auto next = kGame;
  next["Data\\a.bin"] = {"the next data", 4, 1};
  server_.Publish(next);
  server_.Tamper("Data\\a.bin", "not an LZMA stream");
  const Outcome failed = Run("--json " + install_.str());
  EXPECT_EQ(failed.exitCode, 1);
  const std::vector<json> events = Events(failed);
  ASSERT_FALSE(events.empty()) << failed.out;
  EXPECT_EQ(events.front()["installed_version"], 3);
  EXPECT_EQ(events.back()["event"], "finished");
  EXPECT_EQ(events.back()["success"], false);
  EXPECT_EQ(events.back()["kind"], "bad_data");
  EXPECT_EQ(events.back()["version"], 3);

  const Outcome busy = RunBesideTheLauncher("--json " + install_.str());
  const std::vector<json> refused = Events(busy);
  ASSERT_EQ(refused.size(), 1u) << busy.out;
  EXPECT_EQ(refused[0]["kind"], "busy");
  EXPECT_EQ(refused[0]["version"], 3);

  // Repaired, it holds the new one.
  server_.Publish(next);
  const std::vector<json> repaired = Events(Run("--json " + install_.str()));
  ASSERT_FALSE(repaired.empty());
  EXPECT_EQ(repaired.back()["success"], true);
  EXPECT_EQ(repaired.back()["version"], 4);
}

// A download that lasts: progress lines between the plan and the end, counting up towards
// the planned bytes.
TEST_F(RivuUpdateJson, ProgressCountsTheReceivedBytesUpToThePlan) {
  PatchServer slow("location /zv/live/Data/ { limit_rate 200k; }\n");
  slow.Publish({{"Data\\big.bin", {RandomBytes(400000, 12345), 1, 1}}});
  Outcome run = Run("--json " + install_.str(), slow.nginx().host());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<json> events = Events(run);
  const std::vector<json> progress = OfKind(events, "progress");
  ASSERT_FALSE(progress.empty()) << run.out;
  const uint64_t planned = OfKind(events, "plan").at(0)["bytes"];
  uint64_t received = 0;
  double total = 0;
  for (const json& p : progress) {
    SCOPED_TRACE(p.dump());
    EXPECT_EQ(p["bytes_to_download"], planned);
    EXPECT_GE(p["bytes_received"].get<uint64_t>(), received);
    EXPECT_GE(p["total_percent"].get<double>(), total);
    received = p["bytes_received"];
    total = p["total_percent"];
  }
  EXPECT_LE(received, planned);
  EXPECT_GT(received, 0u);
  EXPECT_EQ(events.back()["success"], true);
}

// Stopped with SIGINT during a download, the pass ends cleanly and still reports last.
TEST_F(RivuUpdateJson, AnInterruptedPassEndsWithACancelledEvent) {
  PatchServer slow("location /zv/live/Data/ { limit_rate 20k; }\n");
  slow.Publish({{"Data\\big.bin", {RandomBytes(400000, 777), 1, 1}}});

  std::vector<std::string> env = {
      "XDG_CONFIG_HOME=" + home_.str() + "/config", "XDG_STATE_HOME=" + home_.str() + "/state",
      "XDG_RUNTIME_DIR=" + home_.str(), "RIVU_PATCH_HOST=" + slow.nginx().host()};
  std::vector<std::string> args = {RIVU_UPDATE_EXE, "--json", install_.str()};
  std::vector<char*> envp, argv;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t child = -1;
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  ASSERT_EQ(spawned, 0);
  ASSERT_GT(child, 0);

  // Read the events; once the download has begun, interrupt the child (our own, checked above).
  Outcome run;
  FILE* in = ::fdopen(pipeFds[0], "r");
  ASSERT_NE(in, nullptr);
  char line[4096];
  bool interrupted = false;
  while (std::fgets(line, sizeof line, in)) {
    run.out += line;
    if (!interrupted && json::parse(line, nullptr, false).value("event", "") == "file") {
      ASSERT_EQ(::kill(child, SIGINT), 0);
      interrupted = true;
    }
  }
  std::fclose(in);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(interrupted) << run.out;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  const std::vector<json> events = Events(run);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back()["event"], "finished");
  EXPECT_EQ(events.back()["success"], false);
  EXPECT_EQ(events.back()["kind"], "cancelled");
  EXPECT_TRUE(OfKind(events, "file_done").empty());
}

// --check answers 0 (up to date), 10 (update available) or 1 (failure) and changes nothing:
// not the installation, not the settings, not the log.
TEST_F(RivuUpdateJson, CheckAnswersWithoutChangingAnything) {
  server_.Publish(kGame);
  const fs::path game = install_.path() / "Game";
  ASSERT_EQ(Run(game.string()).exitCode, 0);
  // A leftover a killed pass would leave: a real pass cleans it up, a check must not.
  std::ofstream(game / "Data/.a.bin.rivu-tmp-zip") << "left";
  const auto before = Everything(game);

  struct Case {
    const char* what;
    std::map<std::string, PublishedFile> published;
    std::string host;  // "": the server
    int exitCode;
    bool available;
  };
  auto changed = kGame;
  changed["Data\\a.bin"] = {std::string(300000, 'b'), 4, 1};
  const Case cases[] = {
      {"up to date", kGame, "", 0, false},
      {"a file changed on the server", changed, "", 10, true},
      {"the server cannot be reached", changed, "127.0.0.1:" + std::to_string(FreeLocalPort()), 1,
       false},
      {"a damaged manifest", changed, "", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server_.Publish(c.published);
    if (std::string(c.what) == "a damaged manifest")
      WriteFileBytes(server_root() / "update.crc.zip", "not a manifest");
    Outcome plain = Run("--check " + game.string(), c.host);
    EXPECT_EQ(plain.exitCode, c.exitCode) << plain.err;
    Outcome run = Run("--check --json " + game.string(), c.host);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    const std::vector<json> events = Events(run);
    ASSERT_GE(events.size(), 2u) << run.out;
    EXPECT_EQ(events.front()["event"], "start");
    EXPECT_EQ(events.front()["check"], true);
    EXPECT_EQ(events.back()["event"], "finished");
    EXPECT_EQ(events.back()["success"], c.exitCode != 1);
    EXPECT_EQ(events.back()["update_available"], c.available);
    EXPECT_TRUE(OfKind(events, "file").empty());  // nothing is downloaded
    if (c.exitCode == 10) {
      ASSERT_EQ(OfKind(events, "plan").size(), 1u);
      EXPECT_EQ(OfKind(events, "plan")[0]["files"], 1);
      EXPECT_EQ(OfKind(events, "plan")[0]["bytes"], StoredSize("Data\\a.bin", 1));
      EXPECT_EQ(events.back()["version"], 4);
    }
    EXPECT_EQ(Everything(game), before);
  }
  // The update the check announced is what a real pass then does.
  server_.Publish(changed);
  EXPECT_EQ(Run(game.string()).exitCode, 0);
  EXPECT_EQ(Run("--check " + game.string()).exitCode, 0);
}

// A folder not made yet holds nothing: every file is an update, and the check does not make
// the folder or record it.
TEST_F(RivuUpdateJson, CheckOfAMissingFolderAnnouncesEverythingAndMakesNothing) {
  server_.Publish(kGame);
  const fs::path missing = install_.path() / "not/yet";
  Outcome run = Run("--check --json " + missing.string());
  EXPECT_EQ(run.exitCode, 10) << run.err;
  const std::vector<json> events = Events(run);
  ASSERT_EQ(OfKind(events, "plan").size(), 1u) << run.out;
  EXPECT_EQ(OfKind(events, "plan")[0]["files"], kGame.size());
  EXPECT_FALSE(fs::exists(install_.path() / "not"));
  EXPECT_FALSE(fs::exists(home_.path() / "config/rivu/user.reg"));
}

// A check reads only, so it neither waits for nor blocks a real pass: it answers while another
// pass holds the installation's lock and while the launcher runs.
TEST_F(RivuUpdateJson, CheckRunsBesideARunningPassAndTheLauncher) {
  server_.Publish(kGame);
  ASSERT_EQ(Run(install_.str()).exitCode, 0);
  InstallTree tree(install_.str());
  InstallationLock pass(tree);
  EXPECT_EQ(Run(install_.str()).exitCode, 1);  // a real pass is refused beside it
  const Outcome run = RunBesideTheLauncher("--check " + install_.str());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("is up to date (version 3)"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace rivu::test
