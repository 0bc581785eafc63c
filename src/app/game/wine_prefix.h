#pragma once
// Where a Windows game client keeps its Windows: the wine prefix of an installation.
//
// Every installation gets a prefix of its own below
// ${XDG_DATA_HOME:-$HOME/.local/share}/rivu/wine/, named by WinePrefixName, so that the game's
// registry, fonts and DLL choices never mix with the player's default prefix (~/.wine) or with
// another game. A WINEPREFIX already set in the environment is the player's choice and wins.
//
// A prefix is ready once wine has made its registry there ("system.reg") and no preparation of
// ours is marked as unfinished there (kWinePreparingMarker); until then the game start prepares
// it with `wineboot -u` (wine_start.h).
#include <string>

namespace rivu {

// The prefix folder's name for an installation: the installation folder's own name, then "-"
// and eight hex digits of a hash (64-bit FNV-1a, its two halves xor-ed) of the folder's absolute
// path with symbolic links resolved, e.g. "TessaryII-3f9c0a1e". The name keeps ASCII letters,
// digits, ".", "-", "_" and every non-ASCII character; any other character becomes "_", a
// leading "." too (no hidden folder); it is cut to at most 40 bytes (never inside a character);
// an empty name (the root folder) is "game". The rule is part of the players' data: changing
// it would leave every prefix behind.
std::string WinePrefixName(const std::string& installDir);

// ${XDG_DATA_HOME:-$HOME/.local/share}/rivu/wine: the folder of the games' own prefixes.
std::string WinePrefixesFolder();

// The prefix the game of `installDir` runs in: $WINEPREFIX when it is set and not empty, else
// WinePrefixesFolder() + "/" + WinePrefixName(installDir).
std::string WinePrefixFor(const std::string& installDir);

// The file in a prefix that says a preparation began and has not ended well.
inline constexpr char kWinePreparingMarker[] = ".rivu-preparing";

// True when wine has set the prefix up (its "system.reg" exists) and no preparation is marked
// as unfinished.
bool WinePrefixReady(const std::string& prefix);

// Before a preparation: makes the prefix folder (wine fills an empty one) and puts the marker in.
void MarkWinePrefixPreparing(const std::string& prefix);

// After a preparation that ended well: removes the marker. False when it stays.
bool MarkWinePrefixPrepared(const std::string& prefix);

}  // namespace rivu
