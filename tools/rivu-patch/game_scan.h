#pragma once
// The files of a game folder as the manifest will list them.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/text.h"

namespace rivu::patch {

struct GameFile {
  WideString path;         // relative, "\" between levels: the manifest's Path
  std::string nativePath;  // where the file is read from
  uint64_t size = 0;
};

// Every regular file below `gameDir` (symbolic links to files are followed, links to folders
// are not), in manifest key order. Throws rivu::Error for a name that a manifest cannot carry
// ("\", "|", a line break, text that is not UTF-8, a blank path) or a file of 4 GiB or more,
// and for a folder that cannot be read.
std::vector<GameFile> ScanGameDir(const std::string& gameDir);

}  // namespace rivu::patch
