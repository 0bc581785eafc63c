// Closing the window while a pass downloads sets the stop request and waits for the worker, so
// nothing of the pass outlives the window.
#include <gtest/gtest.h>

#include <QLabel>
#include <QRegularExpression>
#include <QTest>

#include "app/app_texts.h"
#include "app/failure_text.h"
#include "widgets/image_button.h"
#include "window_fixture.h"

namespace rivu::test {
namespace {

class CloseDuringPassTest : public WindowTest {
 protected:
  // big.bin trickles out slowly, so the pass is still downloading when the window closes.
  CloseDuringPassTest() : WindowTest(kSlowBigBin) {}
};

TEST_F(CloseDuringPassTest, ClosingStopsThePassAndWaitsForIt) {
  server_.Publish({{"big.bin", BigBin()}});
  TRivu& w = MakeWindowInGameFolder();
  ASSERT_TRUE(WaitUntil([&] { return w.job->FilePercent.load() > 0; }));
  Click(w.ImageButton1);
  // The close returned only after the worker had ended.
  EXPECT_FALSE(w.job->Running);
  EXPECT_TRUE(w.job->Cancelled);
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(w.StatusText(), QString::fromUtf16(kUpdateFailedText));
  EXPECT_EQ(StoredVersion(), -1);
}

// A slow download shows how much of how much has arrived, its speed and the time left under
// the bars; the line goes once the pass has ended, making room for the outcome (here the
// pause).
TEST_F(CloseDuringPassTest, TheSpeedLineShowsSpeedAndTimeLeftWhileDownloading) {
  server_.Publish({{"big.bin", BigBin()}});
  TRivu& w = MakeWindowInGameFolder();
  ASSERT_TRUE(WaitUntil([&] { return w.speed1->text().contains(QStringLiteral("осталось")); }))
      << w.speed1->text().toStdString();
  const QString text = w.speed1->text();
  EXPECT_TRUE(text.contains(QRegularExpression(
      QStringLiteral("^\\d+,\\d из 8,0 МБ · \\d+(,\\d)? КБ/с, осталось \\d+ (с|мин)"))))
      << text.toStdString();
  EXPECT_EQ(w.speed1->geometry().top(), w.reason1->geometry().top());
  QTest::keyClick(&w, Qt::Key_Escape);
  EXPECT_FALSE(w.job->Running);
  EXPECT_FALSE(w.speed1->isVisible());
  EXPECT_TRUE(w.continue1->isVisible());
}

TEST_F(CloseDuringPassTest, EscPausesThePassAndTheWindowStays) {
  server_.Publish({{"big.bin", BigBin()}});
  TRivu& w = MakeWindowInGameFolder();
  ASSERT_TRUE(WaitUntil([&] { return w.job->FilePercent.load() > 0; }));
  QTest::keyClick(&w, Qt::Key_Escape);
  EXPECT_FALSE(w.job->Running);
  EXPECT_TRUE(w.job->Cancelled);
  EXPECT_TRUE(w.isVisible());
  // A pause, not a failure: no red text, and the offer to continue.
  EXPECT_EQ(w.StatusText(), QString::fromUtf16(kUpdatePausedText));
  EXPECT_FALSE(w.reason1->isVisible());
  EXPECT_TRUE(w.continue1->isVisible());
  EXPECT_EQ(StoredVersion(), -1);
}

TEST_F(CloseDuringPassTest, DestroyingTheWindowDuringAPassWaitsForIt) {
  server_.Publish({{"big.bin", BigBin()}});
  TRivu& w = MakeWindowInGameFolder();
  ASSERT_TRUE(WaitUntil([&] { return w.job->FilePercent.load() > 0; }));
  DestroyWindow();  // as after the exit button: the loop ends and the window goes
  EXPECT_NE(LogText().find("big.bin"), std::string::npos) << LogText();
}

}  // namespace
}  // namespace rivu::test
