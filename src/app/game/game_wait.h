#pragma once
// Waiting for a started process without freezing the window.
//
// Blocking the window's thread for seconds would leave the launcher unpainted and
// unresponsive. So the caller may hand in a pump: the wait then runs in slices of at most
// kGameWaitSliceMs and calls the pump between them, on the caller's thread. The window passes
// one that processes its pending events except user input
// (QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents)): it keeps painting and
// moving, while clicks stay queued until the wait is over, so nothing new (a full check, a
// second start) begins meanwhile. The outcome is the same as with a plain blocking wait.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/process.h"

namespace rivu {

// The longest slice of a wait between two calls of the pump.
inline constexpr uint32_t kGameWaitSliceMs = 50;

// Called between the slices of a wait, on the thread that waits.
using TWaitPump = std::function<void()>;

// Shows a line of the launch's progress (UTF-8) in the status line; an empty text ends it: the
// status line shows again what it showed before.
using TStatusText = std::function<void(const std::string& text)>;

// Waits until `process` ends or `waitMs` passes (kInfinite: no limit), calling `pump` (when
// given) between slices of at most kGameWaitSliceMs.
WaitResult WaitPumping(TProcess& process, uint32_t waitMs, const TWaitPump& pump);

}  // namespace rivu
