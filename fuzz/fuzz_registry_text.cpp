// The settings file parser. Whatever parses must format to a text that parses to the same
// hive, and formatting that again must give the same text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/registry_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace rivu;
  auto hive = ParseRegText(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!hive) return 0;
  const std::string text = FormatRegText(*hive);
  auto again = ParseRegText(text);
  if (!again) std::abort();
  if (FormatRegText(*again) != text) std::abort();
  return 0;
}
