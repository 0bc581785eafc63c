/*
 * Picks the program that runs Windows clients. FindWineRunner takes the first non-empty trimmed
 * choice among the environment, the settings and the fixed "wine", then Resolve turns it into an
 * executable path. ChooseWineRunner gathers those inputs from the process environment, a separate
 * reader over the settings file, and PATH. The choice is kept even when nothing resolves, so the
 * caller can name it in its error text.
 */
#include "app/game/wine_runner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>

#include "platform/launcher_log.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace rivu {
namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  // stat follows links, and the file must be a regular file the user may execute; a directory with
  // its x bit set does not count.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string ExpandHome(const std::string& path) {
  if (!path.starts_with("~/")) return path;
  const char* home = std::getenv("HOME");
  // Without HOME, "~/bin/wine" becomes "/bin/wine".
  return std::string(home ? home : "") + path.substr(1);
}

std::optional<std::string> Resolve(const std::string& asked,
                                   const std::vector<std::string>& pathFolders) {
  if (asked.find('/') != std::string::npos) {
    std::error_code ec;
    // A relative path such as "bin/wine" is taken from the current directory.
    std::string path = std::filesystem::absolute(ExpandHome(asked), ec).string();
    if (ec) return std::nullopt;
    return IsExecutableFile(path) ? std::optional<std::string>(path) : std::nullopt;
  }
  // The first PATH folder holding an executable of that name wins, as in a shell.
  for (const std::string& dir : pathFolders) {
    std::string path = dir + "/" + asked;
    if (IsExecutableFile(path)) return path;
  }
  return std::nullopt;
}

std::string Trimmed(const std::string& text) {
  return Trim(text);
}

}  // namespace

TWineRunner FindWineRunner(const std::string& fromEnvironment, const std::string& fromSettings,
                           const std::vector<std::string>& pathFolders) {
  TWineRunner runner;
  if (std::string env = Trimmed(fromEnvironment); !env.empty()) {
    runner.choice = WineChoice::kEnvironment;
    runner.asked = env;
  } else if (std::string setting = Trimmed(fromSettings); !setting.empty()) {
    runner.choice = WineChoice::kSettings;
    runner.asked = setting;
  } else {
    runner.choice = WineChoice::kPath;
    runner.asked = "wine";
  }
  // There is no fallback: a chosen runner that does not resolve leaves path empty instead of
  // trying the next source.
  runner.path = Resolve(runner.asked, pathFolders);
  return runner;
}

std::string WineRunnerSetting(TRegistry* settings, std::u16string_view keyPath) {
  if (!settings) return {};
  try {
    // An accessor of its own over the same store, so that the key the caller has open stays.
    TRegistry store(settings->FilePath());
    if (!store.OpenKey(keyPath, false)) return {};
    return Narrow(store.ReadString(kWineRunnerSetting));
  } catch (const std::exception& e) {
    ReportDiagnostic(std::string("the settings value \"wine\" is ignored: ") + e.what());
    return {};
  }
}

TWineRunner ChooseWineRunner(TRegistry* settings, std::u16string_view keyPath) {
  // An unset variable is treated like an empty one.
  const char* env = std::getenv(kWineRunnerVariable);
  return FindWineRunner(env ? env : "", WineRunnerSetting(settings, keyPath), PathFolders());
}

}  // namespace rivu
