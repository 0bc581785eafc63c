#pragma once
// The folder the install page proposes when no folder is recorded yet.
//
// The launcher's own folder is proposed only when it already holds the game (its marker file
// "system/zv.bin" lies below it): a launcher just downloaded sits in the download folder, on
// the desktop or in any folder of the player's, and one press of Enter would unpack the game
// there, among the player's files. Otherwise the proposal is the folder "Games/TessaryII" below
// the home folder, made when the player confirms it. The home folder itself, or a folder above
// it, is never proposed, game or not.
#include <string>
#include <string_view>

namespace rivu {

// The rule on what is known of the launcher's folder: its path, the home folder, and whether
// the game's marker file lies below it.
bool ProposesLaunchersFolder(std::string_view folder, std::string_view home, bool holdsGame);

// `home` + "/Games/TessaryII".
std::string DefaultInstallFolder(std::string_view home);

// The proposal for the launcher at `launcherPath` (a full path), its folder read from the disk.
// `home` is the home folder ($HOME).
std::string ProposedInstallFolder(const std::string& launcherPath, const std::string& home);

// The home folder: $HOME, else the user's entry in the password database.
std::string HomeFolder();

}  // namespace rivu
