#pragma once
// The settings value that selects the variant news page.
#include "platform/text.h"

namespace rivu {

class TRegistry;

// Opens the settings key SettingsKeyPath on `settings` (creating it when missing) and returns
// its string value "zuzare". Empty when there is no accessor, the key cannot be opened or the
// value is absent. A "zuzare" of another type (an integer, say) throws Error: the settings are
// damaged, and the window's creation fails with its installation error rather than guessing.
WideString ReadZuzare(TRegistry* settings);

}  // namespace rivu
