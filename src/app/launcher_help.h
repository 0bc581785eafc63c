#pragma once
// The launcher's answers to --help and --version. The launcher reads only its first argument;
// these two are answered before anything else starts (no display, settings or lock needed),
// so that a package test, help2man and a player on a terminal can ask any installed copy.
#include <optional>
#include <string>
#include <string_view>

namespace rivu {

// The --help text for the launcher started as `program` (the file name it was started by,
// e.g. "tessary2-launcher" or "TessaryII.exe"). Its manual page is made from it (help2man).
std::string LauncherHelp(std::string_view program);

// The text to print and exit with 0 when the first argument is "-h", "--help" or "--version";
// nothing otherwise (the launcher then starts as usual). `argv[0]` names the program.
std::optional<std::string> InformationRequest(int argc, const char* const* argv);

}  // namespace rivu
