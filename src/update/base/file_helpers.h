#pragma once
// File-system helpers of the update engine.
#include "platform/text.h"

namespace rivu {

// Creates every missing level of the directory part of `path` and tells whether that directory
// exists afterwards. The last component is never created: pass a file path, or a directory path
// ending in "\" (or "/") to have the directory itself created.
//
// The directory part is the text before the last "\", "/" or ":" (a separator right after a
// drive, a "\\" or a root is kept, so "C:\zv.bin" gives "C:\"), plus one separator. A drive
// ("X:"), a network prefix ("\\server\share") or a POSIX root is never created. Each level is
// trimmed of blanks and control characters before it is tested; a failure to create one level
// is ignored and the walk goes on.
bool EnsurePathDirectories(std::u16string_view path);

// The manifest carries no file modes, and a decoded file is created without execute
// permission. A file that is a program (an ELF executable, a "#!" script, or a Windows "MZ"
// executable that runs through wine) gets execute permission wherever it has read
// permission, so that the game and the launcher can be started after an update: `mode` with
// execute permission added wherever it has read permission, when the first `n` bytes `head`
// show a program; `mode` unchanged otherwise.
unsigned ModeForProgram(const char* head, size_t n, unsigned mode);

// The mode a new file gets from ModeForProgram, its head read from `fd` (from its start; the
// offset stays): `mode` (the old file's permissions when one is there, else 0644) plus execute
// permission wherever it may be read when it is a program, since the manifest carries no modes.
unsigned ModeForFile(int fd, unsigned mode);

// True when `composed` (with "\" or "/" separators) names an existing directory.
bool DirectoryExists(std::u16string_view composed);

}  // namespace rivu
