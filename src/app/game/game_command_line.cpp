/*
 * Builds the quoted command lines of both client executables, main one first, each made by
 * appending the executable's suffix to the installation folder.
 */
#include "app/game/game_command_line.h"

namespace rivu {

WideString GameCommandLine(std::u16string_view programPath) {
  if (programPath.find(u'"') != std::u16string_view::npos) return WideString(programPath);
  WideString line = u"\"";
  line += programPath;
  line += u'"';
  return line;
}

std::vector<WideString> GameClientCommandLines(std::u16string_view installDir) {
  std::vector<WideString> lines;
  for (const char16_t* client : {kGameClientMain, kGameClientFallback}) {
    WideString path(installDir);
    path += client;
    lines.push_back(GameCommandLine(path));
  }
  return lines;
}

}  // namespace rivu
