#pragma once
// Starting the game client when the player presses play.
//
// The client is started detached (its own session, see platform/process.h), so it outlives
// the launcher, which closes right after a successful start. Before returning, the start waits
// until the client ends or ten seconds pass, whichever comes first; the outcome of the wait
// does not matter, a client that ends at once still counts as started.
//
// The wait and the window: blocking the window's thread for up to ten seconds would leave the
// launcher frozen, unpainted and unresponsive. So the caller may hand in a pump: the wait then
// runs in slices of at most kGameWaitSliceMs and calls the pump between them, on the caller's
// thread. The window passes one that processes its pending events except user input
// (QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents)): it keeps painting and
// moving, while clicks stay queued until the wait is over, so nothing new (a full check, a
// second start) begins during the launch. The outcome is the same as with a plain blocking
// wait: the start returns after the client ended or after ten seconds.
#include <cstdint>
#include <functional>

#include "platform/text.h"

namespace rivu {

// Shown in a message box when neither executable could be started.
inline constexpr char kGameStartErrorText[] =
    "Произошла ошибка при запуске игры, пожалуйста произведите полную проверку";

// How long a start waits for the started client to end.
inline constexpr uint32_t kGameStartWaitMs = 10000;
// The longest slice of that wait between two calls of the pump.
inline constexpr uint32_t kGameWaitSliceMs = 50;

// Called between the slices of the wait, on the thread that started the client.
using TWaitPump = std::function<void()>;

// Starts `commandLine` (Windows command-line rules) with `currentDir` as its working folder,
// then waits up to `waitMs` for it to end, calling `pump` between slices when one is given.
// True when the process was created; false (the reason on stderr) when it could not be.
bool StartAndWait(std::u16string_view commandLine, std::u16string_view currentDir, uint32_t waitMs,
                  const TWaitPump& pump = {});

// StartAndWait with the ten-second wait.
bool startclient(std::u16string_view commandLine, std::u16string_view currentDir,
                 const TWaitPump& pump = {});

// Starts the game client of `installDir`: `installDir` + "/reraduDirozud.exe", and when that
// cannot be started `installDir` + "/system/zv.exe", both with `installDir` as their working
// folder. True when one of them started; only the first that starts is run.
bool StartGameClient(std::u16string_view installDir, const TWaitPump& pump = {});

}  // namespace rivu
