// The pass's plan and its total bar: what travels, how the plan follows what happens to it,
// and that the bar ends at 100 % without ever passing it.
#include "update/job/pass_progress.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace rivu {
namespace {

// One step of a pass and the plan and bars it leaves.
struct Step {
  std::function<void()> act;
  uint64_t planned;  // job.BytesToDownload afterwards
  float total;       // job.TotalPercent afterwards
  float file = -1;   // job.FilePercent afterwards; -1: not looked at
};

struct Case {
  const char* name;
  uint64_t plan;
  std::function<std::vector<Step>(PassProgress&, std::vector<std::unique_ptr<PassProgress::File>>&)>
      steps;
};

TEST(PassProgress, ThePlanFollowsWhatTravelsAndTheBarEndsAtOneHundred) {
  using Files = std::vector<std::unique_ptr<PassProgress::File>>;
  const auto open = [](PassProgress& pass, Files& files, uint64_t expected, uint64_t planned) {
    files.push_back(std::make_unique<PassProgress::File>(pass, u"Data\\a.pak", expected, planned));
    return files.back().get();
  };
  const Case cases[] = {
      {"a whole file", 1000,
       [&](PassProgress& p, Files& f) -> std::vector<Step> {
         auto* a = open(p, f, 1000, 1000);
         return {{[=] { a->Add(500); }, 1000, 50, 50}, {[=] { a->Add(500); }, 1000, 100, 100}};
       }},
      {"the rest of a kept partial download", 600,
       [&](PassProgress& p, Files& f) -> std::vector<Step> {
         auto* a = open(p, f, 1000, 600);
         return {{[=] { a->Kept(400); }, 600, 0, 40},
                 {[=] { a->Add(300); }, 600, 50, 70},
                 {[=] { a->Add(300); }, 600, 100, 100}};
       }},
      {"kept bytes the plan did not expect", 1000,
       [&](PassProgress& p, Files& f) -> std::vector<Step> {
         auto* a = open(p, f, 1000, 1000);
         return {{[=] { a->Kept(400); }, 600, 0, 40}, {[=] { a->Add(600); }, 600, 100, 100}};
       }},
      {"a delta whose result fails, then its full file", 100,
       [&](PassProgress& p, Files& f) -> std::vector<Step> {
         auto* delta = open(p, f, 100, 100);
         return {{[=] { delta->Add(100); }, 100, 100, 100},
                 // The delta travelled; the full file joins the plan, and the bar goes back to
                 // the share the delta has of the grown plan.
                 {[&] { open(p, f, 1000, 0)->Kept(0); }, 1100, 100.0f / 1100 * 100, 0},
                 {[&] { f.back()->Add(1000); }, 1100, 100, 100}};
       }},
      {"a delta cut half-way, then its full file", 100,
       [&](PassProgress& p, Files& f) -> std::vector<Step> {
         auto* delta = open(p, f, 100, 100);
         return {{[=] { delta->Add(40); }, 100, 40, 40},
                 {[=] { delta->GiveUp(); }, 40, 100, 40},
                 {[&] { open(p, f, 1000, 0)->Kept(0); }, 1040, 40.0f / 1040 * 100, 0},
                 {[&] { f.back()->Add(1000); }, 1040, 100, 100}};
       }},
      {"bytes dropped and sent again", 600,
       [&](PassProgress& p, Files& f) -> std::vector<Step> {
         auto* a = open(p, f, 1000, 600);
         // 600 planned after 400 kept; the server sends the whole file instead of the rest.
         return {{[=] { a->Kept(400); }, 600, 0, 40},
                 {[=] { a->Add(-400); }, 1000, 0, 0},
                 {[=] { a->Add(1000); }, 1000, 100, 100}};
       }},
      {"a body longer than the manifest says", 1000,
       [&](PassProgress& p, Files& f) -> std::vector<Step> {
         auto* a = open(p, f, 1000, 1000);
         return {{[=] { a->Add(1500); }, 1500, 100, 100}};
       }},
      {"two files, one given up", 2000,
       [&](PassProgress& p, Files& f) -> std::vector<Step> {
         auto* a = open(p, f, 1000, 1000);
         auto* b = open(p, f, 1000, 1000);
         return {{[=] { a->Add(300); }, 2000, 15},
                 {[=] { a->GiveUp(); }, 1300, 300.0f / 1300 * 100},
                 {[=] { b->Add(1000); }, 1300, 100}};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TUpdateThreadParam job;
    PassProgress pass(job, c.plan);
    EXPECT_EQ(job.BytesToDownload.load(), c.plan);
    EXPECT_EQ(job.TotalPercent.load(), 0.0f);
    Files files;
    int n = 0;
    for (const Step& step : c.steps(pass, files)) {
      SCOPED_TRACE("step " + std::to_string(++n));
      step.act();
      EXPECT_EQ(job.BytesToDownload.load(), step.planned);
      EXPECT_FLOAT_EQ(job.TotalPercent.load(), step.total);
      EXPECT_LE(job.TotalPercent.load(), 100.0f);
      if (step.file >= 0) {
        EXPECT_FLOAT_EQ(job.FilePercent.load(), step.file);
      }
    }
  }
}

}  // namespace
}  // namespace rivu
