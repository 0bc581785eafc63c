/*
 * Decides where the delta history lives and moves it out of the server tree. Paths are made
 * absolute with the links of their existing part resolved before they are compared component by
 * component, so a relative or linked path that overlaps SERVER_ROOT or GAME_DIR is still caught.
 * The move is a rename where possible and a copy through a temporary folder across file systems.
 */
#include "history_folder.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "delta_publisher.h"
#include "platform/error.h"
#include "platform/whole_file.h"

namespace rivu::patch {

namespace fs = std::filesystem;

namespace {

// The absolute form of `path` with the links of its existing part resolved and no trailing
// separator.
fs::path Resolved(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
  if (ec) throw Error("cannot resolve \"" + path + "\": " + ec.message());
  // Drops the empty last component a trailing separator leaves, so "/srv/tessary/" becomes
  // "/srv/tessary" with filename "tessary"; the root itself stays as it is.
  if (!p.has_filename() && p.has_parent_path() && p != p.root_path()) p = p.parent_path();
  return p;
}

// True when `inner` is `outer` or lies below it.
bool Within(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  // Whole components are compared, not string prefixes: /srv/tessary/x lies within /srv/tessary,
  // but /srv/tessary2 does not.
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing separator
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

}  // namespace

std::string HistoryFolder(const std::string& chosen, const std::string& serverRoot,
                          const std::string& gameDir) {
  const fs::path root = Resolved(serverRoot);
  fs::path history;
  if (chosen.empty()) {
    // A root of "/" has no parent folder to put the default history beside.
    if (root == root.root_path() || root.filename().empty()) {
      throw Error("the server root \"" + serverRoot +
                  "\" has no folder beside it for the delta history: give --history DIR");
    }
    history = root.parent_path() / (root.filename().string() + kHistoryFolder);
  } else {
    history = Resolved(chosen);
  }
  const fs::path game = Resolved(gameDir);
  for (const auto& [other, name] : {std::pair{root, "SERVER_ROOT"}, std::pair{game, "GAME_DIR"}}) {
    // Checked in both directions, so the history neither sits below the folder nor contains it.
    if (Within(history, other) || Within(other, history)) {
      throw Error("the delta history \"" + history.string() + "\" must lie outside " + name +
                  " \"" + other.string() + "\" and not hold it; give --history DIR elsewhere");
    }
  }
  return history.string();
}

std::string OldHistoryFolder(const std::string& serverRoot) {
  return (fs::path(serverRoot) / kHistoryFolder).string();
}

void CheckForTwoHistories(const std::string& serverRoot, const std::string& historyDir) {
  std::error_code ec;
  const std::string old = OldHistoryFolder(serverRoot);
  // Both calls share ec and exists returns false on error, so a folder that cannot be checked
  // counts as absent and raises nothing here.
  if (fs::exists(old, ec) && fs::exists(historyDir, ec)) {
    throw Error("a delta history is both at \"" + old + "\" and at \"" + historyDir +
                "\"; remove the one that is not current");
  }
}

void MoveHistoryFromOldPlace(const std::string& serverRoot, const std::string& historyDir) {
  const std::string old = OldHistoryFolder(serverRoot);
  std::error_code ec;
  if (!fs::is_directory(old, ec)) return;
  fs::create_directories(fs::path(historyDir).parent_path(), ec);
  if (ec) throw Error("cannot create the folder of \"" + historyDir + "\": " + ec.message());
  fs::rename(old, historyDir, ec);
  // Any other rename failure falls through to the error below; a successful rename leaves ec
  // clear.
  if (ec == std::errc::cross_device_link) {
    // Another file system: copied whole under a temporary name first, so that an interrupted
    // move leaves the history where it was.
    const std::string temporary = TemporaryNameBeside(historyDir, "move");
    fs::remove_all(temporary, ec);
    fs::copy(old, temporary, fs::copy_options::recursive, ec);
    // The rename runs only after a clean copy, and the old folder is removed only once the copy is
    // in place; a failure to remove it is reported as well.
    if (!ec) fs::rename(temporary, historyDir, ec);
    if (ec) {
      std::error_code ignored;
      fs::remove_all(temporary, ignored);
    } else {
      fs::remove_all(old, ec);
    }
  }
  if (ec) {
    throw Error("cannot move the delta history from \"" + old + "\" to \"" + historyDir +
                "\": " + ec.message());
  }
}

}  // namespace rivu::patch
