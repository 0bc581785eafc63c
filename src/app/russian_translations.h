#pragma once
// Qt's own texts in Russian: the folder dialog ("Папка", "Выбрать"), the message boxes' buttons
// and every other text that Qt draws, from Qt's Russian translation catalogue.
class QCoreApplication;

namespace rivu {

// Loads "qtbase_ru" from Qt's translations folder and installs it in `app`, which owns it.
// Returns false (Qt's English stays) when the catalogue is not installed.
bool InstallRussianTranslations(QCoreApplication& app);

}  // namespace rivu
