#pragma once
// What Qt WebEngine needs before the application object exists. Call PrepareWebEngine() in
// main() before creating the QApplication of a program that shows a news pane.
namespace rivu {

// The variable that asks for the embedded browser's diagnostics on standard error.
inline constexpr char kDebugVariable[] = "RIVU_DEBUG";

// - Qt::AA_ShareOpenGLContexts, which Qt WebEngine requires to be set before the
//   application object is created;
// - QTWEBENGINE_CHROMIUM_FLAGS gains, after whatever the user already put there:
//   "--disable-gpu" (the pane shows a static page; software rendering spares the skinned,
//   masked window any GL driver trouble and works on Xvfb), and switches that keep Chromium
//   from contacting anything but the news host ("--disable-background-networking",
//   "--disable-component-update", "--disable-domain-reliability");
// - when the program runs as root, where Chromium's sandbox cannot start:
//   QTWEBENGINE_DISABLE_SANDBOX=1 and "--no-sandbox";
// - unless RIVU_DEBUG is set (to anything but "" or "0"): the browser keeps its diagnostics
//   off standard error, which a player who started the launcher from a terminal would
//   otherwise see at every start: Chromium logs only fatal errors ("--log-level=3", unless
//   the user gave a "--log-level" of his own), and Qt's WebEngine start-up report, its
//   notices (such as the one on the sandbox, as root) and the page's console messages are
//   switched off (logging rules that QT_LOGGING_RULES overrides; the launcher's own warnings
//   stay).
// A switch already present is not added twice.
void PrepareWebEngine();

}  // namespace rivu
