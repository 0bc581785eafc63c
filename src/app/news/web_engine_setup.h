#pragma once
// What Qt WebEngine needs before the application object exists. Call PrepareWebEngine() in
// main() before creating the QApplication of a program that shows a news pane.
namespace rivu {

// - Qt::AA_ShareOpenGLContexts, which Qt WebEngine requires to be set before the
//   application object is created;
// - QTWEBENGINE_CHROMIUM_FLAGS gains, after whatever the user already put there:
//   "--disable-gpu" (the pane shows a static page; software rendering spares the skinned,
//   masked window any GL driver trouble and works on Xvfb), and switches that keep Chromium
//   from contacting anything but the news host ("--disable-background-networking",
//   "--disable-component-update", "--disable-domain-reliability");
// - when the program runs as root, where Chromium's sandbox cannot start:
//   QTWEBENGINE_DISABLE_SANDBOX=1 and "--no-sandbox".
// A switch already present is not added twice.
void PrepareWebEngine();

}  // namespace rivu
