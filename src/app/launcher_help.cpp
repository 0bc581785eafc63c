/*
 * Answers -h, --help and --version from the command line alone, before the rest of the launcher
 * starts. InformationRequest looks at the first argument and picks the text: the help comes from
 * LauncherHelp, and the version from VersionLine. Both get the program's file name. Neither reads
 * settings, takes the lock or opens a window, so the caller only prints the returned text and
 * exits. Any other first argument, or none, gives no text, and the launcher goes on as usual.
 */
#include "app/launcher_help.h"

#include "platform/build_info.h"
#include "platform/text.h"

namespace rivu {

// The text is one fixed literal joined to the program name, and only the usage line varies: e.g.
// program "TessaryII.exe" gives "Usage: TessaryII.exe [no_it | no_me]". The options, environment
// variables and files it lists are read elsewhere, so nothing here checks them; the text has to be
// changed by hand when they change.
std::string LauncherHelp(std::string_view program) {
  return "Usage: " + std::string(program) +
         " [no_it | no_me]\n"
         "The launcher and automatic updater of the online game Tessary II. Its window\n"
         "installs the game into a folder the player picks, brings the installation up\n"
         "to date with the patch server, shows the news and the progress, and starts the\n"
         "game. One launcher runs at a time: a second start brings the first one's\n"
         "window to the front. It does not start while the game runs.\n"
         "\n"
         "Started from the recorded installation folder, or installed by its package,\n"
         "it goes straight to the update; otherwise it shows the install page. Started\n"
         "from elsewhere (a download folder, or any folder of the player's, /opt too), it\n"
         "copies itself into a newly chosen installation folder as TessaryII.exe and adds\n"
         "a menu entry that starts that copy. Only the launcher its package installed\n"
         "never replaces itself.\n"
         "\n"
         "Options:\n"
         "  no_it             update without comparing any file (a full check still\n"
         "                    compares them all), and never replace the launcher itself\n"
         "  no_me             never replace the launcher itself\n"
         "  -h, --help        print this help and exit\n"
         "  --version         print the version and the source revision and exit\n"
         "Only the first argument is read.\n"
         "\n"
         "Environment:\n"
         "  RIVU_PATCH_HOST   the patch server as host[:port]; default patch.tessary2.ru\n"
         "  RIVU_PATCH_URL    the patch server as an URL, https://host[:port]/path;\n"
         "                    before RIVU_PATCH_HOST and the setting \"patch_url\"\n"
         "  RIVU_CA_BUNDLE    a PEM file of certificate authorities for HTTPS, instead\n"
         "                    of the system's\n"
         "  RIVU_NEWS_HOST    the news page's host[:port]; default news.tessary2.ru\n"
         "  RIVU_DEBUG        1: the news pane's browser diagnostics (Chromium's log,\n"
         "                    the page's console) on standard error; default off\n"
         "  RIVU_WINE         the program that runs the Windows game client, before the\n"
         "                    setting \"wine\"; default wine on PATH\n"
         "  http_proxy, https_proxy, no_proxy\n"
         "                    the proxies to the patch server, as curl reads them\n"
         "  XDG_CONFIG_HOME   where the settings and trusted keys live; default\n"
         "                    ~/.config\n"
         "  XDG_STATE_HOME    where the log of failed updates lives; default\n"
         "                    ~/.local/state\n"
         "  XDG_DATA_HOME     where the menu entry and icon of a copied launcher go;\n"
         "                    default ~/.local/share\n"
         "  XDG_RUNTIME_DIR   where the single-instance lock lives; default /tmp\n"
         "  QT_QPA_PLATFORM   the window system; default xcb (X11, also under XWayland)\n"
         "\n"
         "Files:\n"
         "  $XDG_CONFIG_HOME/rivu/user.reg\n"
         "                    the settings: the installation folder (\"path\"), the\n"
         "                    installed version (\"version\"), the news variant (\"zuzare\")\n"
         "  $XDG_CONFIG_HOME/rivu/trusted-keys.pem\n"
         "                    public keys whose signature on update.sig is trusted,\n"
         "                    besides those built in\n"
         "  $XDG_STATE_HOME/rivu/launcher.log\n"
         "                    the reasons of failed update passes, with their times\n"
         "  $XDG_DATA_HOME/applications/ru.tessary2.launcher.desktop\n"
         "                    the menu entry of the launcher copied into the installation\n"
         "  $XDG_RUNTIME_DIR/Rivu-UID.lock\n"
         "                    held while a launcher runs\n"
         "\n"
         "Exit status:\n"
         "  0  always, also when another launcher or the game already runs\n";
}

// Only argv[1] is looked at, and every later argument is ignored. With no argument (argc below 2)
// or a null argv[1] there is no text. An empty argv[1] matches none of the three options, so it
// gives no text either.
std::optional<std::string> InformationRequest(int argc, const char* const* argv) {
  if (argc < 2 || argv[1] == nullptr) return std::nullopt;
  const std::string_view first = argv[1];
  // A null or empty argv[0] falls back to "tessary2-launcher", so the usage line and the version
  // line never start with an empty name.
  const std::string program =
      argv[0] && *argv[0] ? ExtractFileName(std::string_view(argv[0])) : "tessary2-launcher";
  // Matching is exact and case-sensitive: "--HELP", "-help" or "help" start the launcher as usual
  // instead of printing anything.
  if (first == "-h" || first == "--help") return LauncherHelp(program);
  // "--version" is answered by VersionLine with the same program name, and nothing else is
  // printed.
  if (first == "--version") return VersionLine(program);
  return std::nullopt;
}

}  // namespace rivu
