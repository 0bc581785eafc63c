#pragma once
// Whether a program lies in a folder that the system's software management owns.
//
// A launcher installed by the package manager (or into /opt by a system installer, or as a
// snap, flatpak or Nix package) must never replace its own file: the package manager owns it,
// and the folder is not the player's to write. The question is answered from the path alone,
// so that it is the same for every user and does not depend on who may write where.
#include <string_view>

namespace rivu {

// True when `programPath`, an absolute native path such as RunningProgramPath(), lies below
// /usr (with /usr/local and /usr/games), /opt, /bin, /sbin, /snap, /app (a flatpak's own
// tree) or /nix/store. "." and ".." components are resolved first, without following links
// (/proc/self/exe already names the real file). A relative or empty path is false: nothing
// is known about where it lies.
bool RunsFromSystemFolder(std::string_view programPath);

}  // namespace rivu
