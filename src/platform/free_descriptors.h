#pragma once
// How many more descriptors this process may open: a pass that keeps many files open at once
// (staged files waiting for their turn) sizes itself by it rather than fail with "too many open
// files" on a system with a low limit. The limits themselves are left as they are, so that the
// programs the launcher starts (the game) inherit the ones the launcher was given.
#include <cstddef>

namespace rivu {

// The soft limit on open descriptors less those open now; 0 when none is left.
size_t FreeDescriptors();

}  // namespace rivu
