/*
 * Holds a settings hive in memory and converts it to and from REGEDIT4 text. RegHive keeps its
 * keys in file order and each RegKey its values, and every lookup is a linear scan with
 * RegNamesEqual. ParseRegText walks the text with a Reader cursor, obtaining a key for each
 * section and setting each value into it, so repeated sections merge and a repeated name keeps its
 * last data. FormatRegText writes the model back in the same order.
 */
#include "platform/registry_text.h"

#include <cstdio>

#include "platform/text.h"

namespace rivu {

bool RegNamesEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    // Only the letters A to Z are folded. Every other byte, including those of non-ASCII UTF-8
    // letters, must match exactly, so "Software" equals "SOFTWARE".
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

const RegValue* RegKey::Find(std::string_view name) const {
  for (const auto& v : values)
    if (RegNamesEqual(v.name, name)) return &v;
  return nullptr;
}

void RegKey::Set(RegValue value) {
  for (auto& v : values) {
    if (RegNamesEqual(v.name, value.name)) {
      // The stored name keeps its first spelling and its position in the file.
      v.type = value.type;
      v.data = std::move(value.data);
      return;
    }
  }
  values.push_back(std::move(value));
}

const RegKey* RegHive::Find(std::string_view path) const {
  for (const auto& k : keys)
    if (RegNamesEqual(k.path, path)) return &k;
  return nullptr;
}

RegKey* RegHive::Find(std::string_view path) {
  for (auto& k : keys)
    if (RegNamesEqual(k.path, path)) return &k;
  return nullptr;
}

RegKey& RegHive::Obtain(std::string_view path) {
  if (RegKey* k = Find(path)) return *k;
  // Appending may move the vector, so a RegKey pointer or reference taken earlier is invalid once
  // a key is added.
  keys.push_back(RegKey{std::string(path), {}});
  return keys.back();
}

bool RegHive::KeyExists(std::string_view path) const {
  for (const auto& k : keys) {
    if (RegNamesEqual(k.path, path)) return true;
    // A stored "HKEY_CURRENT_USER\A\B" makes "HKEY_CURRENT_USER\A" exist. The separator check
    // keeps a stored "...\A\Bx" from making "...\A\B" exist.
    if (k.path.size() > path.size() && k.path[path.size()] == '\\' &&
        RegNamesEqual(std::string_view(k.path).substr(0, path.size()), path))
      return true;
  }
  return false;
}

namespace {

// A cursor over the text with the position of the current line for messages.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool AtEnd() const { return pos_ >= text_.size(); }
  char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
  char Next() {
    // Next does not check bounds. Callers test AtEnd or Peek first, and Peek's NUL at the end
    // stops every scanning loop.
    char c = text_[pos_++];
    if (c == '\n') ++line_;
    return c;
  }
  bool Accept(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    for (size_t i = 0; i < word.size(); ++i) Next();
    return true;
  }
  void SkipBlanks() {
    while (Peek() == ' ' || Peek() == '\t') Next();
  }
  // True at a line end (consumed) or at the end of the text.
  bool EndOfLine() {
    SkipBlanks();
    if (AtEnd()) return true;
    // A lone carriage return is not a line end, so data followed by one fails as malformed.
    if (Accept("\r\n") || Accept("\n")) return true;
    return false;
  }
  // The rest of the current line (without its end), consumed.
  std::string_view RestOfLine() {
    size_t start = pos_;
    while (!AtEnd() && Peek() != '\n') Next();
    std::string_view s = text_.substr(start, pos_ - start);
    if (!AtEnd()) Next();
    if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
    return s;
  }
  int line() const { return line_; }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  int line_ = 1;
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A quoted string with "\" escaping "\" and the quote; may span lines.
bool ReadQuoted(Reader& r, std::string& out) {
  if (r.Peek() != '"') return false;
  r.Next();
  while (!r.AtEnd()) {
    char c = r.Next();
    if (c == '"') return true;
    if (c == '\\') {
      if (r.AtEnd()) return false;
      c = r.Next();
      if (c != '\\' && c != '"') return false;
    }
    out += c;
  }
  return false;
}

// Comma-separated byte pairs; a "\" at a line end continues the list on the next line.
bool ReadHexBytes(Reader& r, std::string& out) {
  r.SkipBlanks();
  bool expectByte = true;
  for (;;) {
    r.SkipBlanks();
    if (r.Peek() == '\\') {
      r.Next();
      // A backslash continues the list only when nothing but blanks follows it on its line, so
      // "01,\" with "  02" on the next line reads as 01 02.
      if (!r.EndOfLine()) return false;
      continue;
    }
    if (expectByte) {
      int hi = HexDigit(r.Peek());
      // After a comma a byte is required, so "01," fails, while "hex:" directly followed by the
      // line end gives empty data.
      if (hi < 0) return out.empty();  // "hex:" with no bytes is an empty value
      r.Next();
      int lo = HexDigit(r.Peek());
      if (lo < 0) return false;
      r.Next();
      out += static_cast<char>(hi * 16 + lo);
      expectByte = false;
    } else {
      if (r.Peek() != ',') return true;
      r.Next();
      expectByte = true;
    }
  }
}

bool ReadValueData(Reader& r, RegValue& v) {
  if (r.Peek() == '"') {
    v.type = kRegString;
    return ReadQuoted(r, v.data);
  }
  if (r.Accept("dword:")) {
    uint32_t n = 0;
    int digits = 0;
    // Nine digits at most are taken, so that more than eight are caught and rejected below rather
    // than silently wrapping.
    while (HexDigit(r.Peek()) >= 0 && digits < 9) {
      n = n * 16 + static_cast<uint32_t>(HexDigit(r.Next()));
      ++digits;
    }
    if (digits < 1 || digits > 8) return false;
    v.type = kRegDword;
    v.data.clear();
    for (int i = 0; i < 4; ++i) v.data += static_cast<char>((n >> (8 * i)) & 0xFF);
    return true;
  }
  if (r.Accept("hex:")) {
    v.type = kRegBinary;
    return ReadHexBytes(r, v.data);
  }
  if (r.Accept("hex(")) {
    uint32_t n = 0;
    int digits = 0;
    while (HexDigit(r.Peek()) >= 0 && digits < 9) {
      n = n * 16 + static_cast<uint32_t>(HexDigit(r.Next()));
      ++digits;
    }
    if (digits < 1 || digits > 8 || !r.Accept("):")) return false;
    // The type number is hex and is kept as given: "hex(7):61,00" gives type 7 with bytes 61 00.
    // hex(1), and hex(4) with four bytes, are written back as a quoted string and a dword.
    v.type = n;
    return ReadHexBytes(r, v.data);
  }
  return false;
}

std::string Fail(int line, const char* what) {
  return "line " + std::to_string(line) + ": " + what;
}

}  // namespace

std::optional<RegHive> ParseRegText(std::string_view text, std::string* error) {
  std::string ignored;
  std::string& why = error ? *error : ignored;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  RegHive hive;
  // A blank text needs no REGEDIT4 header.
  if (Trim(text).empty()) return hive;

  Reader r(text);
  bool sawHeader = false;
  RegKey* key = nullptr;
  while (!r.AtEnd()) {
    r.SkipBlanks();
    if (r.EndOfLine()) continue;  // blank line
    // The line is recorded before the entry is consumed, so an error in a quoted string spanning
    // lines names the line where it starts.
    int line = r.line();
    char c = r.Peek();
    if (!sawHeader) {
      if (Trim(r.RestOfLine()) != "REGEDIT4") {
        why = Fail(line, "the file does not start with REGEDIT4");
        return std::nullopt;
      }
      sawHeader = true;
      continue;
    }
    if (c == ';') {  // comment
      r.RestOfLine();
      continue;
    }
    if (c == '[') {
      std::string rest = TrimRight(r.RestOfLine());
      // At least three characters are needed, so "[]" is refused while "[x]" gives the key "x".
      if (rest.size() < 3 || rest.back() != ']') {
        why = Fail(line, "a key line without its closing bracket");
        return std::nullopt;
      }
      std::string path(rest.substr(1, rest.size() - 2));
      // The pointer is refreshed at every section, since Obtain may have moved earlier keys.
      key = &hive.Obtain(path);
      continue;
    }
    if (c == '"' || c == '@') {
      if (!key) {
        why = Fail(line, "a value before the first key");
        return std::nullopt;
      }
      RegValue v;
      if (c == '@') {
        r.Next();
      } else if (!ReadQuoted(r, v.name)) {
        why = Fail(line, "a malformed value name");
        return std::nullopt;
      }
      r.SkipBlanks();
      if (!r.Accept("=")) {
        why = Fail(line, "a value without \"=\"");
        return std::nullopt;
      }
      r.SkipBlanks();
      if (!ReadValueData(r, v) || !r.EndOfLine()) {
        why = Fail(line, "malformed value data");
        return std::nullopt;
      }
      key->Set(std::move(v));
      continue;
    }
    why = Fail(line, "a line that is neither a key nor a value");
    return std::nullopt;
  }
  return hive;
}

namespace {

void AppendQuoted(std::string& out, std::string_view s) {
  out += '"';
  for (char c : s) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
}

}  // namespace

std::string FormatRegText(const RegHive& hive) {
  std::string out = "REGEDIT4\n";
  char buf[16];
  for (const auto& key : hive.keys) {
    out += "\n[" + key.path + "]\n";
    for (const auto& v : key.values) {
      if (v.name.empty())
        out += '@';
      else
        AppendQuoted(out, v.name);
      out += '=';
      if (v.type == kRegString) {
        AppendQuoted(out, v.data);
      } else if (v.type == kRegDword && v.data.size() == 4) {
        uint32_t n = 0;
        for (int i = 3; i >= 0; --i) n = (n << 8) | static_cast<unsigned char>(v.data[i]);
        std::snprintf(buf, sizeof buf, "dword:%08x", n);
        out += buf;
      } else {
        if (v.type == kRegBinary) {
          out += "hex:";
        } else {
          // Type 3 uses the plain hex: prefix. Any other type, e.g. 7, becomes hex(7): followed by
          // comma-separated two-digit bytes.
          std::snprintf(buf, sizeof buf, "hex(%x):", v.type);
          out += buf;
        }
        for (size_t i = 0; i < v.data.size(); ++i) {
          std::snprintf(buf, sizeof buf, i ? ",%02x" : "%02x",
                        static_cast<unsigned char>(v.data[i]));
          out += buf;
        }
      }
      out += '\n';
    }
  }
  return out;
}

}  // namespace rivu
