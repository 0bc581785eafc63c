#pragma once
// Helpers for the tests that run real Qt windows on an X display (header-only: only programs
// that link Qt include it).
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cstdlib>
#include <functional>

#include "support/xvfb_display.h"

namespace rivu::test {

// Processes events until `done` holds; false when it still does not after a generous bound
// (the bound only keeps a broken run from hanging, it is not a speed requirement).
inline bool WaitUntil(const std::function<bool()>& done, int boundMs = 60000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > boundMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
  return true;
}

// The main of a GUI test program: runs every test in one QApplication on an Xvfb display of
// the program's own (so parallel programs never collide). `beforeApplication` runs after the
// display is set and before the QApplication exists (Qt WebEngine's set-up belongs there).
// Listing the tests needs no display.
inline int RunGuiTestsOnOwnDisplay(int argc, char** argv, void (*beforeApplication)()) {
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  XvfbDisplay display;
  ::setenv("DISPLAY", display.name().c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  if (beforeApplication) beforeApplication();
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}

}  // namespace rivu::test
