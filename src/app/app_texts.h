#pragma once
// The launcher window's fixed names and Russian texts, used exactly as they stand.
namespace rivu {

// "Cистема" begins with the Latin capital C (U+0043); the rest of the title is Cyrillic.
inline constexpr char16_t kApplicationTitle[] =
    u"Tessary II \u0043истема автоматического обновления";
// The named lock of the single instance and the caption other instances find the window by.
inline constexpr char kInstanceLockName[] = "Rivu";
inline constexpr char kMainWindowCaption[] = "Rivu";
// A top-level window whose class name or title holds this (ASCII case ignored) is the client.
inline constexpr char kClientMarker[] = "_$%000moveaxbx";

inline constexpr char16_t kClientRunningText[] =
    u"Клиент Tessary II уже запущен! Пожалуйста выйдите из игры и попробуйте снова.";
inline constexpr char16_t kSetupErrorText[] = u"Произошла ошибка при установке или обновлении";
inline constexpr char16_t kChooseFolderText[] = u"Выберите директорию для инсталляции  ";
inline constexpr char16_t kUpdateSucceededText[] = u"Обновление успешно";
inline constexpr char16_t kUpdateFailedText[] = u"Произошла ошибка при обновлении файла";
inline constexpr char16_t kLoadingFileText[] = u"Загрузка файла";
inline constexpr char16_t kCheckingFileText[] = u"Проверка файла:  ";
inline constexpr char16_t kGameWillBeUpdatedText[] = u"Игра будет обновлена до последней версии";
inline constexpr char16_t kGameWillBeDownloadedText[] =
    u"Будет скачена и установлена последняя версия игры(~4гб)";
inline constexpr char kFolderDialogTitle[] = "Выберите папку для установки";
inline constexpr char16_t kCannotCreateFolderText[] = u"Не удалось создать директорию ";

// What the status line says at moments where the player would otherwise see no answer.
inline constexpr char16_t kCheckingUpdatesText[] = u"Проверка обновлений…";
inline constexpr char16_t kStartingGameText[] = u"Запуск игры…";
inline constexpr char16_t kGameStartFailedText[] = u"Не удалось запустить игру";
// After the player stopped a pass (Esc): a pause, and the offer to continue it.
inline constexpr char16_t kUpdatePausedText[] = u"Обновление приостановлено";
inline constexpr char16_t kContinueUpdateText[] = u"Продолжить";
inline constexpr char16_t kContinueUpdateHint[] = u"(Enter) — загрузка продолжится с того же места";

// Below a folder: the file that shows an existing installation.
inline constexpr char16_t kGameMarkerFile[] = u"\\system\\zv.bin";
// Appended to a chosen parent folder. The folder edit shows native paths, so the separator is
// the native one.
inline constexpr char16_t kGameFolderName[] = u"/TessaryII";
// The path below the patch host that every pass uses.
inline constexpr char16_t kLiveServerPath[] = u"zv\\live";

}  // namespace rivu
