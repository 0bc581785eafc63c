#pragma once
// Waiting for a started process without freezing the window.
//
// Blocking the window's thread for seconds would leave the launcher unpainted and
// unresponsive. So the caller may hand in a pump: the wait then runs in slices of at most
// kGameWaitSliceMs and calls the pump between them, on the caller's thread. The window passes
// one that processes its pending events while an application-wide filter holds the player's
// input (start_input_hold.h): it keeps painting and moving, while clicks and keys do not reach
// it, so nothing new (a full check, a second start) begins meanwhile. The outcome is the same
// as with a plain blocking wait.
//
// A wait the player may cut short also gets a stop question, asked after each pump: once it
// answers true the wait ends as stopped, and the process is the caller's to end.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/process.h"

namespace rivu {

// The longest slice of a wait between two calls of the pump.
inline constexpr uint32_t kGameWaitSliceMs = 50;

// Called between the slices of a wait, on the thread that waits.
using TWaitPump = std::function<void()>;

// Asked between the slices of a wait, after the pump: true when the player asked to stop.
using TStopAsked = std::function<bool()>;

// How a wait ended: the process ended, the time passed, the wait failed, or the player stopped it.
enum class WaitEnd { kEnded, kTimedOut, kFailed, kStopped };

// Shows a line of the launch's progress (UTF-8) in the status line; an empty text ends it: the
// status line shows again what it showed before.
using TStatusText = std::function<void(const std::string& text)>;

// Waits until `process` ends or `waitMs` passes (kInfinite: no limit), calling `pump` (when
// given) between slices of at most kGameWaitSliceMs, then `stop` (when given): its true ends
// the wait as kStopped, the process left running.
WaitEnd WaitPumping(TProcess& process, uint32_t waitMs, const TWaitPump& pump,
                    const TStopAsked& stop = {});

}  // namespace rivu
