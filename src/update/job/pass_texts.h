#pragma once
// The reasons a pass reports in the player's words, each written once.

namespace rivu {

// A pass the player stopped (a file being fetched follows in parentheses).
inline constexpr char kPassStoppedText[] = "Обновление прервано";
// Signed metadata that does not verify (the cause follows).
inline constexpr char kBadSignatureText[] = "Подпись обновления неверна: ";
// Signed metadata whose time ran out before the publisher renewed it (the cause follows).
inline constexpr char kExpiredSignatureText[] = "Подпись обновления устарела: ";
// No server delivered the manifest (the last server tried and its cause follow).
inline constexpr char kManifestNotFetchedText[] = "Не удалось скачать список обновлений с сервера ";
// A manifest that cannot be read (its name and the cause follow).
inline constexpr char kManifestUnreadableText[] = "Не удалось открыть файл ";
// A patch server address that cannot be read (the cause follows in parentheses).
inline constexpr char kBadServerAddressText[] = "Неверный адрес сервера обновлений";
// No patch server address at all.
inline constexpr char kNoServerText[] = "Ошибка определения ip адреса сервера обновлений";
// A failure while the files were brought up to date (the folder and the cause follow).
inline constexpr char kFilesNotUpdatedText[] = "Ошибка при скачивании обновления ";

}  // namespace rivu
