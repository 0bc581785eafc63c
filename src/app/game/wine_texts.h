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
std::string WineNotStartedText();

// `wineboot -u` ended with an exit status other than 0, or (`timedOut`) did not end within
// `waitMinutes`.
std::string WinePrepareFailedText(bool timedOut, int waitMinutes);

// The runner ended with an exit status other than 0 within the wait after starting the client.
std::string WineRunFailedText();

// The technical side of such a failure, for the message's details: `detail` (the runner, its
// exit status) and where the log lies.
std::string WineFailureDetails(const std::string& detail, const std::string& logPath);

}  // namespace rivu
