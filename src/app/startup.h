#pragma once
// The launcher's start-up after the application object exists: the process-wide settings, the
// application title, the single instance, the test for a running game client, then the main
// window and its message loop.
#include <string>

#include "app/folder_dialog.h"
#include "app/message_boxes.h"
#include "platform/desktop/desktop.h"

namespace rivu {

struct StartupServices {
  Desktop* desktop = nullptr;
  MessageBoxes* messages = nullptr;
  FolderDialog* folders = nullptr;
  // The running launcher's full path; empty: the path the process started from.
  std::string launcherPath;
  // Whether the main window builds the news pane.
  bool newsPane = true;
  // The program's first command-line argument ("no_it", "no_me" or anything else).
  std::string firstArgument;
};

// Runs the start-up in order and, when the window was made, the message loop until it ends.
// A second launcher brings the first one's window forward and returns; with the game client
// running the message is shown and no window is made. `Settings` must exist. Returns the exit
// code, which is 0 on every path.
int RunLauncher(const StartupServices& services);

}  // namespace rivu
