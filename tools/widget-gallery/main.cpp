// widget-gallery: shows the skin widgets in every style and state.
//   widget-gallery                    opens the gallery and a shaped window beside it
//   widget-gallery --screenshot FILE  writes a PNG of the gallery and exits (offscreen when no
//                                     platform is chosen)
#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>

#include "gallery.h"

int main(int argc, char** argv) {
  QString screenshot;
  for (int i = 1; i + 1 < argc; ++i) {
    if (QString::fromLocal8Bit(argv[i]) == QStringLiteral("--screenshot")) {
      screenshot = QString::fromLocal8Bit(argv[i + 1]);
    }
  }
  if (!screenshot.isEmpty() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication app(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Shows the skin widgets."));
  parser.addHelpOption();
  parser.addOption({QStringLiteral("screenshot"), QStringLiteral("Write a PNG of the gallery."),
                    QStringLiteral("FILE")});
  parser.process(app);

  rivu::gallery::Gallery gallery;
  if (!screenshot.isEmpty()) {
    gallery.show();
    QApplication::processEvents();
    if (!gallery.grab().save(screenshot, "PNG")) {
      std::fprintf(stderr, "widget-gallery: cannot write %s\n", qPrintable(screenshot));
      return 1;
    }
    return 0;
  }
  gallery.show();
  gallery.ShowShapedWindow();
  return app.exec();
}
