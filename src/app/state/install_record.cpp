/*
 * Stores the raw folder as "path", trimmed, and resets "version", only when it differs from the
 * stored one.
 */
#include "app/state/install_record.h"

namespace rivu {

bool RecordInstallDir(TRegistry& settings, std::u16string_view installDir) {
  WideString stored = settings.ReadString(u"path");
  if (installDir == stored) return false;
  settings.WriteString(u"path", Trim(installDir));
  settings.WriteInteger(u"version", 0);
  return true;
}

}  // namespace rivu
