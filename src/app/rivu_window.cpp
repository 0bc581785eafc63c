#include "app/rivu_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QShortcut>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <chrono>
#include <exception>
#include <filesystem>
#include <iterator>
#include <utility>

#include "app/app_texts.h"
#include "app/failure_text.h"
#include "app/folder_proposal.h"
#include "app/installed_game.h"
#include "app/interface_font.h"
#include "app/progress_text.h"
#include "app/qstring_wide.h"
#include "app/skin_resources.h"
#include "app/start_decision.h"
#include "app/start_input_hold.h"
#include "app/state/launcher_settings.h"
#include "app/state/update_request_builder.h"
#include "app/status_colors.h"
#include "app/status_line.h"
#include "app/window_placement.h"
#include "platform/error.h"
#include "platform/launcher_log.h"
#include "platform/program_path.h"
#include "platform/registry.h"
#include "ui_rivu.h"
#include "update/update.h"
#include "widgets/gradient_progress_bar.h"
#include "widgets/image_button.h"
#include "widgets/shaped_form.h"

#include "app/game/game_launch.h"
// The news pane is built where Qt WebEngine is available (the build defines this then).
#ifdef RIVU_HAS_NEWS_PANE
#include "app/news/news_pane.h"
#endif

namespace rivu {
namespace {

// Both progress bars run from this colour to the next.
constexpr TColor kBarBeginColor = 11368785;  // red 81, green 121, blue 173
constexpr TColor kBarEndColor = 16767347;    // red 115, green 217, blue 255
constexpr TColor kTitleColor = 8691373;      // red 173, green 158, blue 132

const QPoint kStatusDuringPass(135, 495);
// The reason line lies under the bars, aligned with them.
const QRect kReasonLine(40, 555, kStatusRightLimit - 40, 17);
// The advice line right under it, still on the panel.
const QRect kAdviceLine(40, 572, kStatusRightLimit - 40, 17);

QString ToQString(const char16_t* text) {
  return QString::fromUtf16(text);
}
QString ToQString(const char* text) {
  return QString::fromUtf8(text);
}

// A hidden line of text under the bars (the reason of a failure, the advice, the speed), in the
// interface font and the given colour.
QLabel* MakeLineUnderTheBars(QWidget* parent, const QString& name, const QRect& geometry,
                             TColor color) {
  auto* line = new QLabel(parent);
  line->setObjectName(name);
  line->setGeometry(geometry);
  line->setFont(InterfaceFont(12));
  QPalette palette = line->palette();
  palette.setColor(QPalette::WindowText, ColorToQColor(color));
  line->setPalette(palette);
  line->hide();
  return line;
}

}  // namespace

TRivu::TRivu(TRivuServices services, QWidget* parent)
    // Without a frame the window manager draws no minimise button; the hint keeps minimising
    // among what it allows (its own shortcut), and the window draws a small control of its own.
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint),
      ui_(std::make_unique<Ui::TRivu>()),
      services_(std::move(services)) {
  InitSkinResources();
  if (services_.launcherPath.empty()) services_.launcherPath = RunningProgramPath();
  ui_->setupUi(this);
  shape = ui_->shape;
  name1 = ui_->name1;
  ImageButton1 = ui_->ImageButton1;
  Label5 = ui_->Label5;
  bevel1 = ui_->bevel1;
  bevel2 = ui_->bevel2;
  cbar = ui_->cbar;
  gbar = ui_->gbar;
  dopen = ui_->dopen;
  dname = ui_->dname;
  ApplyDeclaredSettings();
  SetUpKeyboard();
  FormCreate();
  ShowApplicationTitleInTaskbar();
}

TRivu::~TRivu() {
  closing_ = true;
  sizeCheck_.reset();  // stops the install page's question to the server
  StopPass();
}

// The settings of the declared controls that are not Qt properties, so that the form cannot
// carry them: fonts in pixels, colours, the bars' look, the pictures named by the form's
// "image*" properties, and the event handlers.
void TRivu::ApplyDeclaredSettings() {
  setFixedSize(812, 615);
  const QScreen* screen = this->screen();
  move(WindowPlacement(screen ? screen->availableGeometry() : QRect(), size()));
  setWindowTitle(kMainWindowCaption);
  setAutoFillBackground(true);
  QPalette face = palette();
  face.setColor(QPalette::Window, ColorToQColor(clBtnFace));
  face.setColor(QPalette::WindowText, ColorToQColor(clWindowText));
  setPalette(face);
  // The layout's "MS Sans Serif" and "Tahoma" are not found here; the shipped interface font
  // takes their place at the same pixel sizes (interface_font.h says why this one).
  setFont(InterfaceFont(12));

  shape->SetAutoSize(true);
  shape->SetCaptionColor(clBlack);
  shape->SetAlwaysMove(true);

  name1->setFont(InterfaceFont(13));
  // Names come from the server's manifest: shown as plain text, never as markup.
  name1->setTextFormat(Qt::PlainText);
  SetStatus(ToQString(kChooseFolderText), name1->pos(), clBlue);

  reason1 = MakeLineUnderTheBars(this, QStringLiteral("reason1"), kReasonLine, kStatusFailureColor);
  advice1 = MakeLineUnderTheBars(this, QStringLiteral("advice1"), kAdviceLine, kStatusTextColor);
  speed1 = MakeLineUnderTheBars(this, QStringLiteral("speed1"), kReasonLine, kStatusTextColor);
  speed1->setTextFormat(Qt::PlainText);
  result1 = MakeLineUnderTheBars(this, QStringLiteral("result1"), kReasonLine, kStatusTextColor);
  size1 = MakeLineUnderTheBars(this, QStringLiteral("size1"), kReasonLine, kStatusTextColor);
  size1->setTextFormat(Qt::PlainText);
  continue1 =
      MakeLineUnderTheBars(this, QStringLiteral("continue1"), kAdviceLine, kStatusTextColor);
  continue1->setTextFormat(Qt::RichText);
  continue1->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  continue1->setText(QStringLiteral("<a href=\"continue\">%1</a> %2")
                         .arg(ToQString(kContinueUpdateText), ToQString(kContinueUpdateHint)));
  connect(continue1, &QLabel::linkActivated, this, [this] { ContinueUpdate(); });

  Label5->setText(ToQString(kApplicationTitle));
  Label5->setFont(InterfaceFont(12));
  QPalette title = Label5->palette();
  title.setColor(QPalette::WindowText, ColorToQColor(kTitleColor));
  Label5->setPalette(title);
  Label5->adjustSize();

  for (TGradientProgressBar* bar : {cbar, gbar}) {
    bar->SetMin(0);
    bar->SetMax(100);
    bar->SetPosition(0);
    bar->SetStep(1);
    bar->SetOrientation(TBarOrientation::orHorizontal);
    bar->SetStyle(TBarStyle::sExSolid);
    bar->SetShowText(false);
    bar->SetColor(clWhite);
    bar->SetBevelOuter(TBarBevel::bvNone);
    bar->SetBarBevelOuter(TBarBevel::bvNone);
  }

  auto picture = [](QWidget* w, const char* property) {
    TAlphaImage image;
    image.LoadFromResource(w->property(property).toString());
    return image;
  };
  ImageButton1->SetImageNormal(picture(ImageButton1, "imageNormal"));
  ImageButton1->SetImageDown(picture(ImageButton1, "imageDown"));
  ImageButton1->SetImageOver(picture(ImageButton1, "imageOver"));
  ImageButton1->SetButtonLayout(TImageButtonLayout::pbsImageAbove);
  ImageButton1->SetButtonStyle(TImageButtonStyle::pbsNoFrame);
  ImageButton1->OnClick = [this](QObject*) { ImageButton1Click(); };

  // Left of the close cross: a small dash that minimises the window.
  minimise1 = new QToolButton(this);
  minimise1->setObjectName(QStringLiteral("minimise1"));
  minimise1->setGeometry(737, 13, 23, 23);
  minimise1->setAutoRaise(true);
  minimise1->setFocusPolicy(Qt::NoFocus);
  minimise1->setText(QStringLiteral("–"));
  minimise1->setToolTip(QStringLiteral("Свернуть"));
  minimise1->setStyleSheet(
      QStringLiteral("QToolButton { border: none; background: transparent; "
                     "color: #849ead; font-size: 18px; font-weight: bold; }"
                     "QToolButton:hover { color: #ffffff; }"));
  connect(minimise1, &QToolButton::clicked, this, [this] { showMinimized(); });

  connect(dopen, &QToolButton::clicked, this, [this] { dopenClick(); });
  dopen->setToolTip(QString::fromUtf8(kFolderDialogTitle));
  // The title, the status lines, the bars and their frames move the window as the bare skin
  // does.
  for (QWidget* w :
       {static_cast<QWidget*>(Label5), static_cast<QWidget*>(name1), static_cast<QWidget*>(reason1),
        static_cast<QWidget*>(advice1), static_cast<QWidget*>(speed1),
        static_cast<QWidget*>(result1), static_cast<QWidget*>(bevel1),
        static_cast<QWidget*>(bevel2), static_cast<QWidget*>(cbar), static_cast<QWidget*>(gbar)})
    shape->DragBy(w);
  connect(dname, &QLineEdit::textChanged, this, [this] { dnameChange(); });
}

TImageButton* TRivu::MakeButton(int normal, int over, int down, QPoint position, QSize size,
                                void (TRivu::*click)()) {
  auto* button = new TImageButton(this);
  button->SetImageNormal(LoadRcData(normal));
  button->SetImageOver(LoadRcData(over));
  button->SetImageDown(LoadRcData(down));
  if (size.isEmpty()) size = QSize(button->ImageNormal().Width(), button->ImageNormal().Height());
  button->setGeometry(QRect(position, size));
  button->SetButtonStyle(TImageButtonStyle::pbsNoFrame);
  button->OnClick = [this, click](QObject*) { (this->*click)(); };
  return button;
}

void TRivu::FormCreate() {
  try {
    shape->SetPicture(LoadRcData(1));
    shape->SetActive(true);

    cbar->SetBeginColor(kBarBeginColor);
    cbar->SetEndColor(kBarEndColor);
    gbar->SetBeginColor(kBarBeginColor);
    gbar->SetEndColor(kBarEndColor);

    playbtn = MakeButton(5, 6, 7, QPoint(683, 480), QSize(), &TRivu::playit);
    playbtn->setObjectName(QStringLiteral("playbtn"));
    playbtn->setEnabled(false);
    playbtn->show();
    exitbtn = MakeButton(2, 3, 4, QPoint(570, 535), QSize(), &TRivu::exitclick);
    exitbtn->setObjectName(QStringLiteral("exitbtn"));
    exitbtn->show();
    const QSize wide = exitbtn->size();
    installbtn = MakeButton(102, 103, 104, QPoint(570, 528), wide, &TRivu::installit);
    installbtn->setObjectName(QStringLiteral("installbtn"));
    installbtn->hide();
    checkbtn = MakeButton(8, 9, 10, QPoint(570, 505), wide, &TRivu::fullcheck);
    checkbtn->setObjectName(QStringLiteral("checkbtn"));
    checkbtn->setEnabled(false);
    checkbtn->show();
    SetTabOrder();

#ifdef RIVU_HAS_NEWS_PANE
    if (services_.newsPane) {
      auto* pane = new TNewsPane(this);
      pane->setGeometry(TNewsPane::kLeft, TNewsPane::kTop, TNewsPane::kWidth, TNewsPane::kHeight);
      newsbrowser = pane;
      newsbrowser->setObjectName(QStringLiteral("newsbrowser"));
      pane->Start(Settings.get());
    }
#endif

    progresstimer = new QTimer(this);
    progresstimer->setObjectName(QStringLiteral("progresstimer"));
    progresstimer->setInterval(50);
    connect(progresstimer, &QTimer::timeout, this, [this] { progresstick(); });

    job = std::make_unique<TUpdateThreadParam>();
    job->OnFinished = [this](const UpdateOutcome& outcome) { OnPassFinished(outcome); };
    // The plan of each pass, for the result line after its success.
    job->OnEvent = [this](const PassEvent& event) { passWork_.Take(event); };

    WideString stored;
    bool opened = Settings && Settings->OpenKey(SettingsKeyPath, true);
    if (opened) stored = Settings->ReadString(u"path");
    if (opened && !stored.empty() &&
        LauncherBelongsToFolder(stored, Widen(services_.launcherPath), services_.packageFileList)) {
      InstallDir = Trim(stored);
      updateit(InstallDir);
    } else {
      installing(true);
    }
  } catch (const std::exception& e) {
    ShowSetupError(e.what());
  }
}

void TRivu::ShowSetupError(const std::string& why) {
  // The player reads the Russian text; what went wrong is kept in the log and behind the box's
  // details.
  AppendToLauncherLog("the window could not be set up: " + why);
  services_.messages->ShowWithDetails(
      this, ToQString(kSetupErrorText),
      FailureDetails("the window could not be set up: " + why, LauncherLogPath()));
  terminateRequested_ = true;
  QCoreApplication::quit();
}

void TRivu::installing(bool mode) {
  // The update page's keys belong to the window until Tab puts them on a button; the page's
  // own controls are hidden below, and Qt would otherwise hand the focus to the next control
  // in the Tab chain, drawing a focus frame nobody asked for.
  if (!mode) setFocus(Qt::OtherFocusReason);
  if (dname->text().isEmpty()) {
    WideString raw;
    if (Settings && Settings->OpenKey(SettingsKeyPath, true)) raw = Settings->ReadString(u"path");
    // A stored folder of blanks shows trimmed, as an empty edit; only no folder at all
    // proposes one.
    WideString stored = Trim(raw);
    // Never the current folder: started from a menu, that is the home folder.
    if (raw.empty()) stored = Widen(ProposedInstallFolder(services_.launcherPath, HomeFolder()));
    dname->setText(QString::fromStdU16String(stored));
    // An edit that stays empty sends no change: the page's status line is set here then.
    if (stored.empty() && mode) checkzvexist();
  }
  InstallDir = WideFromQString(dname->text());
  dname->setVisible(mode);
  dopen->setVisible(mode);
  if (installbtn) installbtn->setVisible(mode);
  for (QWidget* w : {static_cast<QWidget*>(checkbtn), static_cast<QWidget*>(playbtn),
                     static_cast<QWidget*>(exitbtn)})
    if (w) w->setVisible(!mode);
  updateing(!mode);
  if (mode) {
    dname->setFocus(Qt::OtherFocusReason);
    StartDownloadSizeCheck();
  }
  ShowInstallSizes();
}

void TRivu::updateing(bool show) {
  if (job) {
    job->FilePercent = 0;
    job->TotalPercent = 0;
    job->SetCurrentFile({});
  }
  cbar->setVisible(show);
  gbar->setVisible(show);
  bevel1->setVisible(show);
  bevel2->setVisible(show);
}

void TRivu::updateit(WideString folder) {
  installing(false);
  InstallDir = std::move(folder);
  copyself();
  startupdate();
}

void TRivu::fullcheck() {
  StartPass(true);
}

void TRivu::startupdate() {
  // A launcher that replaced itself left its old file in the installation folder (never
  // looked for in the current directory, which may be any folder of the player's).
  std::error_code ec;
  std::filesystem::path old(Narrow(InstallDir) + "/" + Narrow(LauncherExeName) + ".old");
  if (std::filesystem::is_regular_file(std::filesystem::symlink_status(old, ec)))
    std::filesystem::remove(old, ec);
  StartPass(false);
}

void TRivu::StartPass(bool full) {
  if (!job) throw Error("the window has no job record");
  // One pass at a time: a pass still running keeps the record.
  if (job->Running) return;
  if (worker_.joinable()) worker_.join();  // the previous pass has reported and is ending
  ReleaseFocusFrom({playbtn, checkbtn});
  playbtn->setEnabled(false);
  checkbtn->setEnabled(false);
  ShowPassStarted();
  ReportIgnoredSettings();
  const UpdateRequest request = BuildUpdateRequest(
      full, services_.firstArgument, Widen(services_.launcherPath), services_.packageFileList);
  passWork_.Clear();
  job->SpaceNeeded = 0;
  job->SpaceFree = 0;
  versionBefore_ = request.installedVersion;
  passFull_ = full || request.installedVersion == 0;
  // A new pass starts unstopped; a stop asked for from here on is kept even when it comes
  // before the worker reaches its first step.
  job->Cancelled = false;
  job->Running = true;
  progresstimer->start();
  TUpdateThreadParam* record = job.get();
  worker_ = std::thread([record, request] { RunUpdatePass(request, *record); });
}

bool TRivu::PassRunning() const {
  return job && job->Running;
}

void TRivu::StopPass() {
  if (!worker_.joinable()) return;
  if (job) job->Cancelled = true;
  // The worker's report is a blocking call into this thread: keep serving it while waiting.
  while (job && job->Running) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  worker_.join();
}

void TRivu::SetStatus(const QString& text, QPoint position, TColor color, int keep) {
  const int room = kStatusRightLimit - position.x();
  const QString shown =
      FittedStatusText(text.left(keep), text.mid(keep), QFontMetrics(name1->font()), room);
  name1->setText(shown);
  name1->setToolTip(shown == text ? QString() : text);
  name1->move(position);
  QPalette p = name1->palette();
  p.setColor(QPalette::WindowText, ColorToQColor(color));
  name1->setPalette(p);
  name1->adjustSize();  // the label follows its text, its left edge fixed
}

void TRivu::ShowReason(const QString& line, const QString& advice, const QString& details) {
  for (auto [label, text] : {std::pair{reason1, line}, std::pair{advice1, advice}}) {
    label->setText(QFontMetrics(label->font()).elidedText(text, Qt::ElideMiddle, label->width()));
    label->setToolTip(details);
    label->setVisible(!text.isEmpty());
  }
}

void TRivu::ShowPassStarted() {
  fileSeen_ = false;
  transferSpeed_ = {};
  playInstalled_ = false;
  paused_ = false;
  result1->hide();
  continue1->hide();
  ShowReason({}, {}, {});
  SetStatus(ToQString(kCheckingUpdatesText), kStatusDuringPass, kStatusTextColor);
  cbar->SetPosition(0);
  gbar->SetPosition(0);
}

void TRivu::ShowSuccess() {
  ShowReason({}, {}, {});
  SetStatus(ToQString(kUpdateSucceededText), kStatusDuringPass, kStatusSuccessColor);
}

void TRivu::ShowFailure(const UpdateOutcome& outcome) {
  paused_ = false;
  result1->hide();
  continue1->hide();
  SetStatus(ToQString(kUpdateFailedText), kStatusDuringPass, kStatusFailureColor);
  const QString details = FailureDetails(outcome.reason, LauncherLogPath());
  name1->setToolTip(details);
  ShowReason(FailureReasonLine(outcome.kind),
             FailureAdvice(outcome.kind, playInstalled_, job->SpaceNeeded, job->SpaceFree),
             details);
}

void TRivu::ShowPaused() {
  paused_ = true;
  result1->hide();
  ShowReason({}, {}, {});
  SetStatus(ToQString(kUpdatePausedText), kStatusDuringPass, kStatusTextColor);
  // The bars keep what the pass had done when it stopped.
  cbar->SetPosition(BarPosition(job->FilePercent));
  gbar->SetPosition(BarPosition(job->TotalPercent));
  continue1->show();
}

void TRivu::ContinueUpdate() {
  if (!paused_ || PassRunning()) return;
  startupdate();
}

QString TRivu::StatusText() const {
  return name1->text();
}

void TRivu::progresstick() {
  progresstick(std::chrono::steady_clock::now());
}

void TRivu::progresstick(std::chrono::steady_clock::time_point now) {
  // The file name changes at most ten times a second.
  constexpr auto kStatusHold = std::chrono::milliseconds(100);
  if (!isVisible() && !closing_) show();
  const WideString current = job->GetCurrentFile();
  QString text = QString::fromStdU16String(ProgressStatusText(current));
  const bool named = !Trim(ExtractFileName(current)).empty();
  fileSeen_ = fileSeen_ || named;
  if (!fileSeen_) text = ToQString(kCheckingUpdatesText);
  // A long file name is shortened, never "Проверка файла:".
  const int keep =
      named ? static_cast<int>(std::char_traits<char16_t>::length(kCheckingFileText)) : 0;
  // The line keeps what a tick put there less than kStatusHold ago; what something else wrote
  // there since (the start of a pass) is replaced at once.
  const bool ours = name1->text() == tickShown_;
  if (!ours || (text != tickText_ && now - tickTextAt_ >= kStatusHold)) {
    SetStatus(text, kStatusDuringPass, kStatusTextColor, keep);
    tickText_ = text;
    tickShown_ = name1->text();
    tickTextAt_ = now;
  }
  cbar->SetPosition(BarPosition(job->FilePercent));
  gbar->SetPosition(BarPosition(job->TotalPercent));
  ShowTransfer();
}

void TRivu::ShowTransfer() {
  const uint64_t received = job->BytesReceived;
  transferSpeed_.Sample(received, TransferSpeed::Clock::now());
  const std::string text =
      job->Running ? TransferStatus(transferSpeed_, job->BytesToDownload, received) : std::string();
  speed1->setText(QString::fromStdString(text));
  speed1->setVisible(!text.empty());
}

void TRivu::updatedone(const UpdateOutcome& outcome) {
  if (outcome.success) {
    if (!Settings) throw Error("no settings store");
    RecordUpdateOutcome(*Settings, InstallDir, outcome);
  }
  updatedone(outcome.success);
  if (outcome.success) {
    // Beside "Обновление успешно": the version and what the pass brought.
    result1->setText(QString::fromStdString(RussianPassResult(
        outcome.version, ChangeOf(versionBefore_, outcome.version), passWork_.Work(), passFull_)));
    result1->show();
    return;
  }
  // A pass that failed before it changed a file leaves the last completed installation as it
  // was: the player may still play it. One that failed halfway is remembered as unfinished.
  // While another update runs on the installation it is replacing the game's files: no play.
  try {
    if (Settings) RecordUpdateOutcome(*Settings, InstallDir, outcome);
    playInstalled_ = outcome.kind != FailureKind::kBusy && Settings &&
                     InstalledVersionPlayable(*Settings, InstallDir, outcome);
  } catch (const std::exception& e) {
    AppendToLauncherLog(std::string("the failed update could not be recorded: ") + e.what());
    playInstalled_ = false;
  }
  playbtn->setEnabled(playInstalled_);
  // A stop the player asked for is a pause; the window does not stop a pass of itself, but
  // while it closes there is nothing to offer.
  if (outcome.kind == FailureKind::kCancelled && job->Cancelled && !closing_)
    ShowPaused();
  else
    ShowFailure(outcome);  // its kind as a line, its reason as a tooltip
}

void TRivu::updatedone(bool success) {
  progresstick();
  progresstimer->stop();
  speed1->hide();  // the pass has ended, whatever its counters still say
  checkbtn->setEnabled(true);
  if (success) {
    ShowSuccess();
    cbar->SetPosition(100);
    gbar->SetPosition(100);
    playbtn->setEnabled(true);
  } else {
    // Without the pass's outcome at hand the reason line points to the log.
    ShowFailure(UpdateOutcome{false, FailureKind::kOther, {}, 0});
    // A failure that follows a success report whose handling failed (the "version" write)
    // must not leave the play button enabled.
    playInstalled_ = false;
    playbtn->setEnabled(false);
    cbar->SetPosition(0);
    gbar->SetPosition(0);
  }
}

void TRivu::OnPassFinished(const UpdateOutcome& outcome) {
  std::exception_ptr error;
  auto report = [this, &outcome, &error] {
    try {
      updatedone(outcome);
    } catch (...) {
      error = std::current_exception();
    }
  };
  if (QThread::currentThread() == thread())
    report();
  else
    QMetaObject::invokeMethod(this, report, Qt::BlockingQueuedConnection);
  if (error) std::rethrow_exception(error);
}

void TRivu::exitclick() {
  terminateRequested_ = true;
  QCoreApplication::quit();
}

void TRivu::ImageButton1Click() {
  close();
}

void TRivu::FormClose() {
  if (progresstimer) progresstimer->stop();
  StopPass();
  if (Settings) Settings->CloseKey();
}

void TRivu::SetUpKeyboard() {
  // Esc belongs to the window whichever control holds the focus, the news page too after a
  // click into it. Enter reaches the window only when the focused control leaves it alone
  // (keyPressEvent, which also takes an Esc sent to the window rather than typed).
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  escape->setContext(Qt::WindowShortcut);
  connect(escape, &QShortcut::activated, this, [this] { PressEscape(); });
}

void TRivu::SetTabOrder() {
  // Tab goes through the controls in the order they are read: the close cross at the top, then
  // the page's: the folder, its button and "Далее"; or "Играть", "Полная проверка", "Отмена".
  // Hidden and disabled ones are passed over.
  QWidget* order[] = {ImageButton1, dname, dopen, installbtn, playbtn, checkbtn, exitbtn};
  for (size_t i = 1; i < std::size(order); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

void TRivu::ReleaseFocusFrom(std::initializer_list<QWidget*> controls) {
  // A focused control that is about to be disabled would pass the focus (and its frame) on to
  // the next control; the window takes it back instead, so Enter keeps its page meaning.
  for (QWidget* control : controls)
    if (control && control->hasFocus()) setFocus(Qt::OtherFocusReason);
}

void TRivu::PressDefault() {
  if (installbtn && installbtn->isVisible() && installbtn->isEnabled()) {
    installit();
  } else if (paused_ && !PassRunning()) {
    ContinueUpdate();
  } else if (playbtn && playbtn->isVisible() && playbtn->isEnabled()) {
    playit();
  }
}

void TRivu::PressEscape() {
  if (PassRunning()) {
    // The pass's own report (a pause, or the failure that ended it first) is shown by then.
    StopPass();
    return;
  }
  close();
}

void TRivu::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      PressDefault();
      return;
    case Qt::Key_Escape:  // sent to the window itself rather than typed into its active window
      PressEscape();
      return;
    default:
      QWidget::keyPressEvent(event);
  }
}

void TRivu::ShowApplicationTitleInTaskbar() {
  // The ICCCM name stays "Rivu", the name a second launcher finds the window by; the EWMH name,
  // which taskbars and window switchers show, is the application's title.
  if (!services_.desktop) return;
  QGuiApplication::sync();  // Qt's own name for the new window reaches the server first
  services_.desktop->SetTaskbarTitle(static_cast<WindowId>(winId()),
                                     QString::fromUtf16(kApplicationTitle).toStdString());
}

void TRivu::closeEvent(QCloseEvent* event) {
  closing_ = true;
  FormClose();
  event->accept();
}

void TRivu::playit() {
  ReleaseFocusFrom({playbtn, checkbtn, exitbtn});
  playbtn->setEnabled(false);
  // The button is enabled only after a successful pass, which fills the bar, or after a failed
  // one that left the installed version whole; a click at any other time is ignored.
  if (gbar->Position() < 90 && !playInstalled_) return;
  // While the start waits (for wine's preparation, for the client), the window keeps painting.
  // The player's input is held for the start's duration: nothing re-enters the window (a full
  // check, a second start), only Esc is taken, as a stop of wine's preparation.
  auto pump = [] { QCoreApplication::processEvents(); };
  // Until the client is up the other buttons are off, so that no click looks lost.
  checkbtn->setEnabled(false);
  exitbtn->setEnabled(false);
  SetStatus(ToQString(kStartingGameText), kStatusDuringPass, kStatusTextColor);
  // The bars belong to the last pass; the start (a wine preparation of minutes, maybe) is no
  // part of it and shows none of its progress.
  const int filePosition = cbar->Position(), totalPosition = gbar->Position();
  cbar->SetPosition(0);
  gbar->SetPosition(0);
  result1->hide();
  name1->repaint();
  // Wine's preparation of a new prefix shows in the status line; its end restores the line.
  auto status = [this, before = StatusText()](const std::string& text) {
    SetStatus(text.empty() ? before : ToQString(text.c_str()), kStatusDuringPass, kStatusTextColor);
  };
  TGameStartResult result;
  {
    // Held until the start returns: the window's own close below and a message box then take
    // input and close requests as usual.
    TStartInputHold hold;
    auto stop = [&hold] { return hold.StopAsked(); };
    result = StartGameClient(InstallDir, {pump, stop, status, Settings.get()});
  }
  if (result.started) {
    close();
    return;
  }
  checkbtn->setEnabled(true);
  exitbtn->setEnabled(true);
  cbar->SetPosition(filePosition);
  gbar->SetPosition(totalPosition);
  if (result.stopped) {
    // The player's own choice, no failure: the next press prepares wine again.
    SetStatus(ToQString(kGameStartStoppedText), kStatusDuringPass, kStatusTextColor);
    playbtn->setEnabled(true);
    return;
  }
  SetStatus(ToQString(kGameStartFailedText), kStatusDuringPass, kStatusFailureColor);
  services_.messages->ShowWithDetails(this, ToQString(result.message.c_str()),
                                      QString::fromStdString(result.details));
  // Once the player has read why, another try is one click away (wine installed meanwhile, a
  // client that failed once).
  playbtn->setEnabled(true);
}

}  // namespace rivu
