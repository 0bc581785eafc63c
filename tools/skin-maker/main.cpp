// skin-maker OUTPUT_FOLDER: draws the launcher's skin into OUTPUT_FOLDER (the repository's
// resources/ folder): skin/N.png (the window picture 1 and the button pictures), layout/*.png
// (the close cross and the folder glyph of the window's form) and the program icon in the sizes
// of the hicolor icon theme, icons/hicolor/NxN/apps/ru.tessary2.launcher.png (each size drawn
// for itself, not scaled).
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <cstdio>

#include "skin_pictures.h"

namespace {

bool Save(const QImage& image, const QString& path) {
  if (image.save(path, "PNG")) return true;
  std::fprintf(stderr, "skin-maker: cannot write %s\n", qPrintable(path));
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: skin-maker OUTPUT_FOLDER\n");
    return 2;
  }
  QDir out(QString::fromLocal8Bit(argv[1]));
  const int iconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};
  auto iconPath = [](int size) {
    return QStringLiteral("icons/hicolor/%1x%1/apps/ru.tessary2.launcher.png").arg(size);
  };
  bool folders = out.mkpath("skin") && out.mkpath("layout");
  for (int size : iconSizes) folders = folders && out.mkpath(QFileInfo(iconPath(size)).path());
  if (!folders) {
    std::fprintf(stderr, "skin-maker: cannot create folders below %s\n", argv[1]);
    return 1;
  }
  using skin::Look;
  struct Button {
    int normal;
    QString caption;
    bool round;
  };
  // Resource numbers: normal, over and down pictures follow each other.
  const Button buttons[] = {
      {2, QStringLiteral("Отмена"), false},
      {5, QStringLiteral("Играть"), true},
      {8, QStringLiteral("Полная проверка"), false},
      {102, QStringLiteral("Далее"), false},
  };
  bool ok = Save(skin::Background(), out.filePath("skin/1.png"));
  for (const Button& b : buttons) {
    const Look looks[] = {Look::Normal, Look::Over, Look::Down};
    for (int i = 0; i < 3; ++i) {
      QImage image =
          b.round ? skin::PlayButton(b.caption, looks[i]) : skin::WideButton(b.caption, looks[i]);
      ok &= Save(image, out.filePath(QStringLiteral("skin/%1.png").arg(b.normal + i)));
    }
  }
  ok &= Save(skin::CloseCross(Look::Normal), out.filePath("layout/close_normal.png"));
  ok &= Save(skin::CloseCross(Look::Over), out.filePath("layout/close_over.png"));
  ok &= Save(skin::CloseCross(Look::Down), out.filePath("layout/close_down.png"));
  ok &= Save(skin::FolderGlyph(), out.filePath("layout/folder.png"));
  for (int size : iconSizes) ok &= Save(skin::Icon(size), out.filePath(iconPath(size)));
  return ok ? 0 : 1;
}
