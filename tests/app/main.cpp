// The window tests run the real window on an Xvfb display of their own (started here, before
// the QApplication), so that the desktop tests see real X11 top-level windows.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "support/xvfb_display.h"
#ifdef RIVU_HAS_NEWS_PANE
#include "app/news/web_engine_setup.h"
#endif

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();  // listing needs no display
  rivu::test::XvfbDisplay display;
  ::setenv("DISPLAY", display.name().c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
#ifdef RIVU_HAS_NEWS_PANE
  rivu::PrepareWebEngine();
#endif
  int rc;
  {
    QApplication app(argc, argv);
    rc = RUN_ALL_TESTS();
  }
  return rc;
}
