#pragma once
// The path rules of the folder button: where the folder dialog opens, and which folder a
// choice in it becomes.
#include <string>
#include <string_view>

namespace rivu {

// The folder the dialog opens on for the text of the folder edit: every trailing separator
// ("\" or "/") removed, then the directory part up to and including the last "\", "/" or ":"
// (empty when there is none) — the parent of the folder in the edit.
std::string DialogStartFolder(std::string_view editText);

// True when the dialog's choice is too short to be an installation folder (shorter than 4
// characters: a drive root such as "C:\", or "/").
bool ChoiceTooShort(std::string_view chosen);

// The folder a choice becomes: a path ending in "li" or "Li" (a lower-case i after an l of
// either case) stays as chosen; otherwise, unless the chosen folder already holds the game
// (`holdsGame`), the game's own folder "TessaryII" is appended.
std::string InstallFolderForChoice(std::string_view chosen, bool holdsGame);

// The installation folder for the text of the folder edit (already trimmed), as it is tested,
// made, recorded and written into the menu entry: "\" read as "/"; "~" and "~/..." taken from
// the home folder `home`, as a shell would ("~name" is no short name here, only the player's
// own home is); any other relative folder taken below `home` too
// (started from a menu, the launcher's working folder is nothing the player chose, and the
// home folder is where a file dialog shows a bare name); "." and ".." levels, repeated and
// trailing separators removed. Empty stays empty.
std::string AbsoluteInstallFolder(std::string_view typed, std::string_view home);

}  // namespace rivu
