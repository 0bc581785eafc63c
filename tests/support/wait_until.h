#pragma once
// Waiting in a test for something another thread or process brings about.
#include <functional>

namespace rivu::test {

// Waits (at most a minute) until `done` holds, asking every 5 ms; false when it never did.
bool WaitUntil(const std::function<bool()>& done);

}  // namespace rivu::test
