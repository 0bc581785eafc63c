#pragma once
// Making the installation folder the player confirmed, and telling the player in Russian why it
// could not be made.
#include <QString>
#include <string>

namespace rivu {

// Makes `folder` (a native path) with every missing level above it. Returns 0, or the error
// number of the failure (a file where a folder should be: ENOTDIR or EEXIST).
int MakeInstallFolder(const std::string& folder);

// The message box's text: "Не удалось создать директорию " and `folder`, then on a line of its
// own what the error number `error` means to the player.
QString CannotCreateFolderMessage(const std::string& folder, int error);

}  // namespace rivu
