// What a successful pass says it did, in the window's Russian and the terminal's English.
#include "app/state/pass_result.h"

#include <gtest/gtest.h>

namespace rivu {
namespace {

// The cases cover the three Russian plural forms. A last digit of 1 takes the first form, except
// 11 and 111. A last digit of 2 to 4 takes the second, except 12 to 14. Everything else takes the
// third, including 0 and 5 to 20: 21 and 101 give "файл", 22 gives "файла", 111 gives "файлов".
TEST(PassResult, RussianCountsAgreeWithTheirWords) {
  struct Case {
    uint64_t n;
    const char* word;
  } cases[] = {{1, "файл"},    {2, "файла"},   {4, "файла"},    {5, "файлов"},
               {11, "файлов"}, {12, "файлов"}, {14, "файлов"},  {21, "файл"},
               {22, "файла"},  {101, "файл"},  {111, "файлов"}, {0, "файлов"}};
  for (const Case& c : cases)
    EXPECT_STREQ(RussianPlural(c.n, "файл", "файла", "файлов"), c.word) << c.n;
}

// Sizes are shown in binary units with one decimal: 1572864 bytes is 1.5 × 1048576, so "1,5 МБ",
// and 40160000 / 1048576 ≈ 38.3. Below 1024 bytes (900) the count is written whole. With zero
// bytes, as in the copied-from-the-installation case, no size is shown at all.
TEST(PassResult, TheLineBesideTheSuccess) {
  struct Case {
    uint32_t before, after;
    PassWork work;
    bool fullCheck;
    const char* russian;
    const char* english;
  } cases[] = {
      {9,
       9,
       {1, 1572864, 0},
       true,
       "версия 9 · восстановлен 1 файл (1,5 МБ)",
       "1 file repaired (1.5 MiB downloaded)"},
      {9,
       9,
       {3, 900, 0},
       true,
       "версия 9 · восстановлено 3 файла (900 Б)",
       "3 files repaired (900 bytes downloaded)"},
      {8,
       9,
       {1, 2048, 0},
       false,
       "версия 9 · обновлён 1 файл (2,0 КБ)",
       "1 file updated (2.0 KiB downloaded)"},
      {8,
       9,
       {21, 40160000, 0},
       false,
       "версия 9 · обновлён 21 файл (38,3 МБ)",
       "21 files updated (38.3 MiB downloaded)"},
      {0,
       9,
       {25, 40160000, 0},
       true,
       "версия 9 · установлено 25 файлов (38,3 МБ)",
       "25 files installed (38.3 MiB downloaded)"},
      // Copied from the installation: nothing travelled.
      {8, 9, {2, 0, 2}, false, "версия 9 · обновлено 2 файла", "2 files updated"},
      {9, 9, {}, false, "версия 9 · обновлений нет", ""},
      {9, 9, {}, true, "версия 9 · все файлы в порядке", ""},
  };
  for (const Case& c : cases) {
    // The kind of change comes from the two versions alone: equal versions mean repaired, a raise
    // from 0 means installed, and any other raise means updated.
    const PassChange change = ChangeOf(c.before, c.after);
    // Only the Russian line takes the full check flag. With no work it chooses between "no
    // updates" and "all files in order".
    EXPECT_EQ(RussianPassResult(c.after, change, c.work, c.fullCheck), c.russian);
    // The English line has no version and stays empty when no file was touched.
    EXPECT_EQ(EnglishPassResult(change, c.work), c.english);
  }
}

TEST(PassResult, TheRecorderKeepsThePlan) {
  PassWorkRecorder recorder;
  // The plan event carries the pass totals: 1234 bytes and 3 files, plus 1 local file set
  // separately.
  PassEvent plan{PassEvent::kPlan, {}, 1234, 3};
  plan.localFiles = 1;
  recorder.Take(plan);
  // A later file event carrying other numbers (99, 0) must leave the planned totals as they were.
  recorder.Take({PassEvent::kFileStarted, u"a.bin", 99, 0});
  EXPECT_EQ(recorder.Work().files, 3u);
  EXPECT_EQ(recorder.Work().bytes, 1234u);
  EXPECT_EQ(recorder.Work().localFiles, 1u);
  recorder.Clear();
  EXPECT_EQ(recorder.Work().files, 0u);
}

}  // namespace
}  // namespace rivu
