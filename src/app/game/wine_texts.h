#pragma once
// What the player reads when the Windows client is run through wine (UTF-8).
#include <string>

#include "app/game/wine_runner.h"

namespace rivu {

// The status line while a new prefix is prepared.
inline constexpr char kPreparingWineText[] = "Подготовка Wine…";

// No runner: the client is a Windows program and wine is needed. A runner the player chose
// (RIVU_WINE, the settings value "wine") that names no program is named in the text.
std::string WineMissingText(const TWineRunner& runner);

// The runner could not be started at all.
std::string WineNotStartedText(const std::string& runnerPath, const std::string& logPath);

// `wineboot -u` ended with `exitCode`, or (exitCode < 0) did not end within `waitMinutes`.
std::string WinePrepareFailedText(int exitCode, int waitMinutes, const std::string& logPath);

// The runner ended with `exitCode` within the wait after starting the client.
std::string WineRunFailedText(int exitCode, const std::string& logPath);

}  // namespace rivu
