#pragma once
// Text from outside (file names from a server's manifest, reasons that quote them) made safe
// to print on a terminal: control characters (C0, DEL and C1) become "?", so that an escape
// sequence in a name can neither move the cursor nor print a fake message.
#include <string>
#include <string_view>

namespace rivu {

std::string TerminalSafe(std::string_view text);

}  // namespace rivu
