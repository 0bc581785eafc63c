#pragma once
// TRivu, the launcher's one window: a borderless window cut to the shape of its skin, with the
// news pane, a status line, two progress bars and the image buttons. It owns the update job
// record, decides at creation between the install page and an immediate update, runs update
// passes on a worker thread and follows them with a 50 ms timer.
//
// The controls declared with the window come from its Qt Designer form (resources/rivu.ui);
// FormCreate builds the others. Controls and handlers are public, in the manner of a form
// class, so that the start-up code and the tests reach them by name.
//
// Threads: a pass runs on one worker thread. Its completion report arrives on the worker and
// is carried to the window's thread by a blocking queued call, so every change of the window
// and the "version" write happen on the window's thread, the report still precedes the end of
// the pass, and an error in the success handling still turns into a failure report. Closing
// the window, or destroying it, during a pass sets the record's stop request and waits for the
// worker.
#include <QWidget>
#include <chrono>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/folder_dialog.h"
#include "app/message_boxes.h"
#include "app/state/download_size_check.h"
#include "app/state/pass_result.h"
#include "app/state/transfer_speed.h"
#include "platform/desktop/desktop.h"
#include "platform/package_files.h"
#include "platform/text.h"
#include "update/update.h"
#include "widgets/color.h"

class QFrame;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QTimer;
class QToolButton;

namespace Ui {
class TRivu;
}

namespace rivu {

class TGradientProgressBar;
class TImageButton;
class TShapedForm;

// The outside facilities the window uses.
struct TRivuServices {
  MessageBoxes* messages = nullptr;
  FolderDialog* folders = nullptr;
  // The running launcher's full path (UTF-8); empty: the path the process started from.
  std::string launcherPath;
  // Whether FormCreate builds the news pane (when it is part of the build).
  bool newsPane = true;
  // Gives the window its name in the taskbar; null: the taskbar shows "Rivu".
  Desktop* desktop = nullptr;
  // Where the list of the launcher package's files comes from (package_files.h): a launcher its
  // package installed belongs to the recorded installation and never replaces itself.
  std::string packageFileList = kAskPackageManager;
  // The program's first command-line argument, for the passes' self-update policy
  // (PolicyFromArgument).
  std::string firstArgument;
};

class TRivu : public QWidget {
  Q_OBJECT

 public:
  // Builds the window and runs FormCreate, which may start a pass at once. `Settings` must
  // exist. When creation fails the setup error is shown and TerminateRequested() is true.
  explicit TRivu(TRivuServices services, QWidget* parent = nullptr);
  ~TRivu() override;

  // Set when the window asked the application to end (creation failed, or the exit button).
  bool TerminateRequested() const { return terminateRequested_; }

  // Declared controls (the form).
  TShapedForm* shape = nullptr;
  QLabel* name1 = nullptr;
  TImageButton* ImageButton1 = nullptr;
  // Beside the close cross: minimises the window (the frameless window has no title bar).
  QToolButton* minimise1 = nullptr;
  QLabel* Label5 = nullptr;
  QFrame* bevel1 = nullptr;
  QFrame* bevel2 = nullptr;
  TGradientProgressBar* cbar = nullptr;
  TGradientProgressBar* gbar = nullptr;
  QToolButton* dopen = nullptr;
  QLineEdit* dname = nullptr;
  // Members made by FormCreate.
  TImageButton* playbtn = nullptr;
  TImageButton* exitbtn = nullptr;
  TImageButton* installbtn = nullptr;
  TImageButton* checkbtn = nullptr;
  QWidget* newsbrowser = nullptr;
  // The line under the bars that says why a pass failed (its tooltip: the whole reason and
  // where the log lies); hidden otherwise.
  QLabel* reason1 = nullptr;
  // Under it: what the player can do about that failure (retry, check the connection, free
  // space, try later, play the installed version); the same tooltip.
  QLabel* advice1 = nullptr;
  // The same line while a pass downloads: its speed and the time left, or that it waits for
  // the server.
  QLabel* speed1 = nullptr;
  // The same line after a successful pass: the version installed and what the pass did.
  QLabel* result1 = nullptr;
  // On the advice line after the player stopped a pass: the link that continues it (Enter
  // does the same).
  QLabel* continue1 = nullptr;
  // On the install page, under the folder: the size the game downloads (once the server has
  // answered) and the space free where the folder is.
  QLabel* size1 = nullptr;
  TransferSpeed transferSpeed_;
  QTimer* progresstimer = nullptr;
  std::unique_ptr<TUpdateThreadParam> job;

  // The flow (main window).
  void FormCreate();
  void installing(bool mode);
  void updateing(bool show);
  // `folder` is taken by value: callers pass InstallDir itself, which installing() rewrites.
  void updateit(WideString folder);
  void fullcheck();
  void startupdate();
  void progresstick();
  // The same at `now` (the timer's tick passes the clock's time).
  void progresstick(std::chrono::steady_clock::time_point now);
  // The speed line under the bars, from the job's byte counters.
  void ShowTransfer();
  // The pass's report, on the window's thread: records the version after a success (an error
  // there leaves to the engine, which reports a failure instead) and shows the outcome.
  void updatedone(const UpdateOutcome& outcome);
  void updatedone(bool success);
  void exitclick();
  void ImageButton1Click();
  void FormClose();
  void playit();

  // Install location and settings.
  void dnameChange();
  bool checkzvexist();
  void dopenClick();
  bool browsefolder(QWidget* owner, const std::string& title, std::string& path);
  void installit();
  bool copyself();
  // Asks the server once, in the background, how much a new installation downloads.
  void StartDownloadSizeCheck();
  void ShowInstallSizes();

  // What the status line says at the start and the end of a pass. The end of a pass calls
  // ShowSuccess or ShowFailure; the failure's kind becomes a short reason line under the bars.
  // A success says "Обновление успешно" after an update and after a full check alike.
  void ShowPassStarted();
  void ShowSuccess();
  void ShowFailure(const UpdateOutcome& outcome);
  // After a stop the player asked for: a pause, not a failure. The status line says so in its
  // usual colour, the bars keep what was done, and the window offers to continue: a normal
  // pass, which resumes the downloads the stop kept.
  void ShowPaused();
  bool Paused() const { return paused_; }
  // Continues a paused update (the link on the advice line, or Enter).
  void ContinueUpdate();

  // The keyboard: Enter presses the page's default button ("Далее" on the install page,
  // the pause's "Продолжить" after a stop, "Играть" when it is enabled) unless a button has the
  // focus (then Enter or Space presses that one); Esc stops a running pass, else closes the window.
  // Tab moves the focus through the visible, enabled controls of the page, the focused button
  // drawing its focus frame; the install page starts with the focus in the folder edit, the update
  // page with no button focused.
  void PressDefault();
  void PressEscape();

  // The status line's text as shown now (shortened to fit when it must; the whole text is its
  // tooltip).
  QString StatusText() const;

  // True while a pass runs (between the start of its worker and the end of its report).
  bool PassRunning() const;
  // Sets the stop request and waits for the current pass to end; the window stays usable.
  void StopPass();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void ApplyDeclaredSettings();
  void SetUpKeyboard();
  void SetTabOrder();
  void ReleaseFocusFrom(std::initializer_list<QWidget*> controls);
  TImageButton* MakeButton(int normal, int over, int down, QPoint position, QSize size,
                           void (TRivu::*click)());
  // Shows `text` at `position`; a text too long for the room left of the panel's divider is
  // shortened in the middle, its first `keep` characters always shown.
  void SetStatus(const QString& text, QPoint position, TColor color, int keep = 0);
  void ShowReason(const QString& line, const QString& advice, const QString& details);
  void ShowApplicationTitleInTaskbar();
  void StartPass(bool full);
  // Shows the set-up error, `why` in the log and the message's details.
  void ShowSetupError(const std::string& why);
  // The job record's completion callback: carries the outcome to the window's thread with a
  // blocking call and rethrows there what the handler raised.
  void OnPassFinished(const UpdateOutcome& outcome);

  std::unique_ptr<Ui::TRivu> ui_;
  TRivuServices services_;
  std::thread worker_;
  bool terminateRequested_ = false;
  bool closing_ = false;
  // Whether the running pass has named a file yet (until then the status says that the pass
  // is looking for updates).
  bool fileSeen_ = true;
  // The status text the last tick put on the line, the line as it showed it, and when: a new
  // text waits until it has stood kStatusHold (a game of many small files would otherwise
  // change the name at every tick, faster than it can be read).
  QString tickText_, tickShown_;
  std::chrono::steady_clock::time_point tickTextAt_{};
  // After a failed pass that left the last completed installation as it was: the play button
  // starts that installed version although the bars are empty.
  bool playInstalled_ = false;
  // The player stopped the last pass (Esc) and may continue it.
  bool paused_ = false;
  // What the running pass plans to bring, and what it started from, for its result line.
  PassWorkRecorder passWork_;
  uint32_t versionBefore_ = 0;
  bool passFull_ = false;
  // The install page's question to the server, and its answer (nothing until it came).
  std::unique_ptr<DownloadSizeCheck> sizeCheck_;
  std::optional<uint64_t> downloadSize_;
};

}  // namespace rivu
