// The window's plain rules: the failure lines, the status colours' contrast on the skin's
// panel, the first folder proposal and the window's place on the screen.
#include <gtest/gtest.h>

#include <QColor>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>

#include "app/failure_text.h"
#include "app/folder_proposal.h"
#include "app/status_colors.h"
#include "app/window_placement.h"
#include "support/temp_dir.h"

namespace rivu {
namespace {

namespace fs = std::filesystem;

// The contrast ratio of two colours as the web's accessibility guidelines define it: (L1 +
// 0.05) / (L2 + 0.05) of their relative luminances, the lighter first; 1 to 21.
double ContrastRatio(const QColor& a, const QColor& b) {
  // Turns one sRGB channel (0 to 1) into linear light, with a straight segment below 0.04045 and a
  // 2.4 power curve above it: 0.5 gives ((0.5 + 0.055) / 1.055)^2.4 ≈ 0.214.
  const auto linear = [](double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
  };
  // Relative luminance weights green most and blue least; the weights add up to 1, so white is 1
  // and black is 0.
  const auto luminance = [&](const QColor& c) {
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
  };
  const double la = luminance(a);
  const double lb = luminance(b);
  // The lighter value goes over the darker, so the ratio is never below 1: white on black gives (1
  // + 0.05) / (0 + 0.05) = 21, which the checks at the end of the status colour test confirm.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Runs every listed kind through FailureReasonLine and demands a line that is non-empty, at most
// 50 characters long, has Cyrillic letters and no Latin letter, and differs from every earlier
// line; only kNone yields nothing.
TEST(FailureText, EachKindHasAShortRussianLineOfItsOwn) {
  const FailureKind kinds[] = {
      FailureKind::kServerUnreachable,
      FailureKind::kNotOnServer,
      FailureKind::kServerError,
      FailureKind::kTimeout,
      FailureKind::kDiskFull,
      FailureKind::kLocalFile,
      FailureKind::kBadData,
      FailureKind::kSignature,
      FailureKind::kRollback,
      FailureKind::kBusy,
      FailureKind::kCancelled,
      FailureKind::kProxy,
      FailureKind::kOther,
  };
  std::set<QString> seen;
  for (FailureKind kind : kinds) {
    const QString line = FailureReasonLine(kind);
    SCOPED_TRACE(line.toStdString());
    EXPECT_FALSE(line.isEmpty());
    EXPECT_LE(line.size(), 50);  // one short line
    EXPECT_TRUE(line.contains(QRegularExpression(QStringLiteral("[А-Яа-яЁё]"))));
    EXPECT_FALSE(line.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))));
    // std::set::insert reports false in .second when an equal line was already inserted, which is
    // how a duplicate is caught.
    EXPECT_TRUE(seen.insert(line).second) << "two kinds read alike";
  }
  EXPECT_TRUE(FailureReasonLine(FailureKind::kNone).isEmpty());
}

TEST(FailureText, SomeLinesAsTheyRead) {
  struct Case {
    FailureKind kind;
    const char* line;
  };
  const Case cases[] = {
      {FailureKind::kServerUnreachable, "Сервер обновлений недоступен"},
      {FailureKind::kNotOnServer, "Файл не найден на сервере"},
      {FailureKind::kDiskFull, "Недостаточно места на диске"},
      {FailureKind::kSignature, "Подпись обновления недействительна"},
  };
  for (const Case& c : cases) EXPECT_EQ(FailureReasonLine(c.kind), QString::fromUtf8(c.line));
}

// For every kind of failure, what the player can do, in Russian only: the technical detail
// lives in the tooltip and the log, never in these lines.
TEST(FailureText, EachKindSaysWhatThePlayerCanDoInRussianOnly) {
  struct Case {
    FailureKind kind;
    const char* line;
    const char* advice;
  };
  const Case cases[] = {
      {FailureKind::kServerUnreachable, "Сервер обновлений недоступен",
       "Проверьте подключение и повторите"},
      {FailureKind::kTimeout, "Сервер не отвечает: время ожидания истекло",
       "Проверьте подключение и повторите"},
      {FailureKind::kNotOnServer, "Файл не найден на сервере", "Попробуйте позже"},
      {FailureKind::kServerError, "Сервер обновлений ответил ошибкой", "Попробуйте позже"},
      {FailureKind::kDiskFull, "Недостаточно места на диске",
       "Освободите место на диске и повторите"},
      {FailureKind::kLocalFile, "Не удалось записать или прочитать файл на диске",
       "Проверьте права на папку игры"},
      {FailureKind::kBadData, "С сервера получены повреждённые данные", "Повторите проверку"},
      {FailureKind::kSignature, "Подпись обновления недействительна", "Попробуйте позже"},
      {FailureKind::kSignatureExpired, "Подпись сервера обновлений устарела", "Попробуйте позже"},
      {FailureKind::kRollback, "Сервер предлагает более старую версию игры", "Попробуйте позже"},
      {FailureKind::kBusy, "Игра уже обновляется другим запуском",
       "Дождитесь конца другого обновления"},
      {FailureKind::kCancelled, "Обновление остановлено", "Повторите проверку"},
      {FailureKind::kProxy, "Прокси-сервер недоступен или отказал в доступе",
       "Проверьте настройки прокси-сервера и повторите"},
      {FailureKind::kOther, "Причина записана в журнал", "Повторите проверку"},
  };
  const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
  std::set<QString> lines;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(FailureReasonLine(c.kind), QString::fromUtf8(c.line));
    // Without an installed version to fall back on, the advice stands alone; with one (the true
    // flag), the same advice gets one fixed clause appended, as the next check spells out.
    EXPECT_EQ(FailureAdvice(c.kind, false), QString::fromUtf8(c.advice));
    EXPECT_EQ(FailureAdvice(c.kind, true),
              QString::fromUtf8(c.advice) + QStringLiteral(" или играйте в установленную версию"));
    // Every produced text, the line and both advice forms, is checked for Latin letters, so no
    // technical term reaches what the player reads.
    for (const QString& text :
         {FailureReasonLine(c.kind), FailureAdvice(c.kind, false), FailureAdvice(c.kind, true)})
      EXPECT_FALSE(text.contains(latin)) << text.toStdString();
    EXPECT_TRUE(lines.insert(FailureReasonLine(c.kind)).second) << "two kinds read alike";
  }
  // kNone gives no advice even when an installed version exists, so the appended clause never
  // shows on its own.
  EXPECT_TRUE(FailureAdvice(FailureKind::kNone, true).isEmpty());
}

// A disk too small: the advice says how much is needed and how much is free, in Russian.
TEST(FailureText, DiskFullAdviceSaysTheFigures) {
  // 54ull << 20 is 54 × 1048576 = 56623104 bytes, shown as 54,0 with a decimal comma; 5ull << 20
  // likewise shows as 5,0.
  EXPECT_EQ(
      FailureAdvice(FailureKind::kDiskFull, false, 54ull << 20, 5ull << 20),
      QStringLiteral("Освободите место на диске (нужно 54,0 МБ, свободно 5,0 МБ) и повторите"));
  // Below one megabyte the free space is shown in whole bytes: 512 reads as 512 Б, with no decimal
  // part.
  EXPECT_EQ(FailureAdvice(FailureKind::kDiskFull, true, 54ull << 20, 512),
            QStringLiteral("Освободите место на диске (нужно 54,0 МБ, свободно 512 Б) и повторите"
                           " или играйте в установленную версию"));
  // Figures that do not show a shortage (a disk that filled up later) are not said.
  EXPECT_EQ(FailureAdvice(FailureKind::kDiskFull, false, 5, 54),
            QStringLiteral("Освободите место на диске и повторите"));
}

// The details join the whole reason and the log path line with a newline; an empty reason leaves
// only the log line, with no blank line before it.
TEST(FailureText, DetailsHoldTheWholeReasonAndTheLogPath) {
  struct Case {
    std::string reason;
    const char* expected;
  };
  const Case cases[] = {
      {"GET http://127.0.0.1/zv/live/a.bin.zip: 404 Not Found",
       "GET http://127.0.0.1/zv/live/a.bin.zip: 404 Not Found\nЖурнал: /s/rivu/launcher.log"},
      {"", "Журнал: /s/rivu/launcher.log"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FailureDetails(c.reason, "/s/rivu/launcher.log"), QString::fromUtf8(c.expected));
}

// Each status colour, and clBlue, must reach 4.5:1 against both panel colours, the top one and the
// bottom one; 4.5:1 is the guidelines' level for normal text.
TEST(StatusColors, ReadableOnTheWholePanelAndAFailureLooksLikeNothingElse) {
  struct Case {
    const char* what;
    TColor color;
  };
  const Case cases[] = {
      {"text", kStatusTextColor},       {"attention", kStatusAttentionColor},
      {"success", kStatusSuccessColor}, {"failure", kStatusFailureColor},
      {"laid-out blue", clBlue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (TColor panel : {kStatusPanelColor, kStatusPanelBottomColor})
      EXPECT_GE(ContrastRatio(ColorToQColor(c.color), ColorToQColor(panel)), 4.5);
  }
  // A failure has a colour of its own.
  for (TColor other : {kStatusTextColor, kStatusAttentionColor, kStatusSuccessColor, clBlue})
    EXPECT_NE(other, kStatusFailureColor);
  // The grey the status line used to have does not pass; the ratio itself is the known one.
  EXPECT_LT(ContrastRatio(QColor(0x76, 0x76, 0x76), ColorToQColor(kStatusPanelColor)), 4.5);
  // These two checks test ContrastRatio itself at the ends of its scale: 21 for black on white and
  // 1 for a colour on itself.
  EXPECT_NEAR(ContrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
  EXPECT_NEAR(ContrastRatio(Qt::white, Qt::white), 1.0, 1e-9);
}

// In the table, true comes only for the first two cases: absolute folders that hold the game and
// are neither the home folder, a folder above it nor the root. Without the game, or for a relative
// or empty path, the answer is false.
TEST(FolderProposal, TheRule) {
  const std::string home = "/home/ann";
  struct Case {
    const char* what;
    std::string folder;
    bool holdsGame;
    bool proposed;
  };
  const Case cases[] = {
      {"the game is there", "/home/ann/Games/TessaryII", true, true},
      {"the game is in a folder outside home", "/opt/tessary", true, true},
      {"only the launcher, in the download folder", "/home/ann/Downloads", false, false},
      {"only the launcher, on the desktop", "/home/ann/Desktop", false, false},
      {"only the launcher, in a folder made for it", "/opt/tessary", false, false},
      {"an empty folder", "/home/ann/T2", false, false},
      {"the home folder", "/home/ann", false, false},
      {"the home folder with a trailing separator", "/home/ann/", true, false},
      {"the home folder, game or not", "/home/ann", true, false},
      {"above the home folder", "/home", true, false},
      {"the root", "/", true, false},
      {"a relative path", "games", true, false},
      {"no folder", "", true, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ProposesLaunchersFolder(c.folder, home, c.holdsGame), c.proposed) << c.what;
  // A trailing separator on the home folder is not doubled: the default is home joined with
  // Games/TessaryII.
  EXPECT_EQ(DefaultInstallFolder("/home/ann/"), "/home/ann/Games/TessaryII");
}

// Three folders get the launcher file, but only `game` also holds system/zv.bin, so only it is
// proposed; the other two fall back to the default under the home folder.
TEST(FolderProposal, ReadsTheLaunchersFolder) {
  test::TempDir home;
  const fs::path game = home.path() / "apps/tessary";
  const fs::path downloads = home.path() / "Downloads";
  const fs::path alone = home.path() / "T2";
  for (const fs::path& f : {game, downloads, alone}) {
    fs::create_directories(f);
    std::ofstream(f / "TessaryII.exe") << "launcher";
  }
  fs::create_directories(game / "system");
  std::ofstream(game / "system/zv.bin") << "marker";
  std::ofstream(downloads / "letter.txt") << "the player's own";
  const std::string h = home.path().string();
  const std::string fallback = (home.path() / "Games/TessaryII").string();
  EXPECT_EQ(ProposedInstallFolder((game / "TessaryII.exe").string(), h), game.string());
  EXPECT_EQ(ProposedInstallFolder((downloads / "TessaryII.exe").string(), h), fallback);
  EXPECT_EQ(ProposedInstallFolder((alone / "TessaryII.exe").string(), h), fallback);
  // A launcher directly in the home folder, and one in a folder that does not exist, both get the
  // default folder.
  std::ofstream(home.path() / "TessaryII.exe") << "launcher";
  EXPECT_EQ(ProposedInstallFolder((home.path() / "TessaryII.exe").string(), h), fallback);
  EXPECT_EQ(ProposedInstallFolder((home.path() / "missing/TessaryII.exe").string(), h), fallback);
}

TEST(WindowPlacement, LaidOutWhenItFitsElseCentredNeverOffScreen) {
  const QSize window(812, 615);
  struct Case {
    const char* what;
    QRect available;
    QPoint expected;
  };
  const Case cases[] = {
      {"a large screen", QRect(0, 0, 1920, 1080), QPoint(266, 118)},
      {"just large enough", QRect(0, 0, 1078, 733), QPoint(266, 118)},
      {"1024x768", QRect(0, 0, 1024, 768), QPoint(106, 76)},
      {"1280x1024 at scale 1.25", QRect(0, 0, 1024, 819), QPoint(106, 102)},
      {"a panel on the left", QRect(300, 0, 1620, 1080), QPoint(704, 232)},
      {"a second screen to the right", QRect(1920, 0, 1024, 768), QPoint(2026, 76)},
      {"smaller than the window", QRect(0, 24, 800, 576), QPoint(0, 24)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // With a panel on the left the area starts at x = 300, past 266, so the laid-out point is
    // refused and the window is centred at 300 + (1620 − 812) / 2 = 704; a second screen at x =
    // 1920 likewise centres at 1920 + 106.
    const QPoint at = WindowPlacement(c.available, window);
    EXPECT_EQ(at, c.expected);
    // Containment is checked only when the area can hold the window; in the last case the area is
    // smaller, and the window is pinned to its top-left corner (0, 24) instead.
    if (c.available.width() >= window.width() && c.available.height() >= window.height()) {
      EXPECT_TRUE(c.available.contains(QRect(at, window)));
    }
  }
}

}  // namespace
}  // namespace rivu
