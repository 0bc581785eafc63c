// TessaryII.exe: the launcher and updater of Tessary II.
//
// "--help" and "--version" as the first argument are answered before anything else.
// The settings store exists before the start-up runs and is freed, with the other process-wide
// settings, after the message loop. The program's first argument ("no_it", "no_me") goes
// to the update passes. The window runs on the xcb platform (its caption must be findable by a
// second launcher) unless QT_QPA_PLATFORM says otherwise.
#include <QApplication>
#include <QCoreApplication>
#include <cstdio>
#include <memory>

#include "app/folder_dialog.h"
#include "app/launcher_help.h"
#include "app/message_boxes.h"
#include "app/startup.h"
#ifdef RIVU_HAS_NEWS_PANE
#include "app/news/web_engine_setup.h"
#endif
#include "app/state/launcher_settings.h"
#include "platform/desktop/xcb_desktop.h"
#include "platform/registry.h"

int main(int argc, char** argv) {
  if (const auto text = rivu::InformationRequest(argc, argv)) {
    std::fputs(text->c_str(), stdout);
    return 0;
  }
  rivu::Settings = std::make_unique<rivu::TRegistry>();
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
  // Qt WebEngine (the news pane) needs OpenGL contexts shared before the application exists.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
#ifdef RIVU_HAS_NEWS_PANE
  rivu::PrepareWebEngine();
#endif
  int exitCode = 0;
  {
    QApplication app(argc, argv);
    rivu::XcbDesktop desktop;
    rivu::QtMessageBoxes messages;
    rivu::QtFolderDialog folders;
    rivu::StartupServices services;
    services.desktop = &desktop;
    services.messages = &messages;
    services.folders = &folders;
    services.firstArgument = argc > 1 ? argv[1] : "";
    exitCode = rivu::RunLauncher(services);
  }
  rivu::ResetSettings();
  return exitCode;
}
