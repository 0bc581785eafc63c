#include "update/job/update_thread_param.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

namespace rivu {
namespace {

TEST(UpdateThreadParam, StartsAtRest) {
  TUpdateThreadParam job;
  EXPECT_EQ(job.FilePercent.load(), 0.0f);
  EXPECT_EQ(job.TotalPercent.load(), 0.0f);
  EXPECT_TRUE(job.GetCurrentFile().empty());
  EXPECT_FALSE(job.OnFinished);
  EXPECT_FALSE(job.Cancelled || job.Running);
}

// The UI thread reads the name while the worker replaces it (run under TSan in CI).
TEST(UpdateThreadParam, CurrentFileCanBeReadWhileReplaced) {
  TUpdateThreadParam job;
  std::thread worker([&] {
    for (int i = 0; i < 20000; ++i) job.SetCurrentFile(i % 2 ? u"system\\zv.bin" : u"a.pak");
  });
  for (int i = 0; i < 20000; ++i) {
    WideString name = job.GetCurrentFile();
    EXPECT_TRUE(name.empty() || name == u"system\\zv.bin" || name == u"a.pak");
  }
  worker.join();
}

// Setting Cancelled wakes whoever waits on its token, from any thread; clearing it for the
// next pass gives a token that is not stopped, while a waiter of the old one stays woken.
TEST(UpdateThreadParam, CancelledWakesTheWaitersOfItsToken) {
  TUpdateThreadParam job;
  const std::stop_token first = job.Cancelled.Token();
  EXPECT_FALSE(first.stop_requested());
  std::mutex mutex;
  std::condition_variable_any woken;
  std::thread stopper([&] { job.Cancelled = true; });
  {
    std::unique_lock lock(mutex);
    EXPECT_FALSE(woken.wait(lock, first, [] { return false; }));
  }
  stopper.join();
  EXPECT_TRUE(job.Cancelled);
  EXPECT_TRUE(job.Cancelled.Token().stop_requested());
  job.Cancelled = false;
  EXPECT_FALSE(job.Cancelled);
  EXPECT_FALSE(job.Cancelled.Token().stop_requested());
  EXPECT_TRUE(first.stop_requested());
}

}  // namespace
}  // namespace rivu
