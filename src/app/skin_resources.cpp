/*
 * Registers the compiled-in skin pictures with Qt once, then loads picture N from its resource
 * path.
 */
#include "app/skin_resources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
static void RegisterRivuResources() {
  Q_INIT_RESOURCE(rivu);
}

namespace rivu {

void InitSkinResources() {
  // The function-local static runs the registration once, however often this is called.
  static const bool registered = (RegisterRivuResources(), true);
  (void)registered;
}

QString RcDataPath(int id) {
  return QStringLiteral(":/rcdata/%1.png").arg(id);
}

TAlphaImage LoadRcData(int id) {
  TAlphaImage image;
  image.LoadFromResource(RcDataPath(id));
  return image;
}

}  // namespace rivu
