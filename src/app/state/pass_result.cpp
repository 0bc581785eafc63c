/*
 * Keeps the plan event of a pass under a mutex and turns it, with the versions before and after,
 * into Russian or English result lines and sizes in steps of 1024.
 */
#include "app/state/pass_result.h"

#include <cstdio>
#include <iterator>

#include "platform/amount_text.h"

namespace rivu {
namespace {

// A size in steps of 1024 with one decimal (plain bytes without one), the decimal separator
// and unit words given.
std::string SizeText(uint64_t bytes, char separator, const char* const* units, size_t count) {
  const ScaledAmount scaled = ScaleBy1024(static_cast<double>(bytes), count);
  // Unit 0 is printed as the exact integer; any larger unit gets one decimal.
  if (scaled.unit == 0) return std::to_string(bytes) + " " + units[0];
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", scaled.value);
  std::string s = text;
  // The point that %.1f writes becomes the caller's separator: ',' for Russian, '.' for English.
  for (char& c : s)
    if (c == '.') c = separator;
  return s + " " + units[scaled.unit];
}

}  // namespace

void PassWorkRecorder::Clear() {
  std::lock_guard lock(mutex_);
  work_ = {};
}

void PassWorkRecorder::Take(const PassEvent& event) {
  // Every other kind of event is ignored, and a later plan overwrites an earlier one.
  if (event.kind != PassEvent::kPlan) return;
  std::lock_guard lock(mutex_);
  work_ = {event.files, event.bytes, event.localFiles};
}

PassWork PassWorkRecorder::Work() const {
  std::lock_guard lock(mutex_);
  return work_;
}

PassChange ChangeOf(uint32_t versionBefore, uint32_t versionAfter) {
  // A recorded version of 0 means nothing was installed, whatever versionAfter is.
  if (versionBefore == 0) return PassChange::kInstalled;
  // For example 8 then 9 is kUpdated, while 9 then 9 is kRepaired.
  return versionAfter != versionBefore ? PassChange::kUpdated : PassChange::kRepaired;
}

const char* RussianPlural(uint64_t n, const char* one, const char* few, const char* many) {
  // Trace: 12 and 112 take `many` through tens 11 to 14; 21 takes `one`; 23 takes `few`; 25 takes
  // `many`.
  const uint64_t tens = n % 100, units = n % 10;
  if (tens >= 11 && tens <= 14) return many;
  if (units == 1) return one;
  if (units >= 2 && units <= 4) return few;
  return many;
}

std::string RussianPassResult(uint32_t version, PassChange change, const PassWork& work,
                              bool fullCheck) {
  std::string text = "версия " + std::to_string(version) + " · ";
  // With no files the line depends only on fullCheck; change and bytes are not used.
  if (work.files == 0) return text + (fullCheck ? "все файлы в порядке" : "обновлений нет");
  // The participle agrees with the count: "восстановлен 1 файл", "восстановлено 3 файла".
  const bool single = RussianPlural(work.files, "1", "", "")[0] != '\0';
  switch (change) {
    case PassChange::kInstalled:
      text += single ? "установлен" : "установлено";
      break;
    case PassChange::kUpdated:
      text += single ? "обновлён" : "обновлено";
      break;
    case PassChange::kRepaired:
      text += single ? "восстановлен" : "восстановлено";
      break;
  }
  text +=
      " " + std::to_string(work.files) + " " + RussianPlural(work.files, "файл", "файла", "файлов");
  // With no bytes downloaded the size part is left out.
  if (work.bytes > 0) text += " (" + RussianSizeText(work.bytes) + ")";
  return text;
}

std::string RussianSizeText(uint64_t bytes) {
  static const char* const kUnits[] = {"Б", "КБ", "МБ", "ГБ", "ТБ"};
  // std::size ties the count passed to SizeText to the table, so the unit index stays inside it.
  return SizeText(bytes, ',', kUnits, std::size(kUnits));
}

std::string EnglishSizeText(uint64_t bytes) {
  static const char* const kUnits[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
  return SizeText(bytes, '.', kUnits, std::size(kUnits));
}

std::string EnglishPassResult(PassChange change, const PassWork& work) {
  // Unlike the Russian line, a pass that brought nothing gives an empty string, with no version.
  if (work.files == 0) return {};
  const char* verb = change == PassChange::kInstalled ? "installed"
                     : change == PassChange::kUpdated ? "updated"
                                                      : "repaired";
  // Only exactly 1 takes the singular: 21 gives "21 files".
  std::string text = std::to_string(work.files) + (work.files == 1 ? " file " : " files ") + verb;
  if (work.bytes > 0) text += " (" + EnglishSizeText(work.bytes) + " downloaded)";
  return text;
}

}  // namespace rivu
