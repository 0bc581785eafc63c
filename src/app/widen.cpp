/*
 * Maps each byte to the char16_t of equal value; going through unsigned char keeps bytes above 127
 * positive.
 */
#include "app/widen.h"

namespace rivu {

WideString widen(std::string_view narrow) {
  WideString out;
  out.reserve(narrow.size());
  for (char c : narrow) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace rivu
