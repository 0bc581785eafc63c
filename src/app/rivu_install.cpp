// The install page of TRivu: the folder edit and its test, the folder button and dialog, the
// install button, and the recording of the chosen folder in the settings.
#include <QLabel>
#include <QLineEdit>
#include <cstdio>
#include <cstring>

#include "app/app_texts.h"
#include "app/folder_proposal.h"
#include "app/folder_rules.h"
#include "app/install_folder.h"
#include "app/launcher_self_copy.h"
#include "app/qstring_wide.h"
#include "app/rivu_window.h"
#include "app/state/download_size_check.h"
#include "app/state/install_record.h"
#include "app/state/launcher_settings.h"
#include "app/state/pass_result.h"
#include "app/state/update_request_builder.h"
#include "app/status_colors.h"
#include "platform/error.h"
#include "platform/launcher_log.h"
#include "platform/native_path.h"
#include "platform/whole_file.h"
#include "widgets/image_button.h"

namespace rivu {
namespace {

const QPoint kStatusInstallPage(163, 512);

bool FileExists(std::u16string_view composed) {
  return RegularFileExists(ToNativePath(composed));
}

WideString EditText(const QLineEdit* edit) {
  return WideFromQString(edit->text());
}

// The folder the edit names, as it is installed into and recorded (folder_rules.h).
std::string TypedFolder(const QLineEdit* edit) {
  return AbsoluteInstallFolder(Narrow(Trim(EditText(edit))), HomeFolder());
}

}  // namespace

void TRivu::dnameChange() {
  checkzvexist();
}

bool TRivu::checkzvexist() {
  bool present = FileExists(Widen(TypedFolder(dname)) + kGameMarkerFile);
  if (present)
    SetStatus(QString::fromUtf16(kGameWillBeUpdatedText), kStatusInstallPage, kStatusTextColor);
  else
    SetStatus(QString::fromUtf16(kGameWillBeDownloadedText), kStatusInstallPage,
              kStatusAttentionColor);
  ShowInstallSizes();
  return present;
}

void TRivu::StartDownloadSizeCheck() {
  if (sizeCheck_ || !size1) return;
  const std::string folder = TypedFolder(dname);
  if (folder.empty() || FileExists(Widen(folder) + kGameMarkerFile)) return;
  // The whole game as a new installation downloads it: every file compared, the launcher's
  // line left alone (the launcher copies itself), nothing made or written.
  UpdateRequest request;
  try {
    request = BuildUpdateRequest(true, services_.firstArgument, u"", services_.packageFileList);
  } catch (const std::exception&) {
    return;  // the page goes without the size; the pass will say what is wrong
  }
  request.installDir = Widen(folder);
  request.installedVersion = 0;
  sizeCheck_ = std::make_unique<DownloadSizeCheck>();
  sizeCheck_->Start(std::move(request), [this](std::optional<uint64_t> bytes) {
    // Dropped when the window is gone by then.
    QMetaObject::invokeMethod(
        this,
        [this, bytes] {
          downloadSize_ = bytes;
          ShowInstallSizes();
        },
        Qt::QueuedConnection);
  });
}

void TRivu::ShowInstallSizes() {
  if (!size1) return;
  if (!dname->isVisibleTo(this)) {
    size1->hide();
    return;
  }
  const std::string folder = TypedFolder(dname);
  std::string text;
  // The fixed sentence's "(~4гб)" is the publisher's old estimate; the real size comes beside
  // it once the server has told it. A folder holding the game is updated: its download is not
  // known before its files are compared.
  if (downloadSize_ && !FileExists(Widen(folder) + kGameMarkerFile))
    text = "Загрузка: " + RussianSizeText(*downloadSize_);
  if (const std::optional<uint64_t> free = FreeSpaceFor(folder))
    text += (text.empty() ? "Свободно: " : " · свободно ") + RussianSizeText(*free);
  size1->setText(QString::fromStdString(text));
  size1->setVisible(!text.empty());
}

bool TRivu::browsefolder(QWidget* owner, const std::string& title, std::string& path) {
  return services_.folders && services_.folders->Browse(owner, title, path);
}

void TRivu::dopenClick() {
  // A folder typed from the home folder ("~/...") opens the dialog where it lies.
  const std::string text = dname->text().toStdString();
  std::string path = DialogStartFolder(Trim(text).starts_with('~') ? TypedFolder(dname) : text);
  if (!browsefolder(this, kFolderDialogTitle, path) || ChoiceTooShort(path)) return;
  bool holdsGame = FileExists(Widen(path) + kGameMarkerFile);
  path = InstallFolderForChoice(path, holdsGame);
  if (const int error = MakeInstallFolder(ToNativePath(path)); error != 0)
    services_.messages->Show(this, CannotCreateFolderMessage(path, error));
  dname->setText(QString::fromStdString(path));
}

void TRivu::installit() {
  // Blanks typed around the folder name are no part of it, and "~" or a relative name is read
  // from the home folder: the folder is made, the pass runs and the version is recorded for the
  // absolute name, the one "path" holds and the edit now shows.
  const std::string folder = TypedFolder(dname);
  if (!folder.empty()) {
    dname->setText(QString::fromStdString(folder));
    if (const int error = MakeInstallFolder(folder); error != 0) {
      AppendToLauncherLog(ErrnoMessage("cannot create the installation folder", folder, error));
      services_.messages->Show(this, CannotCreateFolderMessage(folder, error));
      return;  // the install page stays as it is, for another folder
    }
  }
  try {
    if (folder.empty()) throw Error("no installation folder was given");
    InstallDir = Widen(folder);
    installbtn->hide();
    updateit(InstallDir);
  } catch (const std::exception&) {
    try {
      installing(true);
    } catch (const std::exception&) {  // the edit keeps its text; the page is shown as it is
    }
  }
}

// Records a changed installation folder: "path" and "version" 0 (compared exactly). A launcher
// started from elsewhere then puts its copy and a menu entry for it there
// (launcher_self_copy.h). A failed copy stops nothing: the game is what the player asked for,
// and the launcher can be started from where it lies as before; the reason goes to stderr and
// the launcher's log.
bool TRivu::copyself() {
  if (!Settings || !RecordInstallDir(*Settings, InstallDir)) return true;
  try {
    CopyLauncherIntoInstallation(Narrow(InstallDir), services_.launcherPath,
                                 Narrow(LauncherExeName), HomeFolder(), services_.packageFileList);
  } catch (const std::exception& e) {
    ReportDiagnostic(std::string("the launcher was not copied into the installation: ") + e.what());
  }
  return true;
}

}  // namespace rivu
