/*
 * Checks that GameClientCommandLines turns an installation folder into two command lines, first
 * the main client and then system/zv.exe. Each line must read back through ProgramCandidates as
 * exactly that file with nothing left over. It also checks that GameCommandLine quotes a plain
 * path but leaves a path holding a double quote unquoted.
 */
#include "app/game/game_command_line.h"

#include <gtest/gtest.h>

#include "platform/command_line.h"

namespace rivu {
namespace {

// The command line names exactly the candidate file, whatever blanks its folder holds.
TEST(GameCommandLine, NamesExactlyTheClientFile) {
  // The folders cover no blank, single blanks, a doubled blank and a blank right after a slash.
  for (const char* dir : {"/games/tessary", "/home/ann/My Games/Tessary II", "/a  b/ c"}) {
    std::vector<WideString> lines = GameClientCommandLines(Widen(dir));
    ASSERT_EQ(lines.size(), 2u);
    const std::string expected[] = {std::string(dir) + "/reraduDirozud.exe",
                                    std::string(dir) + "/system/zv.exe"};
    for (size_t i = 0; i < 2; ++i) {
      // A single reading means no split of the line at a blank names another program.
      std::vector<ProgramCandidate> readings = ProgramCandidates(Narrow(lines[i]));
      ASSERT_EQ(readings.size(), 1u) << dir;
      EXPECT_EQ(readings[0].program, expected[i]);
      EXPECT_EQ(readings[0].rest, "");
    }
  }
}

TEST(GameCommandLine, PathWithQuoteIsPassedAsItStands) {
  // A path holding a quote comes back unchanged, not wrapped in quotes.
  EXPECT_EQ(GameCommandLine(u"/g/a\"b/zv.exe"), u"/g/a\"b/zv.exe");
  EXPECT_EQ(GameCommandLine(u"/g/zv.exe"), u"\"/g/zv.exe\"");
}

}  // namespace
}  // namespace rivu
