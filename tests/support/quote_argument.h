#pragma once
// Command lines for tests that start programs: quotes one argument by the Microsoft C runtime's
// rules, so that the launcher's SplitArguments gives it back unchanged.
#include <string>
#include <string_view>

namespace rivu::test {

std::string QuoteArgument(std::string_view arg);

}  // namespace rivu::test
