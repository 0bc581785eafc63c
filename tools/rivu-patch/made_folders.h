#pragma once
// The folders a build creates on its way, so that a build that fails can take them away again
// and leave the server tree as it found it.
#include <mutex>
#include <string>
#include <vector>

namespace rivu::patch {

class MadeFolders {
 public:
  // Creates `folder` and the folders above it that are missing, remembering each one made.
  // Safe to call from several threads. Throws rivu::Error naming `what` the folder is for.
  void Make(const std::string& folder, const std::string& what);

  // The folder that holds `file`, made as above.
  void MakeFolderOf(const std::string& file);

  // True when `folder` was made by this build.
  bool Made(const std::string& folder) const;

  // Removes every folder made, deepest first, as far as each is empty.
  void RemoveEmpty();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> made_;
};

}  // namespace rivu::patch
