/*
 * Records, under one mutex, each folder that Make itself creates, in the order they were created,
 * so RemoveEmpty can later take them away deepest first and only while they are empty. Made
 * answers whether a folder is among those recorded, comparing lexically normalized paths.
 */
#include "made_folders.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/error.h"

namespace rivu::patch {

namespace fs = std::filesystem;

void MadeFolders::Make(const std::string& folder, const std::string& what) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<fs::path> missing;
  std::error_code ec;
  // Walks up from the normalized path collecting each level that does not exist and stops at the
  // first that does; the root check ends the walk where parent_path no longer shortens the path.
  for (fs::path p = fs::path(folder).lexically_normal(); !p.empty() && !fs::exists(p, ec);
       p = p.parent_path()) {
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // create_directory gives false when another thread or process made the folder first; such a
    // folder is not recorded, so RemoveEmpty leaves it.
    const bool created = fs::create_directory(*it, ec);
    if (ec) throw Error("cannot create the folder of \"" + what + "\": " + ec.message());
    if (created) made_.push_back(it->string());
  }
  // Catches an existing path at `folder` that is a file rather than a folder.
  if (!fs::is_directory(folder, ec)) {
    throw Error("cannot create the folder of \"" + what + "\": \"" + folder + "\" is not a folder");
  }
}

void MadeFolders::MakeFolderOf(const std::string& file) {
  Make(fs::path(file).parent_path().string(), file);
}

bool MadeFolders::Made(const std::string& folder) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Recorded paths come from the normalized walk in Make, so the query is normalized the same way
  // before comparing.
  const std::string normal = fs::path(folder).lexically_normal().string();
  return std::find(made_.begin(), made_.end(), normal) != made_.end();
}

void MadeFolders::RemoveEmpty() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::error_code ec;
  // Made in order from the top down: the last made lies deepest.
  for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
    // Errors are ignored: a folder that is not empty or cannot be removed simply stays, and the
    // record is cleared either way.
    if (fs::is_empty(*it, ec)) fs::remove(*it, ec);
  }
  made_.clear();
}

}  // namespace rivu::patch
