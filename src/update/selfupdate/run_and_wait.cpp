/*
 * Thin wrapper over StartProcess and WaitProcess with kInfinite, so a process that never ends
 * blocks the caller forever.
 */
#include "update/selfupdate/run_and_wait.h"

#include "platform/process.h"

namespace rivu {

bool RunAndWait(std::u16string_view commandLine, std::u16string_view currentDir) {
  std::optional<TProcess> process = StartProcess(commandLine, currentDir);
  if (!process) return false;
  WaitProcess(*process, kInfinite);
  return true;
}

}  // namespace rivu
