/*
 * Writes the launcher's icon, compiled into the resources at each listed size, into the user's
 * icon folders, one file per size.
 */
#include "app/menu_icon.h"

#include <QFile>
#include <filesystem>
#include <system_error>

#include "app/skin_resources.h"
#include "app/state/menu_entry.h"
#include "platform/error.h"
#include "platform/whole_file.h"

namespace rivu {
namespace {

// The sizes compiled in (rivu.qrc), smallest first.
constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

// The size appears twice in the resource path: e.g. 48 gives ":/icons/hicolor/48x48/apps/"
// followed by kMenuIconName and ".png". A size missing from the resources throws rather than
// writing an empty file.
std::string IconBytes(int size) {
  const QString pixels = QString::number(size);
  QFile file(QStringLiteral(":/icons/hicolor/%1x%1/apps/").arg(pixels) +
             QString::fromLatin1(kMenuIconName) + QStringLiteral(".png"));
  if (!file.open(QIODevice::ReadOnly))
    throw Error("the launcher's icon of " + pixels.toStdString() + " pixels is missing");
  const QByteArray bytes = file.readAll();
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

}  // namespace

std::string WriteMenuIcons(std::string_view home) {
  // The compiled-in resources are registered before IconBytes reads them.
  InitSkinResources();
  std::string path;
  // Sizes go smallest first, so path ends as the 256-pixel file, the one returned. A throw partway
  // through leaves the smaller sizes already written.
  for (int size : kIconSizes) {
    path = UserIconPath(home, size);
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) throw Error("cannot create \"" + folder.string() + "\": " + ec.message());
    ReplaceFileAtomically(path, IconBytes(size));
  }
  return path;
}

}  // namespace rivu
