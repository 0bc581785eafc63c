/*
 * Creates the installation folder and turns a failure's error number into a Russian reason. The
 * number MakeInstallFolder returns is the one CannotCreateFolderMessage takes as its error.
 */
#include "app/install_folder.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "app/app_texts.h"

namespace rivu {
namespace {

// Several numbers share one text: lack of rights (EACCES, EPERM), lack of space (ENOSPC, EDQUOT)
// and a file in the way (ENOTDIR, EEXIST). Any other number is shown as it is, e.g. 5 gives
// "Системная ошибка 5.".
QString Reason(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return QStringLiteral("Нет прав на создание папки в этом месте.");
    case EROFS:
      return QStringLiteral("Диск доступен только для чтения.");
    case ENOSPC:
    case EDQUOT:
      return QStringLiteral("Недостаточно места на диске.");
    case ENOTDIR:
    case EEXIST:
      return QStringLiteral("На этом пути лежит файл, а не папка.");
    case ENOENT:
      return QStringLiteral("В этом месте нельзя создавать папки.");
    case ENAMETOOLONG:
      return QStringLiteral("Слишком длинный путь.");
    default:
      return QStringLiteral("Системная ошибка %1.").arg(error);
  }
}

}  // namespace

int MakeInstallFolder(const std::string& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // With an error_code the call does not throw. On POSIX its value is the errno number, so Reason
  // can match it.
  if (ec) return ec.value();
  // create_directories reports nothing for a file of that name that is already there.
  if (!std::filesystem::is_directory(folder, ec)) return ec ? ec.value() : ENOTDIR;
  return 0;
}

// The folder follows the fixed prefix text directly, and the reason is on the next line.
QString CannotCreateFolderMessage(const std::string& folder, int error) {
  return QString::fromUtf16(kCannotCreateFolderText) + QString::fromStdString(folder) +
         QLatin1Char('\n') + Reason(error);
}

}  // namespace rivu
