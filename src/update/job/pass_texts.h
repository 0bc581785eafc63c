#pragma once
// The reasons a pass reports in the player's words, each written once.

namespace rivu {

// A pass the player stopped (a file being fetched follows in parentheses).
inline constexpr char kPassStoppedText[] = "Обновление прервано";
// Signed metadata that does not verify (the cause follows).
inline constexpr char kBadSignatureText[] = "Подпись обновления неверна: ";

}  // namespace rivu
