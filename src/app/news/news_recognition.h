#pragma once
// The test that decides whether a loaded page is the publisher's news page, and so whether
// the pane shows it.
#include <string_view>

namespace rivu {

// The marker a news page carries in its body.
inline constexpr char kNewsMarker[] = "rivu";
// The tag text whose first occurrence must not lie beyond kNewsTagLimit.
inline constexpr char kNewsTagText[] = "DIV";
inline constexpr size_t kNewsTagLimit = 50;

// `bodyHtml` is the body's inner HTML in the system code page (UTF-8); positions count its
// bytes from 1. Recognised when "rivu" occurs (exact case) and the first "DIV" (exact case)
// starts at position 50 or before, or does not occur at all. Chromium writes tag names in
// lower case, so in practice "DIV" is found only in the page's text.
bool IsNewsPageRecognised(std::string_view bodyHtml);

}  // namespace rivu
