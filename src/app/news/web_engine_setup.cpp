/*
 * Sets what Qt WebEngine reads at start-up: the shared-context attribute, and Chromium switches
 * merged into QTWEBENGINE_CHROMIUM_FLAGS without duplicates. As root it also turns the sandbox
 * off, and it keeps logging quiet unless diagnostics are asked for.
 */
#include "app/news/web_engine_setup.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QLoggingCategory>
#include <cstdlib>
#include <string>
#include <vector>

namespace rivu {
namespace {

bool DiagnosticsWanted() {
  const char* debug = std::getenv(kDebugVariable);
  // An unset, empty or "0" variable means quiet; any other value, "1" or "no" alike, asks for
  // diagnostics.
  return debug && *debug && std::string(debug) != "0";
}

}  // namespace

void PrepareWebEngine() {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);

  std::vector<std::string> wanted = {"--disable-gpu", "--disable-background-networking",
                                     "--disable-component-update", "--disable-domain-reliability"};
  if (::geteuid() == 0) {
    ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    wanted.push_back("--no-sandbox");
  }
  const char* current = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
  std::string flags = current ? current : "";
  // Blanks at both ends let a switch match only as a whole word, so "--disable-gpu" is not found
  // inside "--disable-gpu-foo".
  std::string padded = " " + flags + " ";
  const bool quiet = !DiagnosticsWanted();
  if (quiet && padded.find(" --log-level") == std::string::npos) wanted.push_back("--log-level=3");
  for (const std::string& flag : wanted) {
    if (padded.find(" " + flag + " ") != std::string::npos) continue;
    if (!flags.empty()) flags += ' ';
    flags += flag;
    // Refreshed after each addition so a switch listed twice in wanted is added once.
    padded = " " + flags + " ";
  }
  ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);
  if (quiet)
    QLoggingCategory::setFilterRules(
        QStringLiteral("qt.webenginecontext.debug=false\n"
                       "qt.webenginecontext.info=false\n"
                       "js=false\n"
                       "default.info=false"));
}

}  // namespace rivu
