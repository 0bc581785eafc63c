/*
 * Reads the variant-page setting, yielding empty when there is no accessor or the key cannot be
 * opened.
 */
#include "app/news/news_settings.h"

#include "platform/registry.h"
#include "app/state/launcher_settings.h"

namespace rivu {

WideString ReadZuzare(TRegistry* settings) {
  if (!settings || !settings->OpenKey(SettingsKeyPath, true)) return {};
  return settings->ReadString(u"zuzare");
}

}  // namespace rivu
