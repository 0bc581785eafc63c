// The window tests run the real window on an Xvfb display of their own, so that the desktop
// tests see real X11 top-level windows.
#include "support/qt_test_support.h"
#ifdef RIVU_HAS_NEWS_PANE
#include "app/news/web_engine_setup.h"
#endif

int main(int argc, char** argv) {
  return rivu::test::RunGuiTestsOnOwnDisplay(argc, argv, [] {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
#ifdef RIVU_HAS_NEWS_PANE
    rivu::PrepareWebEngine();
#endif
  });
}
