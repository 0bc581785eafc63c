/*
 * Chooses the folder the install page proposes. ProposedInstallFolder checks on disk whether the
 * marker file lies below the launcher's folder, passes that fact to ProposesLaunchersFolder, and
 * otherwise falls back to DefaultInstallFolder under the home folder. Paths are compared after
 * Normal, so "/a/./b/" and "/a/b" count as the same folder.
 */
#include "app/folder_proposal.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/native_path.h"

namespace rivu {
namespace {

namespace fs = std::filesystem;

// The path without "." and ".." steps and without a trailing separator ("/" stays "/").
fs::path Normal(std::string_view path) {
  fs::path p = fs::path(path).lexically_normal();
  // For "/a/b/", lexically_normal leaves an empty filename, and parent_path turns it into "/a/b".
  // "/" has no relative path, so it stays "/".
  if (p.has_relative_path() && !p.has_filename()) p = p.parent_path();
  return p;
}

}  // namespace

bool ProposesLaunchersFolder(std::string_view folder, std::string_view home, bool holdsGame) {
  if (!holdsGame || folder.empty()) return false;
  const fs::path f = Normal(folder);
  // A relative folder is never proposed. An empty home skips the home test, so any absolute folder
  // that holds the game is proposed.
  return f.is_absolute() && (home.empty() || !IsSameFolderOrAbove(f, Normal(home)));
}

std::string DefaultInstallFolder(std::string_view home) {
  return (Normal(home) / "Games" / "TessaryII").string();
}

std::string ProposedInstallFolder(const std::string& launcherPath, const std::string& home) {
  const fs::path launcher(launcherPath);
  const fs::path folder = launcher.parent_path();
  std::error_code ec;
  // The error code absorbs failures, so a folder that cannot be read counts as not holding the
  // game.
  const bool holdsGame = fs::is_regular_file(folder / "system" / "zv.bin", ec);
  if (ProposesLaunchersFolder(folder.string(), home, holdsGame))
    return Normal(folder.string()).string();
  return DefaultInstallFolder(home);
}

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* user = getpwuid(getuid()); user && user->pw_dir) return user->pw_dir;
  return {};
}

}  // namespace rivu
