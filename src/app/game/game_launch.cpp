#include "app/game/game_launch.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "app/game/game_command_line.h"
#include "platform/process.h"

namespace rivu {

bool StartAndWait(std::u16string_view commandLine, std::u16string_view currentDir, uint32_t waitMs,
                  const TWaitPump& pump) {
  std::string error;
  std::optional<TProcess> process = StartProcess(commandLine, currentDir, &error);
  if (!process) {
    std::fprintf(stderr, "rivu: the game client did not start: %s\n", error.c_str());
    return false;
  }
  if (!pump) {
    WaitProcess(*process, waitMs);
    return true;
  }
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    uint32_t slice = static_cast<uint32_t>(std::min<long long>(left, kGameWaitSliceMs));
    if (WaitProcess(*process, slice) != WaitResult::kTimedOut) break;
    pump();
  }
  return true;
}

bool startclient(std::u16string_view commandLine, std::u16string_view currentDir,
                 const TWaitPump& pump) {
  return StartAndWait(commandLine, currentDir, kGameStartWaitMs, pump);
}

bool StartGameClient(std::u16string_view installDir, const TWaitPump& pump) {
  for (const WideString& line : GameClientCommandLines(installDir)) {
    if (startclient(line, installDir, pump)) return true;
  }
  return false;
}

}  // namespace rivu
