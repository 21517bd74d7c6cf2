// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/drive_dialog.h"
#include "ui/cd_lookup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <algorithm>

#include "ui/window_skins.h"
#include "core/log.h"
#include "core/state.h"
#include "disc/cd_text.h"
#include "disc/drives.h"
#include "dvd/ifo_reader.h"
#include "ui/controls/image_combo_box.h"
#include "ui/dialog_units.h"
#include "ui/disc_image_chooser.h"
#include "ui/drive_dialog_impl.h"
#include "ui/list_window.h"
#include "ui/resources.h"

namespace tavik {

namespace {

void ClearClipTable() {
  g_clipCount = 0;
  for (ClipMark& clip : g_clips) clip = ClipMark{0, 1, 0, 0, 0};
}

}  // namespace

DriveDialog::DriveDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("drive_dialog"));
  setWindowTitle(QStringLiteral("First of all ..."));
  setFont(DialogFont());
  const DialogUnits du(font());
  auto* group = new QGroupBox(QStringLiteral("Please select the DVD or CD Drive"), this);
  group->setGeometry(du.Rect(7, 7, 232, 42));
  combo_ = new ImageComboBox(this);  // 1015
  combo_->setObjectName(QStringLiteral("drives"));
  combo_->setGeometry(du.Rect(16, 22, 214, 18));
  auto* add = addImage_ = new QPushButton(QStringLiteral("Add image ..."), this);
  add->setObjectName(QStringLiteral("add_image"));
  add->setGeometry(du.Rect(7, 60, 70, 16));
  auto* ok = ok_ = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("ok"));
  ok->setDefault(true);
  ok->setGeometry(du.Rect(118, 60, 56, 16));
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("cancel"));
  cancel->setGeometry(du.Rect(183, 60, 56, 16));
  setFixedSize(du.Size(246, 86));
  connect(ok, &QPushButton::clicked, this, &DriveDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &DriveDialog::reject);
  chooseImage = DiscImageChooser::Choose;
  connect(add, &QPushButton::clicked, this, [this] {
    const QString path = chooseImage ? chooseImage(this) : QString();
    if (!path.isEmpty() && !AddDiscSource(path)) LogLine("drive dialog: %s is not a disc", qPrintable(path));
  });

  emptyNotice_ = new QLabel(QString::fromUtf8(kNothingListed), this);
  emptyNotice_->setObjectName(QStringLiteral("nothing_listed"));
  emptyNotice_->setGeometry(du.Rect(16, 49, 214, 10));
  emptyNotice_->hide();

  if (g_commonSkin) g_commonSkin->AttachWindow(this);
  before_ = ChosenDisc{g_discFound, g_discKind, g_drivePath};
  Scan();
  if (g_listedDriveIndex < combo_->count()) combo_->setCurrentIndex(g_listedDriveIndex);
}

void DriveDialog::ShowWhetherEmpty() {
  if (emptyNotice_ == nullptr) return;  // the first scan runs before the notice exists
  const bool empty = combo_->count() == 0;
  emptyNotice_->setVisible(empty);
  // With nothing to choose, Enter adds an image instead of confirming nothing.
  addImage_->setDefault(empty);
  ok_->setDefault(!empty);
  if (empty) addImage_->setFocus();
}

void DriveDialog::Scan() {
  const bool found = g_discFound;
  const WParam tocToRead = ScanDrives();
  if (tocToRead != kNoDriveIndex) SendMsg(g_listWnd.load(), MSG_READ_TOC, tocToRead, 0);
  // The scan reads the table of contents of the first disc it ever meets.
  if (!found && g_discFound && g_discKind == kDiscAudioCd) tocReadIndex_ = g_chosenDriveIndex;
  combo_->clear();
  for (int i = 0; i < g_driveCount; ++i) {
    combo_->AddBitmapItem(kResDrivePicture, QString::fromStdString(g_drives[static_cast<size_t>(i)].label));
  }
  ShowWhetherEmpty();
}

bool DriveDialog::AddDiscSource(const QString& chosen) {
  QFileInfo info(chosen);
  QString path = info.absoluteFilePath();
  // VIDEO_TS.IFO (or the VIDEO_TS folder itself) stands for the disc's folder.
  if (info.fileName().compare(QStringLiteral("VIDEO_TS.IFO"), Qt::CaseInsensitive) == 0) info = QFileInfo(info.absolutePath());
  if (info.fileName().compare(QStringLiteral("VIDEO_TS"), Qt::CaseInsensitive) == 0 && info.isDir()) {
    path = info.absolutePath();
  } else {
    path = info.absoluteFilePath();
  }
  if (!QFileInfo::exists(path)) return false;
  const std::string source = QDir::cleanPath(path).toStdString();
  if (std::find(g_discSources.begin(), g_discSources.end(), source) == g_discSources.end()) {
    g_discSources.push_back(source);
  }
  const int keep = combo_->currentIndex();
  Scan();
  for (int i = 0; i < g_driveCount; ++i) {
    if (g_drives[static_cast<size_t>(i)].path == source) {
      combo_->setCurrentIndex(i);
      return true;
    }
  }
  if (keep >= 0 && keep < combo_->count()) combo_->setCurrentIndex(keep);
  return false;
}

void DriveDialog::accept() {
  if (RipCommandsBlocked()) {
    LogLine("drive dialog: a job runs; the drive stays");
    reject();
    return;
  }
  // Playback stops, the video window hides, the list empties.
  SendMsg(g_mainWnd.load(), MSG_MAIN_COMMAND, 0, kCmdStopPlayback);
  if (auto* video = dynamic_cast<QWidget*>(g_videoWnd.load())) video->hide();
  SendMsg(g_floatWnd.load(), MSG_FLOAT_STATE, 1, 0);
  SendMsg(g_trackListWnd.load(), MSG_LIST_OP, kListOpEmpty, 0);
  // Clips marked on the previous disc are not this disc's.
  ClearClipTable();

  const int index = combo_->currentIndex();
  if (index < 0 || index >= g_driveCount) {
    // Nothing to choose: no disc is in use.
    g_discKind = kDiscNone;
    g_itemFormat.fill(kFormatNone);
    SendMsg(g_trackListWnd.load(), MSG_LIST_FILL, 0, kListFillRedraw);
    QDialog::accept();
    return;
  }
  const DriveEntry& drive = g_drives[static_cast<size_t>(index)];
  g_drivePath = drive.path;
  ResetItemTags();
  g_chosenDriveIndex = static_cast<uint8_t>(index);

  switch (drive.detected) {
    case kDiscAudioCd:
    case kDiscOther:
      g_discKind = kDiscAudioCd;
      // Each track's number tag is its number on the disc, not the 1 every
      // item starts with.
      for (int t = 1; t <= kMaxItems; ++t) g_itemTags[static_cast<size_t>(t - 1)].trackNumber = static_cast<uint16_t>(t);
      // The disc's own texts, where it has them, replace the default tags.
      ApplyCdText(static_cast<WParam>(index));
      if (tocReadIndex_ == index) {
        // The scan has just read this disc's table: list it again.
        SendMsg(g_trackListWnd.load(), MSG_LIST_FILL, std::min<WParam>(g_trackCount, kMaxItems), 0);
      } else {
        SendMsg(g_listWnd.load(), MSG_READ_TOC, static_cast<WParam>(index), 0);
      }
      break;
    case kDiscDvd:
      g_discKind = kDiscDvd;
      g_itemFormat.fill(kFormatNone);
      if (auto* video = dynamic_cast<QWidget*>(g_videoWnd.load())) video->showNormal();
      ScanTitleSets();
      dvdChosen_ = true;
      break;
    default:
      g_discKind = kDiscNone;
      g_itemFormat.fill(kFormatNone);
      SendMsg(g_trackListWnd.load(), MSG_LIST_FILL, 0, kListFillRedraw);
      break;
  }
  g_listedDriveIndex = g_chosenDriveIndex;
  QDialog::accept();
}

void DriveDialog::KeepChosenDisc() {
  // A scan sets the kind of every empty drive it lists to "none"; the disc
  // in use is not changed by looking at the list. (The very first scan,
  // before any disc was chosen, chooses the first disc it finds.)
  if (!before_.found) return;
  g_discKind = before_.kind;
  g_drivePath = before_.path;
  for (int i = 0; i < g_driveCount; ++i) {
    if (g_drives[static_cast<size_t>(i)].path == before_.path) {
      g_chosenDriveIndex = g_listedDriveIndex = static_cast<uint8_t>(i);
      break;
    }
  }
}

void DriveDialog::reject() {
  KeepChosenDisc();
  QDialog::reject();
}

bool RunDriveDialog(QWidget* owner) {
  if (RipCommandsBlocked()) {
    LogLine("drive dialog: a job runs; the drive cannot change now");
    return false;
  }
  DriveDialog dialog(owner);
  const bool ok = dialog.exec() == QDialog::Accepted;
  // The disc's tags from the online database, after those the disc gave.
  if (ok) StartCdLookup(owner);
  if (ok && dialog.dvdChosen()) {
    // Told after the dialog has returned, from the event loop, so the main
    // window is not in the middle of its own command when it starts playing.
    QTimer::singleShot(0, qApp, [] { SendMsg(g_mainWnd.load(), MSG_MAIN_COMMAND, 0, kCmdDvdScanned); });
  }
  return ok;
}

}  // namespace tavik
