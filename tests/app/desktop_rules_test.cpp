// The client test and bringing the first launcher forward, on a fake desktop.
#include <gtest/gtest.h>

#include "app/bring_forward.h"
#include "app/client_running.h"
#include "fake_desktop.h"

namespace rivu {
namespace {

using test::FakeDesktop;

// The class name and the title are each cut to their first 254 characters, and the line gives the
// window id as HWND before the process id.
TEST(ClientRunning, DescriptionLine) {
  TopLevelWindow w{"Cls", "Заголовок", 12, 345};
  EXPECT_EQ(describewindow(w), "Class Name = Cls; Title = Заголовок; HWND = 345; Pid = 12");
  w.className = std::string(300, 'c');
  w.title = std::string(300, 't');
  EXPECT_EQ(describewindow(w), "Class Name = " + std::string(254, 'c') +
                                   "; Title = " + std::string(254, 't') + "; HWND = 345; Pid = 12");
}

// The marker matches in any Latin case, in the class name or the title but not split across them,
// and only ending within the title's first 254 bytes: 240 + 14 bytes ends at 254, 241 + 14 at 255.
TEST(ClientRunning, MarkerTable) {
  struct Case {
    std::string className, title;
    bool running;
  };
  const std::string marker = "_$%000moveaxbx";
  const Case cases[] = {
      {"Shell", "Desktop", false},
      {"Shell", "Tessary II " + std::string("_$%000MOVEAXBX"), true},  // capitals after text
      {marker, "", true},                                              // in the class name
      {"Shell", "_$%000MoveAxBx", true},
      {"Shell", "_$%000movеaxbx", false},                // a Cyrillic е in place of the Latin e
      {"Shell", std::string(240, 'x') + marker, true},   // ends at byte 254
      {"Shell", std::string(241, 'x') + marker, false},  // ends beyond byte 254
      {"_$%000move", "axbx", false},                     // split between class and title
  };
  for (const Case& c : cases) {
    // A fresh desktop per case, with an unrelated window first, so the search must go past it.
    FakeDesktop desktop;
    desktop.Add({"Other", "Files", 1, 0});
    desktop.Add({c.className, c.title, 2, 0});
    EXPECT_EQ(clientrunning(desktop), c.running) << c.className << " | " << c.title;
  }
  FakeDesktop empty;
  EXPECT_FALSE(clientrunning(empty));
}

TEST(BringForward, AnimationIsSwitchedOffAroundTheShowAndRestored) {
  FakeDesktop desktop;
  desktop.Add({"Qt", "other", 1, 0});
  WindowId rivu = desktop.Add({"Qt", "Rivu", 2, 0});
  desktop.SetMinimizeAnimation(true);
  // With the animation on, the restore comes first, the show runs with it switched off, and it is
  // switched back on before the window is brought to front.
  BringFirstLauncherForward(desktop);
  EXPECT_EQ(desktop.Log(),
            (std::vector<std::string>{"animation on", "restore 2", "animation off",
                                      "show 2 animation=off", "animation on", "front 2"}));
  EXPECT_EQ(rivu, 2u);
  EXPECT_TRUE(desktop.MinimizeAnimation());
}

TEST(BringForward, AnimationOffStaysOff) {
  FakeDesktop desktop;
  desktop.Add({"Qt", "Rivu", 2, 0});
  // Already off, the animation is neither switched nor restored.
  BringFirstLauncherForward(desktop);
  EXPECT_EQ(desktop.Log(),
            (std::vector<std::string>{"restore 1", "show 1 animation=off", "front 1"}));
  EXPECT_FALSE(desktop.MinimizeAnimation());
}

TEST(BringForward, NoLauncherWindowDoesNothingButTheEmptyRestore) {
  FakeDesktop desktop;
  desktop.Add({"Qt", "rivu", 1, 0});  // the title is compared exactly
  BringFirstLauncherForward(desktop);
  // With no match the id 0 is still restored, and nothing else happens.
  EXPECT_EQ(desktop.Log(), (std::vector<std::string>{"restore 0"}));
}

}  // namespace
}  // namespace rivu
