// The launcher run as a player runs it, its news pane loading a page from a real nginx: the
// embedded browser's diagnostics stay off standard error unless they are asked for.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/nginx_server.h"
#include "support/qt_test_support.h"
#include "support/temp_dir.h"

namespace rivu::test {
namespace {

namespace fs = std::filesystem;

#ifdef RIVU_HAS_NEWS_PANE

constexpr char kConsoleMark[] = "rivu-console-mark";

class BrowserDiagnosticsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The page writes to its console and then asks for one more file: once nginx has seen that
    // request, the console message has been sent.
    news_.Put("index.html", std::string("<html><body><p>rivu</p><script>console.error('") +
                                kConsoleMark +
                                "'); const i = new Image(); i.src = '/after.png';"
                                " document.body.appendChild(i);</script></body></html>");
  }

  bool PageAskedForItsLastFile() const {
    for (const auto& r : news_.Requests())
      if (r.uri == "/after.png") return true;
    return false;
  }

  // Runs TessaryII.exe in a process group of its own, with `name`=`value` in its environment
  // (no such variable when `name` is empty), until the news page has asked for its last file
  // and standard error holds `awaited` (when not empty); ends the group and returns what the
  // launcher wrote to standard error.
  std::string StandardErrorOfALauncherRun(const std::string& name, const std::string& value,
                                          const std::string& awaited) {
    const fs::path home = home_.path() / ("run-" + std::to_string(++runs_));
    for (const char* sub : {"config", "state", "data", "run"}) fs::create_directories(home / sub);
    fs::permissions(home / "run", fs::perms::owner_all);
    const fs::path errors = home / "stderr.txt";
    news_.ClearRequests();
    const pid_t pid = fork();
    if (pid == 0) {
      setpgid(0, 0);
      setenv("HOME", home.c_str(), 1);
      setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
      setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
      setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
      setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
      setenv("RIVU_PATCH_HOST", "127.0.0.1:9", 1);
      setenv("RIVU_NEWS_HOST", news_.host().c_str(), 1);
      // The launcher makes its own browser settings, as it does for a player.
      unsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
      unsetenv("RIVU_DEBUG");
      unsetenv("QT_LOGGING_RULES");
      if (!name.empty()) setenv(name.c_str(), value.c_str(), 1);
      const int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || dup2(fd, STDERR_FILENO) < 0) _exit(126);
      execl(RIVU_LAUNCHER, RIVU_LAUNCHER, static_cast<char*>(nullptr));
      _exit(127);
    }
    EXPECT_GT(pid, 0);
    if (pid <= 0) return {};
    setpgid(pid, pid);
    EXPECT_TRUE(WaitUntil([&] { return PageAskedForItsLastFile(); }))
        << "the news page was never loaded";
    if (!awaited.empty()) {
      const bool said =
          WaitUntil([&] { return ReadFileBytes(errors).find(awaited) != std::string::npos; });
      EXPECT_TRUE(said) << ReadFileBytes(errors);
    }
    kill(-pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    return ReadFileBytes(errors);
  }

  TempDir home_;
  NginxServer news_;
  int runs_ = 0;
};

TEST_F(BrowserDiagnosticsTest, StayOffStandardErrorUnlessAskedFor) {
  struct Case {
    const char* what;
    std::string name;
    std::string value;
    std::string awaited;  // "": standard error stays empty
  };
  const Case cases[] = {
      {"a player's start", "", "", ""},
      {"RIVU_DEBUG=0 asks for nothing", "RIVU_DEBUG", "0", ""},
      {"RIVU_DEBUG=1: the browser's start-up report and the page's console", "RIVU_DEBUG", "1",
       kConsoleMark},
      {"the user's own logging rules", "QT_LOGGING_RULES", "js=true", kConsoleMark},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string errors = StandardErrorOfALauncherRun(c.name, c.value, c.awaited);
    if (c.awaited.empty()) {
      EXPECT_EQ(errors, "");
    } else if (c.name == "RIVU_DEBUG") {
      EXPECT_NE(errors.find("qt.webenginecontext"), std::string::npos) << errors;
    }
  }
}

#endif

}  // namespace
}  // namespace rivu::test
