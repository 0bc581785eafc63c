#include "platform/native_path.h"

namespace rivu {

std::string ToNativePath(std::string_view composed) {
  std::string out(composed);
  for (auto& c : out)
    if (c == '\\') c = '/';
  return out;
}

std::string ToNativePath(std::u16string_view composed) {
  return ToNativePath(Narrow(composed));
}

}  // namespace rivu
