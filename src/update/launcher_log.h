#pragma once
// The launcher's log: the reasons of failed passes, which the window never shows, are appended
// with a time stamp to ${XDG_STATE_HOME:-$HOME/.local/state}/rivu/launcher.log.
#include <string>
#include <string_view>

namespace rivu {

std::string LauncherLogPath();
// Appends "YYYY-MM-DD HH:MM:SS message" as one line; creates the folder when needed. A log
// that cannot be written is skipped silently: logging never fails a pass.
void AppendToLauncherLog(std::string_view message);

}  // namespace rivu
