/*
 * Removes an installation on request. UninstallList decides what belongs to installDir: the game
 * folder, a menu entry that starts it and that entry's icons, its wine prefix, and the settings
 * and logs only when it is the recorded installation. Uninstall refuses while the launcher holds
 * its lock, shows the list, asks unless --yes is given, and removes each item, reporting the items
 * it could not remove.
 */
#include "uninstall.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>

#include "app/game/wine_prefix.h"
#include "app/game/wine_start.h"
#include "app/state/launcher_settings.h"
#include "app/state/menu_entry.h"
#include "platform/launcher_log.h"
#include "platform/native_path.h"
#include "platform/registry.h"
#include "platform/single_instance.h"
#include "platform/whole_file.h"
#include "terminal_text.h"

namespace rivu {
namespace {

namespace fs = std::filesystem;

bool Exists(const std::string& path) {
  std::error_code ec;
  // With symlink_status, a dangling link counts as present, and the link itself is what gets
  // removed. An error reads as absent.
  return fs::exists(fs::symlink_status(path, ec));
}

// The per-user menu entry starts the game of `installDir` (its "Path=" line names it).
bool EntryStarts(const std::string& entry, const std::string& installDir) {
  // A file over 1 MiB, or one that cannot be read, does not match. The prepended "\n" lets a Path=
  // line on the first line match. The trailing "\n" makes the match exact, so "/g" does not match
  // "Path=/g2", and a last line without a newline does not match.
  const std::optional<std::string> text = ReadWholeFile(entry, 1 << 20);
  return text && ("\n" + *text).find("\nPath=" + installDir + "\n") != std::string::npos;
}

// The recorded installation folder; "" when none or unreadable.
std::string RecordedFolder() {
  try {
    TRegistry store;
    // The key is opened without creating it.
    if (!store.OpenKey(kDefaultSettingsKeyPath, false)) return {};
    return Narrow(Trim(store.ReadString(u"path")));
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

std::vector<Removal> UninstallList(const std::string& installDir, const std::string& home,
                                   const std::string& recorded, std::string& why) {
  const fs::path dir(installDir);
  // A relative path is refused, as are the home folder and any folder above it. With no home
  // known, only the relative-path test applies.
  if (!dir.is_absolute() || (!home.empty() && IsSameFolderOrAbove(dir, fs::path(home)))) {
    why = installDir + " is no installation folder of its own; nothing removed";
    return {};
  }
  // Without the marker file, nothing is listed, not even the folder.
  if (!RegularFileExists(installDir + "/system/zv.bin")) {
    why = installDir + " holds no Tessary II installation (no system/zv.bin); nothing removed";
    return {};
  }
  std::vector<Removal> list{{"the game", installDir}};
  const std::string entry = UserMenuEntryPath(home);
  if (Exists(entry) && EntryStarts(entry, installDir)) {
    list.push_back({"the menu entry", entry});
    std::error_code ec;
    const fs::path hicolor = fs::path(UserDataFolder(home)) / "icons/hicolor";
    // Each theme folder under hicolor is searched for the icon. An error opening or walking the
    // folder ends the loop quietly.
    for (fs::directory_iterator it(hicolor, ec), end; !ec && it != end; it.increment(ec)) {
      const fs::path icon = it->path() / "apps" / (std::string(kMenuIconName) + ".png");
      if (Exists(icon.string())) list.push_back({"an icon", icon.string()});
    }
  }
  // The prefix name is derived from installDir, so only this installation's prefix is listed.
  const std::string prefix = WinePrefixesFolder() + "/" + WinePrefixName(installDir);
  if (Exists(prefix)) list.push_back({"the wine prefix", prefix});
  // This is plain string equality: a recorded folder spelled differently keeps its settings and
  // logs.
  if (recorded == installDir) {
    const std::string settings = DefaultUserRegPath();
    if (Exists(settings)) list.push_back({"the settings", settings});
    if (Exists(settings + ".lock")) list.push_back({"the settings' lock", settings + ".lock"});
    const std::string logs = fs::path(LauncherLogPath()).parent_path().string();
    if (Exists(logs)) list.push_back({"the logs", logs});
  }
  return list;
}

int Uninstall(const std::string& installDir, bool yes) {
  // Held until the end: the launcher cannot start while its files go.
  TSingleInstance launcher("Rivu");
  if (!launcher.Acquired()) {
    std::fprintf(stderr, "rivu-update: the launcher is running; close it first\n");
    return 1;
  }
  const char* home = std::getenv("HOME");
  std::string why;
  const std::vector<Removal> list =
      UninstallList(installDir, home ? home : "", RecordedFolder(), why);
  if (list.empty()) {
    std::fprintf(stderr, "rivu-update: %s\n", TerminalSafe(why).c_str());
    return 1;
  }
  std::fprintf(stderr, "rivu-update: --uninstall removes:\n");
  for (const Removal& r : list)
    std::fprintf(stderr, "  %-20s %s\n", r.what.c_str(), TerminalSafe(r.path).c_str());
  if (!yes) {
    // With no terminal to ask on, nothing is removed and the exit code is 2. Only "y", "Y" or
    // "yes" agree; an empty answer or end of input declines.
    if (!isatty(STDIN_FILENO)) {
      std::fprintf(stderr, "rivu-update: nothing removed; --yes removes them without asking\n");
      return 2;
    }
    std::fprintf(stderr, "Remove them? [y/N] ");
    std::string answer;
    std::getline(std::cin, answer);
    if (answer != "y" && answer != "Y" && answer != "yes") {
      std::fprintf(stderr, "rivu-update: nothing removed\n");
      return 2;
    }
  }
  int exitCode = 0;
  // Every item is tried even after a failure, and any failure makes the exit code 1. The error
  // code version of remove_all does not throw.
  for (const Removal& r : list) {
    std::error_code ec;
    fs::remove_all(r.path, ec);
    if (ec) {
      std::fprintf(stderr, "rivu-update: cannot remove %s: %s\n", TerminalSafe(r.path).c_str(),
                   ec.message().c_str());
      exitCode = 1;
    }
  }
  if (exitCode == 0) std::fprintf(stderr, "rivu-update: removed\n");
  return exitCode;
}

}  // namespace rivu
