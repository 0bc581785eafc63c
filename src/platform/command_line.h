#pragma once
// Windows command-line rules, for starting programs the way the launcher's command lines
// expect (narrow UTF-8 text; every delimiter is ASCII).
#include <string>
#include <string_view>
#include <vector>

namespace rivu {

// One way of reading which program a command line names: `program` as written (not yet a
// native path) and the text that follows it, from which the arguments come.
struct ProgramCandidate {
  std::string program;
  std::string rest;
};

// The readings of a command line, in the order Windows tries them:
// - a line starting with a double quote names the program between that quote and the next
//   one (the whole rest when there is no closing quote); the arguments follow the closing
//   quote;
// - an unquoted line is tried at each blank from the left: for "C:\Program Files\a b.exe -x"
//   first "C:\Program", then "C:\Program Files\a", "C:\Program Files\a b.exe" and finally the
//   whole line; the first that names an existing file wins.
// Leading blanks are skipped; an empty or blank line has no reading.
std::vector<ProgramCandidate> ProgramCandidates(std::string_view commandLine);

// Splits the argument text into arguments by the Microsoft C runtime's rules: blanks and
// tabs separate arguments outside double quotes; 2n backslashes before a quote give n
// backslashes and the quote opens or closes quoting; 2n+1 backslashes before a quote give n
// backslashes and a literal quote; backslashes elsewhere are literal; "" inside quotes gives a
// literal quote; "" alone gives an empty argument.
std::vector<std::string> SplitArguments(std::string_view text);

}  // namespace rivu
