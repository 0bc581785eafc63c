#pragma once
// The launcher's log: the reasons of failed passes, which the window never shows, and what the
// programs noticed on the way that a player may need (a settings file set aside, a setting
// ignored, a step of the installation that failed), appended with a time stamp to
// ${XDG_STATE_HOME:-$HOME/.local/state}/rivu/launcher.log.
#include <string>
#include <string_view>

namespace rivu {

std::string LauncherLogPath();
// Appends "YYYY-MM-DD HH:MM:SS message" as one line; creates the folder when needed. A log
// that cannot be written is skipped silently: logging never fails a pass.
void AppendToLauncherLog(std::string_view message);
// A diagnostic for the player: "rivu: message" on standard error, and the message in the log.
void ReportDiagnostic(std::string_view message);

}  // namespace rivu
