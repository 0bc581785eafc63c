#pragma once
// Starts a command line and waits for it to end.
#include "platform/text.h"

namespace rivu {

// Starts `commandLine` (Windows command-line rules: the first token names the program) with
// `currentDir` as its working directory, without a console, and waits without limit until it
// ends. True when the process was started; its exit code is not looked at.
bool RunAndWait(std::u16string_view commandLine, std::u16string_view currentDir);

}  // namespace rivu
