/*
 * Scans the listed game files once for the launcher, matched by file name alone in any folder with
 * ASCII case ignored, and for the marker, matched by exact relative path, then returns one warning
 * for each that is missing.
 */
#include "game_folder_check.h"

#include "platform/text.h"

namespace rivu::patch {

namespace {

// The launcher's manifest lines are those whose file name is this, ASCII case ignored.
constexpr char16_t kLauncherName[] = u"TessaryII.exe";
// Compared with the whole manifest path, case and separator included, so "System\zv.bin" or a copy
// in another folder does not count.
constexpr char16_t kMarker[] = u"system\\zv.bin";

}  // namespace

std::vector<std::string> GameFolderWarnings(const std::vector<GameFile>& files,
                                            const std::string& gameDir) {
  bool launcher = false, marker = false;
  for (const GameFile& file : files) {
    launcher = launcher || UpperAscii(ExtractFileName(file.path)) == UpperAscii(kLauncherName);
    marker = marker || file.path == kMarker;
  }
  std::vector<std::string> warnings;
  if (!launcher) {
    warnings.push_back("the game folder \"" + gameDir +
                       "\" holds no \"TessaryII.exe\": the launcher updates itself from that "
                       "file's manifest line, so players keep the launcher they have");
  }
  if (!marker) {
    warnings.push_back("the game folder \"" + gameDir +
                       "\" holds no \"system/zv.bin\": the launcher recognises an installed "
                       "game by that file, so a player who chooses the installed folder again "
                       "gets a new folder below it");
  }
  return warnings;
}

}  // namespace rivu::patch
