#pragma once
// What a successful pass did, said beside its success: the version the installation holds and
// the files it brought (installed, updated or repaired, and how many bytes travelled for them).
// The window says it in Russian, rivu-update in English. The figures come from the pass's plan
// (PassEvent::kPlan): after a success the plan is what was done.
#include <cstdint>
#include <mutex>
#include <string>

#include "update/update.h"

namespace rivu {

// The plan of a pass, as its events told it.
struct PassWork {
  size_t files = 0;       // files brought: downloaded, patched or copied from the installation
  uint64_t bytes = 0;     // bytes downloaded for them
  size_t localFiles = 0;  // of `files`, those copied from another installed file
};

// Keeps the plan of the pass it listens to; safe to feed from the pass's threads.
class PassWorkRecorder {
 public:
  void Clear();
  void Take(const PassEvent& event);
  PassWork Work() const;

 private:
  mutable std::mutex mutex_;
  PassWork work_;
};

// What kind of pass it was, judged from the versions before and after it.
enum class PassChange {
  kInstalled,  // nothing was installed before (no version recorded)
  kUpdated,    // a new version came
  kRepaired,   // the version stayed; the files brought were damaged or missing
};
PassChange ChangeOf(uint32_t versionBefore, uint32_t versionAfter);

// "версия 9 · восстановлен 1 файл (1,5 МБ)", "версия 9 · обновлено 3 файла (12,0 МБ)",
// "версия 9 · установлено 25 файлов (38,3 МБ)"; a pass that brought nothing: "версия 9 · все
// файлы в порядке" after a full check, "версия 9 · обновлений нет" otherwise.
std::string RussianPassResult(uint32_t version, PassChange change, const PassWork& work,
                              bool fullCheck);

// "1 file repaired (1.5 MiB downloaded)", "3 files updated (12.0 MiB downloaded)",
// "25 files installed (38.3 MiB downloaded)"; empty when the pass brought nothing.
std::string EnglishPassResult(PassChange change, const PassWork& work);

// A size for the window: "1,5 МБ", "900 Б".
std::string RussianSizeText(uint64_t bytes);

// A size for the terminal: "1.5 MiB", "900 bytes".
std::string EnglishSizeText(uint64_t bytes);

// Russian plural of a count: `one` for 1, 21, 101...; `few` for 2-4, 22-24...; `many` else.
const char* RussianPlural(uint64_t n, const char* one, const char* few, const char* many);

}  // namespace rivu
