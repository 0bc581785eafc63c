#include "app/startup.h"

#include <QApplication>

#include "app/app_texts.h"
#include "app/bring_forward.h"
#include "app/client_running.h"
#include "app/rivu_window.h"
#include "app/russian_translations.h"
#include "app/state/launcher_settings.h"
#include "platform/single_instance.h"

namespace rivu {

int RunLauncher(const StartupServices& services) {
  SetDefaultSettings();
  // Qt's own texts (the folder dialog, the message boxes' buttons) in Russian, as the rest.
  if (auto* app = QCoreApplication::instance()) InstallRussianTranslations(*app);
  // The application title is the caption of the launcher's message boxes (message_boxes.h).
  // It is not made the application's display name: Qt adds that to every window title on
  // X11, and the main window must keep the exact title "Rivu" that a second launcher finds.

  // Held until the launcher ends (the kernel releases it also when the process is killed).
  TSingleInstance instance(kInstanceLockName);
  if (!instance.Acquired()) {
    BringFirstLauncherForward(*services.desktop);
    return 0;
  }

  if (clientrunning(*services.desktop)) {
    services.messages->Show(nullptr, QString::fromUtf16(kClientRunningText));
    return 0;
  }

  TRivuServices windowServices;
  windowServices.messages = services.messages;
  windowServices.folders = services.folders;
  windowServices.launcherPath = services.launcherPath;
  windowServices.firstArgument = services.firstArgument;
  windowServices.newsPane = services.newsPane;
  windowServices.desktop = services.desktop;
  TRivu window(windowServices);
  if (window.TerminateRequested()) return 0;
  window.show();
  QApplication::exec();
  return 0;
}

}  // namespace rivu
