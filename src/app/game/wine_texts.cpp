/*
 * Builds the Russian texts the player reads when the Windows client cannot be run through wine.
 * Every failure text here ends with the same pointer to the log, and the technical side is kept
 * apart in WineFailureDetails for the message's details.
 */
#include "app/game/wine_texts.h"

namespace rivu {
namespace {

constexpr char kInstallHint[] =
    "Установите Wine (Debian, Ubuntu):\n"
    "\n"
    "sudo apt install wine\n"
    "\n"
    "и запустите лаунчер снова.";

constexpr char kSeeLog[] = "\nПодробности записаны в журнал.";

}  // namespace

// The opening line is always there. The switch adds a line naming what the player asked for only
// when the runner came from RIVU_WINE or the "wine" setting, and the install hint closes every
// variant.
std::string WineMissingText(const TWineRunner& runner) {
  std::string text = "Для запуска игры нужен Wine: клиент Tessary II — программа для Windows.\n";
  switch (runner.choice) {
    case WineChoice::kEnvironment:
      text += "Программа, указанная в RIVU_WINE, не найдена: " + runner.asked + "\n";
      break;
    case WineChoice::kSettings:
      text += "Программа, указанная в настройке «wine», не найдена: " + runner.asked + "\n";
      break;
    case WineChoice::kPath:
      text += "Wine не найден.\n";
      break;
  }
  return text + kInstallHint;
}

std::string WineNotStartedText() {
  return std::string("Не удалось запустить Wine.") + kSeeLog;
}

// waitMinutes is printed as a whole number, e.g. 5 gives "… не закончилась за 5 мин." followed by
// the log line; without timedOut the minutes are not used.
std::string WinePrepareFailedText(bool timedOut, int waitMinutes) {
  if (timedOut)
    return "Подготовка Wine для игры не закончилась за " + std::to_string(waitMinutes) + " мин." +
           kSeeLog;
  return std::string("Не удалось подготовить Wine для игры.") + kSeeLog;
}

std::string WineRunFailedText() {
  return std::string("Wine не смог запустить игру.") + kSeeLog;
}

// The detail comes first, then the log's path on a line of its own after "Журнал: ".
std::string WineFailureDetails(const std::string& detail, const std::string& logPath) {
  return detail + "\nЖурнал: " + logPath;
}

}  // namespace rivu
