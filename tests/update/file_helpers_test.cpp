#include "update/base/file_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/temp_dir.h"

namespace rivu {
namespace {

namespace fs = std::filesystem;

TEST(EnsurePathDirectories, CreatesEveryMissingLevelButNeverTheLastComponent) {
  test::TempDir tmp;
  WideString root = Widen(tmp.str());
  struct Case {
    std::u16string relative;  // appended to the temporary root with "\"
    bool result;
    std::vector<std::string> exist;
    std::vector<std::string> absent;
  } cases[] = {
      {u"\\a\\b\\file.bin", true, {"a/b"}, {"a/b/file.bin"}},
      {u"\\c\\d\\", true, {"c/d"}, {}},
      {u"\\e\\f", true, {"e"}, {"e/f"}},  // no trailing separator: only the parent
      {u"/g/h/file.bin", true, {"g/h"}, {"g/h/file.bin"}},
      {u"\\i/j\\k/file", true, {"i/j/k"}, {}},
      {u"\\Игра\\система\\zv.bin", true, {"Игра/система"}, {}},
      {u"\\a\\b\\other.bin", true, {"a/b"}, {}},  // everything exists already
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EnsurePathDirectories(root + c.relative), c.result) << Narrow(c.relative);
    for (const auto& e : c.exist) EXPECT_TRUE(fs::is_directory(tmp.path() / e)) << e;
    for (const auto& a : c.absent) EXPECT_FALSE(fs::exists(tmp.path() / a)) << a;
  }
}

TEST(EnsurePathDirectories, TrimsBlanksAroundEachLevel) {
  test::TempDir tmp;
  fs::path old = fs::current_path();
  fs::current_path(tmp.path());
  // Each level is trimmed before it is created, so the folder lands at the trimmed place; the
  // final test looks at the directory part as given, which does not exist with its blanks.
  EXPECT_FALSE(EnsurePathDirectories(u"  " + Widen(tmp.str()) + u"\\sub\\f.bin"));
  fs::current_path(old);
  EXPECT_TRUE(fs::is_directory(tmp.path() / "sub"));
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 1);
}

TEST(EnsurePathDirectories, RootsDrivesAndSharesAreNeverCreated) {
  // A file directly in the POSIX root: the root exists.
  EXPECT_TRUE(EnsurePathDirectories(u"/zv.bin"));
  // A bare name: its folder is the root "\".
  EXPECT_TRUE(EnsurePathDirectories(u"zv.bin"));
  // Drive letters and network shares do not exist here: nothing is created, the result is false.
  test::TempDir tmp;
  fs::path old = fs::current_path();
  fs::current_path(tmp.path());
  EXPECT_FALSE(EnsurePathDirectories(u"C:\\Games\\Tessary\\zv.bin"));
  EXPECT_FALSE(EnsurePathDirectories(u"\\\\server\\share\\dir\\zv.bin"));
  fs::current_path(old);
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

TEST(EnsurePathDirectories, ReportsFalseWhenALevelCannotBeCreated) {
  test::TempDir tmp;
  tmp.Write("blocker", "a file where a folder should be");
  EXPECT_FALSE(EnsurePathDirectories(Widen(tmp.str()) + u"\\blocker\\sub\\f.bin"));
}

}  // namespace
}  // namespace rivu

namespace rivu {
namespace {

TEST(ModeForProgram, ProgramsBecomeRunnableOtherFilesStayAsTheyAre) {
  struct Case {
    const char* name;
    std::string content;
    bool executable;
  } cases[] = {
      {"elf",
       std::string("\x7F"
                   "ELF\x02\x01",
                   6),
       true},
      {"script", "#!/bin/sh\necho hi\n", true},
      {"windows.exe", "MZ\x90\x00", true},
      {"data.pak", "PK\x03\x04 not a program", false},
      {"empty", "", false},
      {"short", "#", false},
  };
  for (const auto& c : cases) {
    const size_t n = std::min<size_t>(c.content.size(), 4);
    EXPECT_EQ(ModeForProgram(c.content.data(), n, 0644), c.executable ? 0755u : 0644u) << c.name;
    EXPECT_EQ(ModeForProgram(c.content.data(), n, 0600), c.executable ? 0700u : 0600u) << c.name;
  }
}

}  // namespace
}  // namespace rivu
