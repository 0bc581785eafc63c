// The file name on a progress display: however fast the pass names new files, the name shown
// changes at most ten times a second, and the last name reported is shown soon after.
#include "app/state/paced_file_name.h"

#include <gtest/gtest.h>

#include <string>

namespace rivu {
namespace {

using namespace std::chrono_literals;
using Clock = PacedFileName::Clock;

WideString Name(int i) {
  const std::string text = "Data\\f" + std::to_string(i) + ".dat";
  return WideString(text.begin(), text.end());
}

TEST(PacedFileNameTest, ChangesAtMostTenTimesASecondWhateverTheRateOfFiles) {
  struct Case {
    const char* name;
    Clock::duration perFile;  // how often the pass names a new file
    Clock::duration tick;     // how often the display asks
  } cases[] = {
      {"a file every millisecond, asked every 50 ms (the window)", 1ms, 50ms},
      {"a file every millisecond, asked at every file", 1ms, 1ms},
      {"a file every 30 ms, asked every 10 ms", 30ms, 10ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PacedFileName paced;
    const Clock::time_point start{};
    const Clock::duration length = 2s;
    int changes = 0;
    WideString shown;
    Clock::duration lastChange{};
    for (Clock::duration t{}; t <= length; t += c.tick) {
      const WideString& now = paced.Show(Name(static_cast<int>(t / c.perFile)), start + t);
      if (now != shown) {
        if (changes > 0) {
          EXPECT_GE(t - lastChange, PacedFileName::kInterval);
        }
        ++changes;
        shown = now;
        lastChange = t;
      }
    }
    EXPECT_LE(changes, 2 * 10 + 1);
    EXPECT_GE(changes, 2 * 10 / 2);  // it does follow the files
  }
}

TEST(PacedFileNameTest, TheFirstNameAndTheLastAreShown) {
  PacedFileName paced;
  const Clock::time_point t0{};
  EXPECT_EQ(paced.Show(Name(1), t0), Name(1));  // at once
  EXPECT_EQ(paced.Show(Name(2), t0 + 10ms), Name(1));
  EXPECT_EQ(paced.Show(Name(3), t0 + 20ms), Name(1));
  // The pass ended on file 3: it shows once the interval has passed.
  EXPECT_EQ(paced.Show(Name(3), t0 + 100ms), Name(3));
  paced.Reset();  // a new pass names its first file at once
  EXPECT_EQ(paced.Show(Name(4), t0 + 110ms), Name(4));
}

}  // namespace
}  // namespace rivu
