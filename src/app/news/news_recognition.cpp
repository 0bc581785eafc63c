/*
 * Decides recognition from where the marker and the tag text lie in the body.
 */
#include "app/news/news_recognition.h"

#include "platform/text.h"

namespace rivu {

bool IsNewsPageRecognised(std::string_view bodyHtml) {
  return Pos(kNewsMarker, bodyHtml) > 0 && Pos(kNewsTagText, bodyHtml) <= kNewsTagLimit;
}

}  // namespace rivu
