#pragma once
// What the window says about a failed pass: one short Russian line for the kind of failure,
// and the text behind it (the whole reason and where the log lies) for the line's tooltip.
#include <QString>

#include "update/update_outcome.h"

namespace rivu {

// One short line naming the cause ("Сервер обновлений недоступен", ...); empty for kNone.
QString FailureReasonLine(FailureKind kind);

// The whole reason (when there is one) followed by the path of the launcher's log, where the
// reasons of every failed pass are kept.
QString FailureDetails(const std::string& reason, const std::string& logPath);

}  // namespace rivu
