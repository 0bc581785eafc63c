#pragma once
// The reasons a pass reports in the player's words, each written once.

namespace rivu {

// A pass the player stopped (a file being fetched follows in parentheses).
inline constexpr char kPassStoppedText[] = "Обновление прервано";
// Signed metadata that does not verify (the cause follows).
inline constexpr char kBadSignatureText[] = "Подпись обновления неверна: ";

// A proxy on the way that cannot be reached, asks for a password or refuses (FailureKind::
// kProxy): the window's line, and what the player can do.
inline constexpr char kProxyFailureText[] = "Прокси-сервер недоступен или отказал в доступе";
inline constexpr char kProxyAdviceText[] = "Проверьте настройки прокси-сервера и повторите";

}  // namespace rivu
