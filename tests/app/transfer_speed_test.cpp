#include "app/state/transfer_speed.h"

#include <gtest/gtest.h>

namespace rivu {
namespace {

using namespace std::chrono_literals;

TEST(TransferTextTest, SpeedAndTimeLeftAsTheWindowWritesThem) {
  struct Case {
    double bytesPerSecond;
    uint64_t remaining;
    const char* text;
  } cases[] = {
      // 300 MiB at 12.4 MiB/s is 24.2 s: under a minute, so seconds, rounded up.
      {12.4 * 1024 * 1024, 300ull << 20, "12,4 МБ/с, осталось 25 с"},
      {12.4 * 1024 * 1024, 1488ull << 20, "12,4 МБ/с, осталось 2 мин"},
      {500, 0, "500 Б/с"},
      {1536, 1536 * 45, "1,5 КБ/с, осталось 45 с"},
      {1024 * 1024, 3ull * 3600 << 20, "1,0 МБ/с, осталось 3 ч"},
      {1024 * 1024, (3ull * 3600 + 61) << 20, "1,0 МБ/с, осталось 3 ч 2 мин"},
      {2.5 * 1024 * 1024 * 1024, 1, "2,5 ГБ/с, осталось 1 с"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TransferText(c.bytesPerSecond, c.remaining), c.text);
  }
}

TEST(TransferSpeedTest, MeasuresOverTheRecentPastAndSaysWhenTheServerKeepsSilent) {
  TransferSpeed speed;
  const auto t0 = TransferSpeed::Clock::time_point{} + 100s;
  speed.Sample(0, t0);
  EXPECT_EQ(TransferStatus(speed, 10 << 20, 0), "0,0 из 10,0 МБ") << "not measured yet";
  speed.Sample(1 << 20, t0 + 500ms);
  EXPECT_FALSE(speed.BytesPerSecond()) << "half a second is too little to tell";
  speed.Sample(2 << 20, t0 + 1s);
  ASSERT_TRUE(speed.BytesPerSecond());
  EXPECT_DOUBLE_EQ(*speed.BytesPerSecond(), 2 << 20);
  EXPECT_EQ(TransferStatus(speed, 10 << 20, 2 << 20), "2,0 из 10,0 МБ · 2,0 МБ/с, осталось 4 с");

  // Old samples leave the window: the speed follows the link as it slows down.
  for (int s = 2; s <= 12; ++s) speed.Sample((2 << 20) + (s - 1) * 1024, t0 + s * 1s);
  ASSERT_TRUE(speed.BytesPerSecond());
  EXPECT_NEAR(*speed.BytesPerSecond(), 1024, 1);

  // Nothing arrives for five seconds: the transfer is waiting for the server.
  const uint64_t stuck = (2 << 20) + 11 * 1024;
  for (int s = 13; s <= 17; ++s) speed.Sample(stuck, t0 + s * 1s);
  EXPECT_EQ(TransferStatus(speed, 10 << 20, stuck),
            std::string("2,0 из 10,0 МБ · ") + kWaitingForServerText);
  // Everything received, only decoding left: no transfer to describe.
  EXPECT_EQ(TransferStatus(speed, stuck, stuck), "");
  // Nothing planned (an up-to-date installation): nothing to say.
  EXPECT_EQ(TransferStatus(speed, 0, stuck), "");

  // A new pass starts its counter from zero: the measure starts afresh.
  speed.Sample(0, t0 + 18s);
  EXPECT_FALSE(speed.BytesPerSecond());
  EXPECT_EQ(TransferStatus(speed, 10 << 20, 0), "0,0 из 10,0 МБ");
}

TEST(TransferTextTest, HowMuchOfHowMuchInTheUnitOfTheWhole) {
  struct Case {
    uint64_t received, planned;
    const char* text;
  } cases[] = {
      {12582912, 40160000, "12,0 из 38,3 МБ"},
      {500, 900, "500 из 900 Б"},
      {0, 1536, "0,0 из 1,5 КБ"},
      {1ull << 30, 3ull << 30, "1,0 из 3,0 ГБ"},
      {1023, 1024, "1,0 из 1,0 КБ"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReceivedOfText(c.received, c.planned), c.text);
}

}  // namespace
}  // namespace rivu
