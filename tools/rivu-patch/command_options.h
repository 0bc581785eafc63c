#pragma once
// The options of a rivu-patch command, read with getopt_long: "--name VALUE", "--name=VALUE",
// options and other arguments in any order, "--" before arguments that begin with "-".
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

namespace rivu::patch {

struct OptionSpec {
  const char* name;          // the long name, without "--"
  char letter;               // the one-letter name, 0 for none
  bool takesValue;           // a value must follow
  const char* missingValue;  // what to say when it does not ("--deltas needs a number ...")
};

// Called for each option given, in order, with its long name and its value ("" for an option
// without one); returns what is wrong with it, "" when nothing is.
using TakeOption = std::function<std::string(const std::string& name, const std::string& value)>;

// Reads `args`, the arguments after the command's name. The arguments that are no options go
// to `positional`, in order. Returns the first problem: "unknown option ARG", an option's
// missing value, a value given to an option that takes none, or what `take` said; "" when all
// is well.
std::string ReadOptions(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs,
                        const TakeOption& take, std::vector<std::string>& positional);

// A whole number from 0 to `max` written in plain decimal digits (at most 10 of them).
bool ParseNumber(const std::string& text, unsigned long long max, unsigned long long& value);

// The value `text` of the option `name` as a whole number from `min` to `max` (as ParseNumber
// reads it), stored in `value`. Returns "" or, leaving `value` as it was, "--NAME needs WHAT
// from MIN to MAX" ("--threads needs a number from 1 to 256").
template <typename Number>
std::string TakeNumber(const std::string& name, const std::string& text, unsigned long long min,
                       unsigned long long max, Number& value, const char* what = "a number") {
  static_assert(std::is_unsigned_v<Number>);
  unsigned long long number = 0;
  if (!ParseNumber(text, max, number) || number < min) {
    return "--" + name + " needs " + what + " from " + std::to_string(min) + " to " +
           std::to_string(max);
  }
  value = static_cast<Number>(number);
  return {};
}

}  // namespace rivu::patch
