#include "app/game/wine_texts.h"

namespace rivu {
namespace {

constexpr char kInstallHint[] =
    "Установите Wine (Debian, Ubuntu):\n"
    "\n"
    "sudo apt install wine\n"
    "\n"
    "и запустите лаунчер снова.";

std::string SeeLog(const std::string& logPath) {
  return "\nПодробности записаны в журнал:\n" + logPath;
}

}  // namespace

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

std::string WineNotStartedText(const std::string& runnerPath, const std::string& logPath) {
  return "Не удалось запустить Wine (" + runnerPath + ")." + SeeLog(logPath);
}

std::string WinePrepareFailedText(int exitCode, int waitMinutes, const std::string& logPath) {
  if (exitCode < 0)
    return "Подготовка Wine для игры не закончилась за " + std::to_string(waitMinutes) + " мин." +
           SeeLog(logPath);
  return "Не удалось подготовить Wine для игры: wineboot завершился с кодом " +
         std::to_string(exitCode) + "." + SeeLog(logPath);
}

std::string WineRunFailedText(int exitCode, const std::string& logPath) {
  return "Wine не смог запустить игру: код завершения " + std::to_string(exitCode) + "." +
         SeeLog(logPath);
}

}  // namespace rivu
