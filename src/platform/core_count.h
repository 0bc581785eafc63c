#pragma once
// How many threads a pool of work uses by default.

namespace rivu {

// One per core the system reports, at least one.
unsigned CoreCount();

}  // namespace rivu
