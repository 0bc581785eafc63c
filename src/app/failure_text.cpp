/*
 * Maps each failure kind to the Russian texts the window shows. There is a short cause line,
 * advice on what to do next, and a tooltip text that joins the reason with the log path. The two
 * mapping functions switch on the kind independently, so a new kind must be added to both. kNone
 * yields empty text in both, meaning no failure line is shown.
 */
#include "app/failure_text.h"

#include "app/state/pass_result.h"

namespace rivu {

QString FailureReasonLine(FailureKind kind) {
  switch (kind) {
    case FailureKind::kNone:
      return {};
    case FailureKind::kServerUnreachable:
      return QStringLiteral("Сервер обновлений недоступен");
    case FailureKind::kNotOnServer:
      return QStringLiteral("Файл не найден на сервере");
    case FailureKind::kServerError:
      return QStringLiteral("Сервер обновлений ответил ошибкой");
    case FailureKind::kTimeout:
      return QStringLiteral("Сервер не отвечает: время ожидания истекло");
    case FailureKind::kDiskFull:
      return QStringLiteral("Недостаточно места на диске");
    case FailureKind::kLocalFile:
      return QStringLiteral("Не удалось записать или прочитать файл на диске");
    case FailureKind::kBadData:
      return QStringLiteral("С сервера получены повреждённые данные");
    case FailureKind::kSignature:
      return QStringLiteral("Подпись обновления недействительна");
    case FailureKind::kSignatureExpired:
      return QStringLiteral("Подпись сервера обновлений устарела");
    case FailureKind::kRollback:
      return QStringLiteral("Сервер предлагает более старую версию игры");
    case FailureKind::kBusy:
      return QStringLiteral("Игра уже обновляется другим запуском");
    case FailureKind::kCancelled:
      return QStringLiteral("Обновление остановлено");
    case FailureKind::kProxy:
      return QStringLiteral("Прокси-сервер недоступен или отказал в доступе");
    // kOther has no text of its own and drops to the shared line below, which points the player to
    // the log.
    case FailureKind::kOther:
      break;
  }
  return QStringLiteral("Причина записана в журнал");
}

// Several kinds share one piece of advice. The hint about playing the installed version is
// appended last, after any advice except kNone's early return.
QString FailureAdvice(FailureKind kind, bool installedPlayable, uint64_t spaceNeeded,
                      uint64_t spaceFree) {
  QString advice;
  switch (kind) {
    case FailureKind::kNone:
      return {};
    case FailureKind::kServerUnreachable:
    case FailureKind::kTimeout:
      advice = QStringLiteral("Проверьте подключение и повторите");
      break;
    case FailureKind::kNotOnServer:
    case FailureKind::kServerError:
    case FailureKind::kSignature:
    case FailureKind::kSignatureExpired:
    case FailureKind::kRollback:
      advice = QStringLiteral("Попробуйте позже");
      break;
    case FailureKind::kDiskFull:
      advice = QStringLiteral("Освободите место на диске и повторите");
      // Sizes are shown only when the need is known to exceed what is free. With both values at 0
      // (unknown), 0 > 0 fails and the plain advice stays. The same happens with need 100 and free
      // 200.
      if (spaceNeeded > spaceFree)
        advice = QStringLiteral("Освободите место на диске (нужно %1, свободно %2) и повторите")
                     .arg(QString::fromStdString(RussianSizeText(spaceNeeded)),
                          QString::fromStdString(RussianSizeText(spaceFree)));
      break;
    case FailureKind::kLocalFile:
      advice = QStringLiteral("Проверьте права на папку игры");
      break;
    case FailureKind::kBusy:
      advice = QStringLiteral("Дождитесь конца другого обновления");
      break;
    case FailureKind::kProxy:
      advice = QStringLiteral("Проверьте настройки прокси-сервера и повторите");
      break;
    case FailureKind::kBadData:
    case FailureKind::kCancelled:
    case FailureKind::kOther:
      advice = QStringLiteral("Повторите проверку");
      break;
  }
  // The hint is appended with a leading space to whatever advice the switch chose.
  if (installedPlayable) advice += QStringLiteral(" или играйте в установленную версию");
  return advice;
}

QString FailureDetails(const std::string& reason, const std::string& logPath) {
  QString text;
  // An empty reason adds no line, so the text is just the log line.
  if (!reason.empty()) text = QString::fromStdString(reason) + QLatin1Char('\n');
  return text + QStringLiteral("Журнал: ") + QString::fromStdString(logPath);
}

}  // namespace rivu
