#pragma once
// What a game folder must hold for the launcher to work with what is published from it: the
// launcher itself ("TessaryII.exe", the file whose manifest line lets it replace itself) and
// the marker "system\zv.bin", by which the launcher tells a folder that already holds the game
// from an empty one. Neither is needed to publish; a build only warns.
#include <string>
#include <vector>

#include "game_scan.h"

namespace rivu::patch {

// One line per thing missing from `files` (the scanned game folder `gameDir`), each saying what
// follows from it; none when both are there.
std::vector<std::string> GameFolderWarnings(const std::vector<GameFile>& files,
                                            const std::string& gameDir);

}  // namespace rivu::patch
