#pragma once
// The command lines the play button starts: the game client's executables below the
// installation folder, in the order they are tried.
#include <vector>

#include "platform/text.h"

namespace rivu {

// The executables, each appended to the installation folder, in the order they are tried.
inline constexpr char16_t kGameClientMain[] = u"/reraduDirozud.exe";
inline constexpr char16_t kGameClientFallback[] = u"/system/zv.exe";

// The command line that starts exactly the file `programPath`. The path is put in double
// quotes, so that a folder with blanks ("/home/ann/My Games/TessaryII") names the game and not
// an unrelated program at the first blank ("/home/ann/My"), which the rule for unquoted
// command lines would try first. A path holding a double quote cannot be quoted; it is passed
// as it stands.
WideString GameCommandLine(std::u16string_view programPath);

// The command lines of the game client for `installDir`, in the order they are tried.
std::vector<WideString> GameClientCommandLines(std::u16string_view installDir);

}  // namespace rivu
