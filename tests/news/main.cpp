// The news pane tests run real Chromium windows on an Xvfb display of their own, with Qt
// WebEngine set up before the QApplication.
#include "app/news/web_engine_setup.h"
#include "support/qt_test_support.h"

int main(int argc, char** argv) {
  return rivu::test::RunGuiTestsOnOwnDisplay(argc, argv, [] { rivu::PrepareWebEngine(); });
}
