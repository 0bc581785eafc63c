// What the player reads after a failed pass, against a real nginx: the status line, the reason
// and the advice under the bars are Russian only, while their tooltip and the launcher's log
// keep the technical detail (libcurl's text, the server, the HTTP status). A signature that is
// merely out of date says so, and a pass that failed before it changed a file leaves the
// installed version playable, unless another update is running on it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include <QLabel>
#include <QRegularExpression>
#include <algorithm>
#include <filesystem>
#include <functional>

#include "app/app_texts.h"
#include "app/failure_text.h"
#include "app/state/launcher_settings.h"
#include "platform/launcher_log.h"
#include "platform/text.h"
#include "platform/unique_fd.h"
#include "support/run_tool.h"
#include "support/trusted_publisher.h"
#include "trust/trusted_keys.h"
#include "trust/utc_time.h"
#include "widgets/image_button.h"
#include "window_fixture.h"

namespace rivu::test {
namespace {

namespace fs = std::filesystem;

const std::map<std::string, PublishedFile> kGame = {
    {"Data\\a.bin", {std::string(70000, 'a'), 1, 1}},
    {"system\\zv.bin", {"marker", 1, 1}},
    {"system\\zv.exe", {"client", 1, 1}},
};

bool HasLatin(const QString& text) {
  return text.contains(QRegularExpression(QStringLiteral("[A-Za-z]")));
}

class FailureWordsTest : public WindowTest {
 protected:
  // A first pass of the window installs what the server offers; the window is closed again.
  void Install() {
    TRivu& w = MakeWindowInGameFolder();
    WaitForPass();
    ASSERT_EQ(w.StatusText(), QString::fromUtf16(kUpdateSucceededText));
    ASSERT_GT(StoredVersion(), 0);
    DestroyWindow();
  }

  // The window after a pass that failed with `kind`.
  TRivu& FailedPass(FailureKind kind) {
    TRivu& w = MakeWindow(LauncherInGameFolder());
    WaitForPass();
    EXPECT_EQ(w.StatusText(), QString::fromUtf16(kUpdateFailedText));
    EXPECT_EQ(w.reason1->text(), FailureReasonLine(kind));
    return w;
  }

  // Every line the player reads is Russian and whole; the tooltip holds the reason, with its
  // technical detail, as the log keeps it, and where the log lies.
  void ExpectRussianLinesAndDetailBehind(TRivu& w) {
    for (QLabel* line : {w.name1, w.reason1, w.advice1}) {
      SCOPED_TRACE(line->objectName().toStdString());
      EXPECT_TRUE(line->isVisible());
      EXPECT_TRUE(line->text().contains(QRegularExpression(QStringLiteral("[А-Яа-я]"))));
      EXPECT_FALSE(HasLatin(line->text())) << line->text().toStdString();
      EXPECT_FALSE(line->text().contains(QChar(0x2026))) << "shortened";
    }
    const QString details = w.reason1->toolTip();
    EXPECT_EQ(w.advice1->toolTip(), details);
    EXPECT_EQ(w.name1->toolTip(), details);
    EXPECT_TRUE(details.endsWith(QString::fromStdString(LauncherLogPath())));
    const QString reason = details.section(QLatin1Char('\n'), 0, 0);
    EXPECT_TRUE(HasLatin(reason)) << reason.toStdString();
    EXPECT_NE(LogText().find(reason.toStdString()), std::string::npos) << LogText();
  }

  // The lock another pass holds on the installation folder, while a case wants one.
  UniqueFd otherPass_;
};

TEST_F(FailureWordsTest, EachFailureReadsInRussianWithItsDetailInTheTooltipAndTheLog) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    FailureKind kind;
    const char* detail;  // a piece of the technical reason
    bool playable;       // the installed version may still be played
  };
  const Case cases[] = {
      {"connection refused", [] { PatchHost = u"127.0.0.1:9"; }, FailureKind::kServerUnreachable,
       "127.0.0.1:9", true},
      {"manifest missing on the server",
       [this] { fs::remove(server_.nginx().root() / "zv/live/update.crc.zip"); },
       FailureKind::kNotOnServer, "404", true},
      {"connection refused, the client gone from the installation",
       [this] {
         PatchHost = u"127.0.0.1:9";
         fs::remove(fs::path(GameFolder()) / "system/zv.exe");
       },
       FailureKind::kServerUnreachable, "127.0.0.1:9", false},
      {"a damaged file in the new version: the pass had begun to change files",
       [this] {
         std::map<std::string, PublishedFile> next = kGame;
         next["Data\\a.bin"] = {std::string(70000, 'b'), 2, 1};
         server_.Publish(next);
         server_.Tamper("Data\\a.bin", "this is not LZMA data at all");
       },
       FailureKind::kBadData, "a.bin", false},
      {"connection refused after an earlier pass failed halfway through the files",
       [this] {
         std::map<std::string, PublishedFile> next = kGame;
         next["Data\\a.bin"] = {std::string(70000, 'b'), 2, 1};
         server_.Publish(next);
         server_.Tamper("Data\\a.bin", "this is not LZMA data at all");
         MakeWindow(LauncherInGameFolder());
         WaitForPass();
         DestroyWindow();
         PatchHost = u"127.0.0.1:9";
       },
       FailureKind::kServerUnreachable, "127.0.0.1:9", false},
      {"another update of the installation is running: it replaces the game's files",
       [this] {
         otherPass_.Reset(::open(GameFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
         ASSERT_EQ(::flock(otherPass_.Get(), LOCK_EX | LOCK_NB), 0);
       },
       FailureKind::kBusy, "another update", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    otherPass_.Reset();
    fs::remove_all(GameFolder());
    PatchHost = Widen(server_.nginx().host());
    server_.Publish(kGame);
    Install();
    c.arrange();
    TRivu& w = FailedPass(c.kind);
    ExpectRussianLinesAndDetailBehind(w);
    EXPECT_TRUE(w.reason1->toolTip().contains(QString::fromUtf8(c.detail)));
    EXPECT_EQ(w.advice1->text(), FailureAdvice(c.kind, c.playable));
    EXPECT_EQ(w.playbtn->isEnabled(), c.playable);
    EXPECT_TRUE(w.checkbtn->isEnabled());
    DestroyWindow();
  }
  otherPass_.Reset();
}

TEST_F(FailureWordsTest, AnOutOfDateSignatureSaysSoAndTheInstalledVersionStaysPlayable) {
  TempDir keys, game;
  const std::string secret = MakeTrustedPublisher(keys.path(), home_.path());
  for (const auto& [path, file] : kGame) {
    std::string native = path;
    std::replace(native.begin(), native.end(), '\\', '/');
    game.Write(native, file.content);
  }
  const ToolResult built = RunTool({RIVU_PATCH_EXE, "build", "--version", "1", "--sign", secret,
                                    game.str(), server_.nginx().root().string()});
  ASSERT_EQ(built.exitCode, 0) << built.output;
  Install();

  // The publisher did not renew the signature in time: sound, but out of date.
  Resign(server_.nginx().root() / "zv/live/update.sig", secret, trust::TrustedKeys(),
         [](trust::SignedMetadata& m) { m.expires = trust::NowUtc() - std::chrono::hours(1); });
  TRivu& w = FailedPass(FailureKind::kSignatureExpired);
  EXPECT_EQ(w.reason1->text(), QStringLiteral("Подпись сервера обновлений устарела"));
  EXPECT_EQ(w.advice1->text(),
            QStringLiteral("Попробуйте позже или играйте в установленную версию"));
  ExpectRussianLinesAndDetailBehind(w);
  EXPECT_TRUE(w.reason1->toolTip().contains(QStringLiteral("expired")));
  EXPECT_TRUE(w.playbtn->isEnabled());

  // A check asked for again fails the same way: the play button stays usable.
  Click(w.checkbtn);
  EXPECT_FALSE(w.playbtn->isEnabled());  // while the pass runs
  WaitForPass();
  EXPECT_EQ(w.reason1->text(), FailureReasonLine(FailureKind::kSignatureExpired));
  EXPECT_TRUE(w.playbtn->isEnabled());
}

}  // namespace
}  // namespace rivu::test
