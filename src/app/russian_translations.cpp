/*
 * Installs Qt's Russian catalogue in the application, which owns the translator, but only when the
 * catalogue loads.
 */
#include "app/russian_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace rivu {

bool InstallRussianTranslations(QCoreApplication& app) {
  auto* translator = new QTranslator(&app);
  if (!translator->load(QStringLiteral("qtbase_ru"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    // Not installed, so it is freed here rather than left with the application.
    delete translator;
    return false;
  }
  app.installTranslator(translator);
  return true;
}

}  // namespace rivu
