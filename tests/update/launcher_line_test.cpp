// What a pass does with the manifest's line for the launcher: a table of the decision, and the
// placing of the lines with real files (the running program's own file is compared, never a
// file relative to the current directory).
#include "update/selfupdate/launcher_line.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "manifest/fingerprint.h"
#include "support/fingerprint_of_bytes.h"
#include "support/temp_dir.h"

namespace rivu {
namespace {

namespace fs = std::filesystem;
using test::FingerprintOfBytes;
using test::TempDir;

// A hand-over (kSelfUpdate) happens only when the launcher runs from the installation, differs and
// is kAllowed. When it runs elsewhere and is kAllowed, the line is treated as a game file whether
// or not it differs. Every kNever or kCompareNothing row leaves it alone.
TEST(LauncherLine, DecisionTable) {
  using P = SelfUpdatePolicy;
  using A = LauncherLineAction;
  struct Case {
    bool runsFromInstallation;
    bool differs;
    P policy;
    A action;
  } cases[] = {
      {true, true, P::kAllowed, A::kSelfUpdate},
      {true, false, P::kAllowed, A::kLeaveAlone},
      {true, true, P::kNever, A::kLeaveAlone},
      {true, false, P::kNever, A::kLeaveAlone},
      {true, true, P::kCompareNothing, A::kLeaveAlone},
      {true, false, P::kCompareNothing, A::kLeaveAlone},
      {false, true, P::kAllowed, A::kAsGameFile},
      {false, false, P::kAllowed, A::kAsGameFile},
      {false, true, P::kNever, A::kLeaveAlone},
      {false, false, P::kNever, A::kLeaveAlone},
      {false, true, P::kCompareNothing, A::kLeaveAlone},
      {false, false, P::kCompareNothing, A::kLeaveAlone},
  };
  for (const Case& c : cases) {
    // The bools and the policy's integer are streamed so that a failing row can be identified.
    EXPECT_EQ(DecideLauncherLine(c.runsFromInstallation, c.differs, c.policy), c.action)
        << c.runsFromInstallation << c.differs << static_cast<int>(c.policy);
  }
}

class PlaceLauncherLinesTest : public ::testing::Test {
 protected:
  // By default the launcher runs from inside the installation, and the installed copy holds
  // "launcher build 2".
  void SetUp() override {
    request_.installDir = Widen(dir_.str() + "/inst");
    request_.launcherProgram = request_.installDir + u"/TessaryII.exe";
    dir_.Write("inst/TessaryII.exe", "launcher build 2");
  }
  // The manifest starts with one launcher line and empty Entries, which PlaceLauncherLines may
  // fill.
  Tmetafile Manifest(const std::string& fingerprint, const std::u16string& path) {
    Tmetafile m;
    tfile_descriptor line;
    line.Path = path;
    line.Fingerprint = fingerprint;
    m.LauncherLines.push_back(line);
    return m;
  }
  TempDir dir_;
  UpdateRequest request_;
};

TEST_F(PlaceLauncherLinesTest, TheRunningProgramItselfIsCompared) {
  // The current directory holds another launcher: it is never looked at.
  dir_.Write("cwd/TessaryII.exe", "launcher build 1");
  const fs::path before = fs::current_path();
  fs::current_path(dir_.path() / "cwd");
  Tmetafile same = Manifest(FingerprintOfBytes("launcher build 2"), u"TessaryII.exe");
  Tmetafile other = Manifest(FingerprintOfBytes("launcher build 3"), u"TessaryII.exe");
  // A matching fingerprint yields no key and no entry. A differing one yields the path as the key
  // (a hand-over) and also adds it to Entries.
  const auto sameKey = PlaceLauncherLines(same, request_);
  // The copy in the current directory ("build 1") differs from both manifests, so if it were
  // compared, `same` would also yield a key.
  const auto otherKey = PlaceLauncherLines(other, request_);
  fs::current_path(before);
  EXPECT_FALSE(sameKey);
  EXPECT_TRUE(same.Entries.empty());
  ASSERT_TRUE(otherKey);
  EXPECT_EQ(*otherKey, u"TessaryII.exe");
  EXPECT_EQ(other.Entries.count(u"TessaryII.exe"), 1u);
}

TEST_F(PlaceLauncherLinesTest, ALauncherRunningElsewhereUpdatesTheInstallationsCopyOnly) {
  // Running from Downloads selects kAsGameFile: there is no key, but the line becomes an entry.
  request_.launcherProgram = Widen(dir_.str() + "/Downloads/TessaryII.exe");
  Tmetafile m = Manifest(FingerprintOfBytes("launcher build 3"), u"TessaryII.exe");
  EXPECT_FALSE(PlaceLauncherLines(m, request_));     // never a hand-over
  EXPECT_EQ(m.Entries.count(u"TessaryII.exe"), 1u);  // synchronised like a game file
  // Letter case counts: a folder that differs only in case is another folder.
  request_.launcherProgram = Widen(dir_.str() + "/INST/TessaryII.exe");
  Tmetafile n = Manifest(FingerprintOfBytes("launcher build 3"), u"TessaryII.exe");
  EXPECT_FALSE(PlaceLauncherLines(n, request_));
}

TEST_F(PlaceLauncherLinesTest, NoLauncherRunningOrAPolicyThatForbidsIt) {
  for (SelfUpdatePolicy policy : {SelfUpdatePolicy::kNever, SelfUpdatePolicy::kCompareNothing}) {
    request_.selfUpdate = policy;
    Tmetafile m = Manifest(FingerprintOfBytes("launcher build 3"), u"TessaryII.exe");
    // The other tests get a hand-over with request_'s default policy; these two policies place
    // nothing at all.
    EXPECT_FALSE(PlaceLauncherLines(m, request_));
    EXPECT_TRUE(m.Entries.empty());
  }
}

TEST_F(PlaceLauncherLinesTest, TheLaterOfTwoLinesForOnePathDecides) {
  Tmetafile m = Manifest(FingerprintOfBytes("launcher build 3"), u"TessaryII.exe");
  tfile_descriptor same = m.LauncherLines[0];
  same.Fingerprint = FingerprintOfBytes("launcher build 2");
  m.LauncherLines.push_back(same);
  // The later line matches the installed "build 2", so the launcher is left alone. If the earlier
  // "build 3" line decided, it would yield a key.
  EXPECT_FALSE(PlaceLauncherLines(m, request_));
  EXPECT_TRUE(m.Entries.empty());
}

}  // namespace
}  // namespace rivu
