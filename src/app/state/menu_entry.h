#pragma once
// The per-user menu entry of a launcher that lives in a game installation folder (one started
// from a download folder copies itself there): a freedesktop.org desktop entry that starts
// that copy in its folder, found by every desktop's menu below the user's data folder.
#include <string>
#include <string_view>

namespace rivu {

// The desktop file id, the same as the package's entry: a per-user entry of that name takes
// the package's place in the menu for this user, so the menu never shows the game twice.
inline constexpr char kMenuEntryName[] = "ru.tessary2.launcher.desktop";

// ${XDG_DATA_HOME:-`home`/.local/share}/applications/ru.tessary2.launcher.desktop; an
// XDG_DATA_HOME that is not an absolute path is ignored, as the XDG base directory rules say.
std::string UserMenuEntryPath(std::string_view home);

// The entry's text: Exec= `program` (quoted as the desktop entry rules ask; through env when
// its path holds a "%"), Path= `folder`, TryExec= `program`, and the package entry's names,
// icon and categories. It passes desktop-file-validate.
std::string MenuEntryText(std::string_view program, std::string_view folder);

// Writes MenuEntryText to `entryPath`, making its folder; the file is replaced whole (written
// beside it and renamed). Throws Error with the reason.
void WriteMenuEntry(const std::string& entryPath, std::string_view program,
                    std::string_view folder);

}  // namespace rivu
