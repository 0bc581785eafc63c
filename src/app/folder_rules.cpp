/*
 * Pure string rules for the folder button: where the dialog opens, whether a choice is usable,
 * what a choice becomes, and the absolute form of typed text. None of them touches the disk.
 */
#include "app/folder_rules.h"

#include "app/app_texts.h"
#include "platform/native_path.h"
#include "platform/text.h"

namespace rivu {

std::string DialogStartFolder(std::string_view editText) {
  std::string text(editText);
  while (!text.empty() && (text.back() == '\\' || text.back() == '/')) text.pop_back();
  return ExtractFilePath(std::string_view(text));
}

bool ChoiceTooShort(std::string_view chosen) {
  return chosen.size() < 4;
}

std::string InstallFolderForChoice(std::string_view chosen, bool holdsGame) {
  std::string path(chosen);
  size_t n = path.size();
  bool endsInLi = n >= 2 && path[n - 1] == 'i' && (path[n - 2] == 'L' || path[n - 2] == 'l');
  if (!endsInLi && !holdsGame) path += Narrow(kGameFolderName);
  return path;
}

std::string AbsoluteInstallFolder(std::string_view typed, std::string_view home) {
  std::string path = ToNativePath(typed);
  if (path.empty()) return path;
  if (path == "~" || path.starts_with("~/"))
    path = std::string(home) + "/" + path.substr(1);
  else if (path.front() != '/')
    path = std::string(home) + "/" + path;
  return NormalFolderPath(path);
}

}  // namespace rivu
