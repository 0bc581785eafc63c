#include "app/interface_font.h"

#include <QFontDatabase>
#include <QStringList>

namespace rivu {
namespace {

constexpr char kFamily[] = "PT Sans";

}  // namespace

QString InterfaceFontFamily() {
  const QString family = QString::fromLatin1(kFamily);
  // The font database keeps what was added for the life of the application.
  if (!QFontDatabase::families().contains(family))
    QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/PTSans-Regular.ttf"));
  return family;
}

QFont InterfaceFont(int pixels) {
  QFont font(InterfaceFontFamily());
  font.setPixelSize(pixels);
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

}  // namespace rivu
