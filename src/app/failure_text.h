#pragma once
// What the window says about a failed pass: one short Russian line for the kind of failure,
// and the text behind it (the whole reason and where the log lies) for the line's tooltip.
#include <QString>
#include <cstdint>

#include "update/update.h"

namespace rivu {

// One short line naming the cause ("Сервер обновлений недоступен", ...); empty for kNone.
QString FailureReasonLine(FailureKind kind);

// What the player can do about a failure of `kind` (retry, check the connection, free space,
// try later), and, when `installedPlayable`, that the installed version can still be played.
// Russian only; empty for kNone. After kDiskFull, `spaceNeeded` and `spaceFree` (bytes; 0 when
// not known) are said beside the advice: "Освободите место на диске (нужно 54,0 МБ, свободно
// 5,0 МБ) и повторите".
QString FailureAdvice(FailureKind kind, bool installedPlayable, uint64_t spaceNeeded = 0,
                      uint64_t spaceFree = 0);

// The whole reason (when there is one) followed by the path of the launcher's log, where the
// reasons of every failed pass are kept.
QString FailureDetails(const std::string& reason, const std::string& logPath);

}  // namespace rivu
