// The launcher answers --help and --version as its first argument, and only there.
#include "app/launcher_help.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/build_info.h"

namespace rivu {
namespace {

// Each case gives an argument list and the prefix its answer must start with; the cases expect the
// last part of argv[0] as the program name, and "tessary2-launcher" when argv[0] is empty.
TEST(LauncherHelp, AnswersHelpAndVersionAsTheFirstArgumentOnly) {
  struct Case {
    std::vector<const char*> argv;
    const char* startsWith;  // nullptr: the launcher starts as usual
  } cases[] = {
      {{"/usr/bin/tessary2-launcher", "--help"}, "Usage: tessary2-launcher [no_it | no_me]\n"},
      {{"./TessaryII.exe", "-h"}, "Usage: TessaryII.exe [no_it | no_me]\n"},
      {{"/usr/bin/tessary2-launcher", "--version"}, "tessary2-launcher (Rivu) "},
      {{"TessaryII.exe", "--version", "no_it"}, "TessaryII.exe (Rivu) "},
      {{"", "--version"}, "tessary2-launcher (Rivu) "},
      {{"TessaryII.exe"}, nullptr},
      {{"TessaryII.exe", "no_it", "--help"}, nullptr},
      {{"TessaryII.exe", "no_me"}, nullptr},
      {{"TessaryII.exe", "--helpme"}, nullptr},
      {{"TessaryII.exe", "-V"}, nullptr},
  };
  for (const Case& c : cases) {
    // argc comes from the vector's size, so {"TessaryII.exe"} passes argc 1 with no option to look
    // at.
    const auto text = InformationRequest(static_cast<int>(c.argv.size()), c.argv.data());
    const std::string what = c.argv.size() > 1 ? c.argv[1] : "(none)";
    // A null prefix means the launcher starts as usual, so InformationRequest must return no text.
    if (!c.startsWith) {
      EXPECT_FALSE(text.has_value()) << what;
      continue;
    }
    ASSERT_TRUE(text.has_value()) << what;
    // rfind from position 0 can only match at 0, so this yields 0 exactly when the text begins
    // with startsWith.
    EXPECT_EQ(text->rfind(c.startsWith, 0), 0u) << *text;
  }
}

TEST(LauncherHelp, VersionNamesTheProjectVersionAndTheRevision) {
  const char* argv[] = {"tessary2-launcher", "--version"};
  const auto text = InformationRequest(2, argv);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, "tessary2-launcher (Rivu) " + std::string(ProjectVersion()) + " (git " +
                       std::string(SourceRevision()) + ")\n");
  // Non-empty values keep the exact comparison above from passing with blank version fields.
  EXPECT_FALSE(ProjectVersion().empty());
  EXPECT_FALSE(SourceRevision().empty());
}

TEST(LauncherHelp, HelpCoversTheArgumentsEnvironmentFilesAndExitStatus) {
  const std::string help = LauncherHelp("tessary2-launcher");
  // Each part is only searched for, so the help may order and word everything around them freely.
  for (const char* part : {"no_it", "no_me", "--help", "--version", "\nOptions:\n",
                           "\nEnvironment:\n", "RIVU_PATCH_HOST", "RIVU_NEWS_HOST", "RIVU_DEBUG",
                           "\nFiles:\n", "user.reg", "launcher.log", "\nExit status:\n"}) {
    EXPECT_NE(help.find(part), std::string::npos) << part;
  }
}

}  // namespace
}  // namespace rivu
