#include "app/news/web_engine_setup.h"

#include <unistd.h>

#include <QCoreApplication>
#include <cstdlib>
#include <string>
#include <vector>

namespace rivu {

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
  std::string padded = " " + flags + " ";
  for (const std::string& flag : wanted) {
    if (padded.find(" " + flag + " ") != std::string::npos) continue;
    if (!flags.empty()) flags += ' ';
    flags += flag;
    padded = " " + flags + " ";
  }
  ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);
}

}  // namespace rivu
