#pragma once
// The folder the install page proposes when no folder is recorded yet.
//
// The launcher's own folder is proposed when it is a folder of its own: it holds the launcher
// (and the launcher's own leftovers) and nothing of the player's, or it already holds the
// game. Otherwise the proposal is the folder "Games/TessaryII" below the home folder, made when
// the player confirms it. The home folder itself, or a folder above it, is never proposed: one
// click on the install button would spread the game among the player's own files.
#include <string>
#include <string_view>
#include <vector>

namespace rivu {

// The rule on what is known of the launcher's folder: its path, the home folder, the names of
// its entries, the launcher's file name, and whether the game's marker file lies below it.
bool IsFolderOfItsOwn(std::string_view folder, std::string_view home,
                      const std::vector<std::string>& entries, std::string_view launcherName,
                      bool holdsGame);

// `home` + "/Games/TessaryII".
std::string DefaultInstallFolder(std::string_view home);

// The proposal for the launcher at `launcherPath` (a full path), its folder read from the disk.
// `home` is the home folder ($HOME).
std::string ProposedInstallFolder(const std::string& launcherPath, const std::string& home);

// The home folder: $HOME, else the user's entry in the password database.
std::string HomeFolder();

}  // namespace rivu
