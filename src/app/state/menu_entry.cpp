#include "app/state/menu_entry.h"

#include <cstdlib>
#include <filesystem>

#include "platform/error.h"
#include "platform/whole_file.h"

namespace rivu {
namespace {

// A string value: backslash and the line breaks escaped (the desktop entry's general rule).
std::string EscapeValue(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// One argument of Exec=: always quoted, with ", `, $ and \ escaped inside the quotes and "%"
// doubled (field codes); the value escaping above then applies to the whole line.
std::string ExecArgument(std::string_view argument) {
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  return quoted + "\"";
}

// The Exec= command that starts `program`. A "%" in the program's own path must be doubled
// like every literal "%", but menus look the program up before they expand "%%" and so never
// find it; such a program is started through env, whose argument the menu expands.
std::string ExecCommand(std::string_view program) {
  const std::string quoted = ExecArgument(program);
  return program.find('%') == std::string_view::npos ? quoted : "env " + quoted;
}

}  // namespace

std::string UserDataFolder(std::string_view home) {
  const char* data = std::getenv("XDG_DATA_HOME");
  return (data && data[0] == '/') ? std::string(data) : std::string(home) + "/.local/share";
}

std::string UserMenuEntryPath(std::string_view home) {
  return UserDataFolder(home) + "/applications/" + kMenuEntryName;
}

std::string UserIconPath(std::string_view home, int size) {
  const std::string pixels = std::to_string(size);
  return UserDataFolder(home) + "/icons/hicolor/" + pixels + "x" + pixels + "/apps/" +
         kMenuIconName + ".png";
}

std::string MenuEntryText(std::string_view program, std::string_view folder,
                          std::string_view icon) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Version=1.0\n"
         "Name=Tessary II\n"
         "GenericName=Game launcher\n"
         "GenericName[ru]=Программа запуска игры\n"
         "Comment=Install, update and start Tessary II\n"
         "Comment[ru]=Tessary II Cистема автоматического обновления\n"
         "Exec=" +
         EscapeValue(ExecCommand(program)) +
         "\n"
         "TryExec=" +
         EscapeValue(program) +
         "\n"
         "Path=" +
         EscapeValue(folder) +
         "\n"
         "Icon=" +
         EscapeValue(icon) +
         "\n"
         "Terminal=false\n"
         "Categories=Game;RolePlaying;\n"
         "X-GNOME-SingleWindow=true\n";
}

void WriteMenuEntry(const std::string& entryPath, std::string_view program, std::string_view folder,
                    std::string_view icon) {
  const std::filesystem::path path(entryPath);
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) throw Error("cannot create \"" + path.parent_path().string() + "\": " + ec.message());
  // A menu reads the entry whenever it likes: it sees the old one or the new one, never a part.
  ReplaceFileAtomically(entryPath, MenuEntryText(program, folder, icon));
}

}  // namespace rivu
