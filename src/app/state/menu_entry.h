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

// The icon's name in the icon theme, the same as the package's icon.
inline constexpr char kMenuIconName[] = "ru.tessary2.launcher";

// The user's data folder: ${XDG_DATA_HOME:-`home`/.local/share}; an XDG_DATA_HOME that is not
// an absolute path is ignored, as the XDG base directory rules say.
std::string UserDataFolder(std::string_view home);

// UserDataFolder/applications/ru.tessary2.launcher.desktop.
std::string UserMenuEntryPath(std::string_view home);

// The icon of `size` pixels in the user's part of the hicolor theme:
// UserDataFolder/icons/hicolor/SIZExSIZE/apps/ru.tessary2.launcher.png.
std::string UserIconPath(std::string_view home, int size);

// The entry's text: Exec= `program` (quoted as the desktop entry rules ask; through env when
// its path holds a "%"), Path= `folder`, TryExec= `program`, Icon= `icon` (a theme name or a
// file's absolute path), and the package entry's names and categories. It passes
// desktop-file-validate.
std::string MenuEntryText(std::string_view program, std::string_view folder,
                          std::string_view icon = kMenuIconName);

// Writes MenuEntryText to `entryPath`, making its folder; the file is replaced whole (written
// beside it and renamed). Throws Error with the reason.
void WriteMenuEntry(const std::string& entryPath, std::string_view program, std::string_view folder,
                    std::string_view icon = kMenuIconName);

}  // namespace rivu
