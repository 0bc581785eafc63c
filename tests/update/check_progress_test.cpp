// The comparison's progress on a clock the test moves by hand: the bytes and bars by block,
// the file name and the events paced to ten a second, a file kept on show while it is read.
#include "update/plan/check_progress.h"

#include <gtest/gtest.h>

#include <vector>

namespace rivu {
namespace {

using namespace std::chrono_literals;

class CheckProgressTest : public ::testing::Test {
 protected:
  CheckProgressTest() {
    job_.OnEvent = [this](const PassEvent& e) {
      if (e.kind == PassEvent::kCheck) events_.push_back({e.bytes, e.bytesToCheck});
    };
  }

  std::function<CheckProgress::Clock::time_point()> Clock() {
    return [this] { return now_; };
  }

  struct Event {
    uint64_t checked, total;
    bool operator==(const Event&) const = default;
  };
  TUpdateThreadParam job_;
  CheckProgress::Clock::time_point now_{1h};
  std::vector<Event> events_;
};

TEST_F(CheckProgressTest, BytesAndBarsMoveWithinAFileAndTheEndCountsEverything) {
  {
    CheckProgress check(job_, 1000, Clock());
    EXPECT_TRUE(job_.Comparing);
    EXPECT_EQ(job_.BytesToCheck, 1000u);
    {
      CheckProgress::File big(check, u"Data\\big.pak", 800);
      EXPECT_EQ(job_.GetCurrentFile(), u"Data\\big.pak");
      big.Add(200);
      EXPECT_EQ(job_.BytesChecked, 200u);
      EXPECT_FLOAT_EQ(job_.TotalPercent, 20.0f);
      EXPECT_FLOAT_EQ(job_.FilePercent, 25.0f);
      big.Add(900);  // the file grew meanwhile: only its size counts
      EXPECT_EQ(job_.BytesChecked, 800u);
      EXPECT_FLOAT_EQ(job_.FilePercent, 100.0f);
    }
    {
      CheckProgress::File shrunk(check, u"a.bin", 200);
      shrunk.Add(50);
    }  // ended early: the rest counts as compared
    EXPECT_EQ(job_.BytesChecked, 1000u);
    EXPECT_FLOAT_EQ(job_.TotalPercent, 100.0f);
  }
  EXPECT_FALSE(job_.Comparing);
  // No time passed: only the first and the last event.
  EXPECT_EQ(events_, (std::vector<Event>{{0, 1000}, {1000, 1000}}));
}

TEST_F(CheckProgressTest, TheNameChangesAtMostTenTimesASecondAndStaysWhileItsFileIsRead) {
  CheckProgress check(job_, 10000, Clock());
  auto big = std::make_unique<CheckProgress::File>(check, u"big.pak", 5000);
  ASSERT_EQ(job_.GetCurrentFile(), u"big.pak");
  now_ += 1s;
  // Another worker's small files while the big one is still read: the big one stays named.
  for (int i = 0; i < 3; ++i) CheckProgress::File small(check, u"small.txt", 10);
  EXPECT_EQ(job_.GetCurrentFile(), u"big.pak");
  big.reset();
  // Its end frees the name, and the next file shown after it takes it at once (a second went by).
  { CheckProgress::File next(check, u"next.txt", 10); }
  EXPECT_EQ(job_.GetCurrentFile(), u"next.txt");
  // Less than a tenth of a second later another file is not named ...
  now_ += 50ms;
  auto late = std::make_unique<CheckProgress::File>(check, u"late.bin", 1000);
  EXPECT_EQ(job_.GetCurrentFile(), u"next.txt");
  // ... until one of its blocks comes after the interval.
  late->Add(100);
  EXPECT_EQ(job_.GetCurrentFile(), u"next.txt");
  now_ += 50ms;
  late->Add(100);
  EXPECT_EQ(job_.GetCurrentFile(), u"late.bin");
  EXPECT_FLOAT_EQ(job_.FilePercent, 20.0f);
}

TEST_F(CheckProgressTest, EventsComeAtMostTenTimesASecondWithGrowingBytes) {
  {
    CheckProgress check(job_, 100000, Clock());
    CheckProgress::File file(check, u"big.pak", 100000);
    for (int i = 0; i < 100; ++i) {
      now_ += 20ms;
      file.Add(1000);
    }
  }
  // Two seconds of blocks every 20 ms: the first event and one per 100 ms, the last of them
  // telling all bytes (so the end adds none).
  ASSERT_EQ(events_.size(), 21u);
  EXPECT_EQ(events_.front(), (Event{0, 100000}));
  EXPECT_EQ(events_.back(), (Event{100000, 100000}));
  for (size_t i = 1; i < events_.size(); ++i) EXPECT_GT(events_[i].checked, events_[i - 1].checked);
}

TEST_F(CheckProgressTest, NothingToReadTellsNothing) {
  { CheckProgress check(job_, 0, Clock()); }
  EXPECT_TRUE(events_.empty());
  EXPECT_EQ(job_.TotalPercent, 0.0f);
}

}  // namespace
}  // namespace rivu
