// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/list_window.h"

#include "ui/list_ops.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/open_url.h"
#include "ui/qt_dispatcher.h"
#include "ui/window_skins.h"
#include "core/log.h"
#include "core/clip_text.h"
#include "core/state.h"
#include "disc/toc.h"
#include "pipeline/cd_job.h"
#include "pipeline/dvd_job.h"
#include "pipeline/accuraterip_db.h"
#include "pipeline/item_names.h"
#include "platform/system.h"
#include "ui/output_dialog.h"
#include "ui/progress_dialog.h"
#include "ui/rip_results.h"
#include "ui/resources.h"
#include "ui/target_format_dialog.h"

namespace tavik {

namespace {

// Set from the click on "l_b_ok" until the progress dialog has closed.
std::atomic<bool> g_ripStarting{false};

// How long the list window waits, when it closes, for a job thread that
// still sends to its relay.
constexpr int kCloseWaitMs = 15000;

constexpr int kItemRole = Qt::UserRole + 1;

QString CdRowText(int track) { return QString::asprintf("CD Track %02u", static_cast<unsigned>(track)); }
// Where the clip lies and how long it lasts first (the list is narrow), then
// its number.
QString ClipRowText(int clip) {
  const QString number = QString::asprintf("DVD Audio Clip %02u", static_cast<unsigned>(clip));
  if (clip < 1 || clip > kMaxItems) return number;
  const ClipMark& c = g_clips[static_cast<size_t>(clip - 1)];
  // A whole chapter or title goes by the name of its file.
  const QString label = c.whole != kClipMarked ? QString::fromStdString(DvdClipBaseName(c, clip)) : number;
  return QString::fromStdString(ClipSpanText(c)) + QStringLiteral("  (") + label + QStringLiteral(")");
}

bool Listable(uint8_t format) {
  return format == kFormatMp3 || format == kFormatOgg || format == kFormatWav || format == kFormatFlac ||
         format == kFormatOpus || format == kFormatAc3 || format == kFormatDts;
}

}  // namespace

bool JobThreadAlive() { return CdJobActive() || DvdJobActive(); }

bool RipCommandsBlocked() { return g_ripStarting.load() || JobThreadAlive(); }

// ---------------------------------------------------------------- list box

TrackListBox::TrackListBox(QWidget* parent) : IconListBox(parent) {
  // Runs after the base class's own handler, which counts by position.
  connect(this, &QListWidget::itemSelectionChanged, this, [this] {
    if (!JobThreadAlive()) SyncCurrentItem();
  });
}

int TrackListBox::AddItemRow(int item, const QString& text, const QIcon& icon) {
  const int row = AddItem(text, icon);
  if (row >= 0 && this->item(row) != nullptr) this->item(row)->setData(kItemRole, item);
  return row;
}

int TrackListBox::InsertItemRow(int row, int item, const QString& text, const QIcon& icon) {
  const int r = InsertItem(row, text, icon);
  if (r >= 0 && this->item(r) != nullptr) this->item(r)->setData(kItemRole, item);
  return r;
}

int TrackListBox::ItemOfRow(int row) const {
  if (row < 0 || row >= count()) return 0;
  return item(row)->data(kItemRole).toInt();
}

int TrackListBox::RowOfItem(int itemNumber) const {
  for (int r = 0; r < count(); ++r) {
    if (item(r)->data(kItemRole).toInt() == itemNumber) return r;
  }
  return -1;
}

void TrackListBox::SelectRow(int row) {
  SelectIndex(row);
  SyncCurrentItem();
}

void TrackListBox::SyncCurrentItem() {
  const int itemNumber = ItemOfRow(GetSelectedIndex());
  if (itemNumber >= 1 && itemNumber <= kMaxItems) g_currentItem = static_cast<uint8_t>(itemNumber);
}

void TrackListBox::mousePressEvent(QMouseEvent* e) {
  if (RipCommandsBlocked()) return e->ignore();
  IconListBox::mousePressEvent(e);
}

void TrackListBox::mouseReleaseEvent(QMouseEvent* e) {
  if (RipCommandsBlocked()) return e->ignore();
  IconListBox::mouseReleaseEvent(e);
  SyncCurrentItem();
}

void TrackListBox::mouseDoubleClickEvent(QMouseEvent* e) {
  if (RipCommandsBlocked()) return e->ignore();
  IconListBox::mouseDoubleClickEvent(e);
}

void TrackListBox::keyPressEvent(QKeyEvent* e) {
  if (RipCommandsBlocked()) return e->ignore();
  IconListBox::keyPressEvent(e);
}

// ---------------------------------------------------------------- track list

TrackList::TrackList(QWidget* parent) : QWidget(parent) {
  SetDispatcher(GuiDispatcher());
  setObjectName(QStringLiteral("track_list"));
  box_ = new TrackListBox(this);
  box_->setObjectName(QStringLiteral("track_list_box"));
  box_->setGeometry(rect());
  connect(box_, &QListWidget::itemDoubleClicked, this, [this] {
    if (!RipCommandsBlocked()) Toggle();
  });
  g_trackListWnd = this;
}

TrackList::~TrackList() {
  WindowHandle self = this;
  g_trackListWnd.compare_exchange_strong(self, nullptr);
}

void TrackList::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  box_->setGeometry(rect());
  RebuildBackground();
}

void TrackList::RebuildBackground() {
  if (!box_->size().isEmpty()) {
    box_->SetBackground(ResourcePixmap(kResListBackground, box_->size(), devicePixelRatioF()));
  }
}

MsgResult TrackList::HandleMessage(uint32_t msg, WParam wParam, LParam lParam) {
  switch (msg) {
    case MSG_PLACE: {
      // A screen rectangle; the list sits inside its window, so the point is
      // taken in the parent's coordinates.
      const auto* r = reinterpret_cast<const QRect*>(wParam);
      if (r != nullptr) move(parentWidget() != nullptr ? parentWidget()->mapFromGlobal(r->topLeft()) : r->topLeft());
      return 0;
    }
    case MSG_LIST_FILL: Fill(wParam, lParam); return 0;
    case MSG_LIST_OP: return Operation(wParam, lParam);
    default: return 0;
  }
}

void TrackList::Fill(WParam count, LParam code) {
  RebuildBackground();
  if (code == kListFillRedraw) return;
  if (code == kListFillAppendClip) {
    const unsigned clip = g_clipCount.load();
    if (clip < static_cast<unsigned>(kMaxItems)) {
      formatBeforeOff_[clip] = g_itemFormat[clip];
      const uint8_t format = g_itemFormat[clip];
      if (format != kFormatNone) box_->AddItemRow(static_cast<int>(clip) + 1, ClipRowText(static_cast<int>(clip) + 1), FormatIcon(format));
    }
  } else {
    box_->ResetContent();
    formatBeforeOff_ = g_itemFormat;
    const int last = static_cast<int>(std::min<WParam>(count, kMaxItems));
    for (int t = 1; t <= last; ++t) {
      const uint8_t format = g_itemFormat[static_cast<size_t>(t - 1)];
      if (Listable(format)) box_->AddItemRow(t, CdRowText(t), FormatIcon(format));
    }
    // Tracks past the item table are not listed: say so where the rows are.
    if (g_trackCount > kMaxItems) {
      if (auto* owner = qobject_cast<ListWindow*>(parentWidget())) {
        owner->ShowNote(QStringLiteral("The disc has %1 tracks; Tavik rips at most %2 at a time.")
                            .arg(g_trackCount)
                            .arg(kMaxItems));
      }
    }
  }
  RebuildBackground();
  if (box_->count() > 0) box_->SelectRow(0);
}

MsgResult TrackList::Operation(WParam op, LParam lParam) {
  switch (op) {
    case kListOpToggle:
      Toggle();
      return 1;
    case kListOpSelectCurrent: {
      const int row = box_->RowOfItem(g_currentItem.load());
      if (row >= 0) box_->SelectRow(row);
      return 1;
    }
    case kListOpHasRows:
      return box_->count() > 0 ? kListHasRowsAnswer : 0;
    case kListOpChosenItem: {
      // The row the list shows as chosen (the box forgets none when rows go).
      const QList<QListWidgetItem*> chosen = box_->selectedItems();
      return chosen.isEmpty() ? 0 : std::max(box_->ItemOfRow(box_->row(chosen.front())), 0);
    }
    case kListOpEmpty:
      for (int r = box_->count() - 1; r >= 0; --r) box_->DeleteRow(r);
      return 0;
    case kListOpRedrawIcon: {
      // The tag dialog changed the item: a format it chose is the one to
      // come back to after the item is switched off.
      if (lParam >= 0 && lParam < kMaxItems && Listable(g_itemFormat[static_cast<size_t>(lParam)])) {
        formatBeforeOff_[static_cast<size_t>(lParam)] = g_itemFormat[static_cast<size_t>(lParam)];
      }
      // lParam is the item's index (item number - 1); its row is found by
      // the number it carries.
      if (lParam < 0 || lParam >= kMaxItems) return 0;
      const int itemNumber = static_cast<int>(lParam) + 1;
      const int row = box_->RowOfItem(itemNumber);
      if (row < 0) return 0;
      const bool selected = box_->GetSelectedIndex() == row;
      const QString text = box_->item(row)->text();
      box_->DeleteRow(row);
      box_->InsertItemRow(row, itemNumber, text, FormatIcon(g_itemFormat[static_cast<size_t>(lParam)]));
      if (selected) box_->SelectRow(row);
      return 0;
    }
    default:
      return 0;
  }
}

void TrackList::Toggle() {
  const int row = box_->GetSelectedIndex();
  const int itemNumber = box_->ItemOfRow(row);
  if (itemNumber < 1 || itemNumber > kMaxItems) return;
  uint8_t& format = g_itemFormat[static_cast<size_t>(itemNumber - 1)];
  uint8_t& before = formatBeforeOff_[static_cast<size_t>(itemNumber - 1)];
  if (format != kFormatNone) {
    before = format;
    format = kFormatNone;
  } else {
    format = Listable(before) ? before : static_cast<uint8_t>(kFormatMp3);
  }
  const QString text = box_->item(row)->text();
  box_->DeleteRow(row);
  box_->InsertItemRow(row, itemNumber, text, FormatIcon(format));
  box_->SelectRow(row);
}

// ---------------------------------------------------------------- list window

ListWindow::ListWindow() : SkinnedWindow(&g_listWnd), job_(std::make_unique<GuiJob>()) {
  job_->onStart = [this](JobEvents& events, JobKind kind) { ListenForEnd(events, kind); };
  setWindowTitle(QStringLiteral("Tavik Items"));
  // The keyboard's way to the files, as the balloon's link is the mouse's.
  auto* openKey = new QShortcut(QKeySequence(QString::fromLatin1(kOpenFolderKeys)), this);
  openKey->setContext(Qt::ApplicationShortcut);
  connect(openKey, &QShortcut::activated, this, &ListWindow::OpenFolderByKey);
  AttachSkin(g_listSkin, QStringLiteral("skui/list.ui"));
  const QRect well = PlaceContent(QStringLiteral("l_items"), QSize(232, 206));
  trackList_ = new TrackList(this);
  trackList_->setGeometry(well);
  trackList_->show();

  startTimer_.setSingleShot(true);
  startTimer_.setInterval(kStartDelayMs);
  connect(&startTimer_, &QTimer::timeout, this, &ListWindow::RunProgress);
  watchTimer_.setInterval(kJobWatchMs);
  connect(&watchTimer_, &QTimer::timeout, this, &ListWindow::WatchJobThread);
}

ListWindow::~ListWindow() {
  startTimer_.stop();
  watchTimer_.stop();
  g_ripStarting = false;
  job_->onStart = nullptr;
  if (job_->Running()) {
    // Stop the job and give it a while to finish its file; the events it
    // sends meanwhile go nowhere (their receivers are going).
    job_->RequestStop();
    QElapsedTimer waited;
    waited.start();
    while (job_->Running() && waited.elapsed() < kCloseWaitMs) {
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
    }
    if (job_->Running()) {
      LogLine("list window: the job thread did not end; its objects are kept");
      (void)job_.release();  // never freed: the job's thread still uses them
    }
  }
  delete trackList_;
}

std::vector<FallbackObject> ListWindow::FallbackObjects() const {
  return {{QStringLiteral("l_b_goto"), QStringLiteral("Folder"), QStringLiteral("Output folder")},
          {QStringLiteral("l_b_inf"), QStringLiteral("Tags"), QStringLiteral("Format and tags of the selected item")},
          {QStringLiteral("l_b_del"), QStringLiteral("Uncheck"), QStringLiteral("Uncheck the selected item")},
          {QStringLiteral("l_b_ok"), QStringLiteral("Rip"), QStringLiteral("Start ripping the checked items")}};
}

MsgResult ListWindow::HandleMessage(uint32_t msg, WParam wParam, LParam) {
  if (msg == MSG_READ_TOC) {
    if (wParam == kNoDriveIndex || wParam >= g_drives.size()) return 0;
    if (JobThreadAlive()) {
      LogLine("list window: a job runs; the table of contents is not read now");
      return 0;
    }
    ReadCdToc(wParam);
    SendMsg(g_trackListWnd.load(), MSG_LIST_FILL, static_cast<WParam>(ListedTrackRows()), 0);
  }
  return 0;
}

void ListWindow::OnObjectClicked(const QString& name) {
  const bool hasRows = SendMsg(trackList_, MSG_LIST_OP, kListOpHasRows, 0) == kListHasRowsAnswer;
  if (name == QLatin1String("l_b_ok")) {
    // A new start after Stop is taken; it waits in the progress dialog until
    // the old job thread has ended.
    if (starting_ || !hasRows) return;
    SendMsg(g_mainWnd.load(), MSG_MAIN_COMMAND, 0, kCmdDeletePlayer);
    starting_ = true;
    g_ripStarting = true;
    startTimer_.start();
    return;
  }
  if (RipCommandsBlocked()) {
    LogLine("list window: %s refused while a job is starting or running", qPrintable(name));
    return;
  }
  if (name == QLatin1String("l_b_del")) {
    const int itemNumber = trackList_->box()->ItemOfRow(trackList_->box()->GetSelectedIndex());
    if (!hasRows || itemNumber < 1 || g_itemFormat[static_cast<size_t>(itemNumber - 1)] == kFormatNone) return;
    const bool yes = askUncheck ? askUncheck(this) : AskUncheckItem(this);
    if (yes && !RipCommandsBlocked()) SendMsg(trackList_, MSG_LIST_OP, kListOpToggle, 0);
  } else if (name == QLatin1String("l_b_inf")) {
    if (!hasRows) return;
    TargetFormatDialog dialog(this);
    dialog.exec();
  } else if (name == QLatin1String("l_b_goto")) {
    OutputDialog dialog(this);
    dialog.exec();
  }
}

void ListWindow::RunProgress() {
  {
    ProgressDialog dialog(job_.get(), this);
    dialog.askReplace = askReplace;
    progress_ = &dialog;
    dialog.exec();
    jobToReport_ = jobToReport_ || dialog.jobStarted();
  }
  starting_ = false;
  g_ripStarting = false;
  WatchJobThread();
  if (job_->Running() || JobThreadAlive()) watchTimer_.start();
}

void ListWindow::WatchJobThread() {
  if (job_->Running() || JobThreadAlive()) return;
  watchTimer_.stop();
  JobThreadEnded();
}

void ListWindow::JobThreadEnded() {
  // The CD job leaves the current item at the last track it ripped; the
  // highlighted row is what the user sees, so it decides again.
  trackList_->box()->SyncCurrentItem();
  if (!jobToReport_) return;
  jobToReport_ = false;
  // The job's outcome over the rows, where the user looks next: the summary
  // and every item that is not complete, with the reason.
  const Job* job = job_ != nullptr ? job_->job() : nullptr;
  if (job == nullptr) return;
  std::string log;
  QString text;
  if (job->request().kind == JobKind::kCd) {
    const CdJobSummary summary = job->CdSummary();
    ShowCdJobResults(*trackList_->box(), summary);
    log = summary.logPath;
    text = ProgressDialog::JobEndText(summary.report, AccurateRipSummaryText(summary));
  } else {
    text = ProgressDialog::JobEndText(job->Report(), std::string());
  }
  ShowJobEndNote(text, job->request().outputFolder, log);
}

void ListWindow::ListenForEnd(JobEvents& events, JobKind kind) {
  if (kind != JobKind::kDvd) return;
  connect(&events, &JobEvents::jobEnded, this, [this](const JobReport&) { AfterDvdJob(); }, Qt::QueuedConnection);
}

// The DVD job had the drive: the main window makes its player anew, and the
// clips just ripped leave the rows and the marks. Doing it twice changes
// nothing (the player is made only when there is none).
void ListWindow::AfterDvdJob() { ResetAfterDvdJob(trackList_); }

void ResetAfterDvdJob(WindowHandle trackList) {
  SendMsg(g_mainWnd.load(), MSG_MAIN_COMMAND, 0, kCmdRecreatePlayer);
  g_clipCount.store(0);
  SendMsg(trackList, MSG_LIST_OP, kListOpEmpty, 0);
  for (ClipMark& m : g_clips) {
    m.title = 1;
    m.chapter = 1;
    m.beginMs = 0;
    m.endMs = 0;
    m.whole = kClipMarked;
  }
}

namespace {
// Breaks lines longer than `width` characters at spaces, so a long reason
// makes a taller balloon instead of one wider than the screen.
QString WrapNote(const QString& text, int width) {
  QStringList out;
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    QString current;
    for (const QString& word : line.split(QLatin1Char(' '))) {
      if (!current.isEmpty() && current.size() + 1 + word.size() > width) {
        out << current;
        current.clear();
      }
      current += (current.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    out << current;
  }
  return out.join(QLatin1Char('\n'));
}
}  // namespace

void ListWindow::ShowNote(const QString& text) {
  if (endTip_ == nullptr) {
    endTip_ = new BalloonTip;
    endTip_->Create(this);
  }
  note_ = text;
  endTip_->SetAction({}, {});
  ShowBalloon(WrapNote(text, 48));
}

void ListWindow::ShowJobEndNote(const QString& summary, const std::string& folder, const std::string& logPath) {
  if (endTip_ == nullptr) {
    endTip_ = new BalloonTip;
    endTip_->Create(this);
  }
  note_ = summary;
  endTip_->SetAction(QStringLiteral("Open folder (%1)").arg(QString::fromLatin1(kOpenFolderKeys)), [this, folder] {
    if (openFolder) {
      openFolder(folder);
    } else {
      OpenFolderInFileManager(folder);
    }
  });
  if (!logPath.empty()) {
    endTip_->AddAction(QStringLiteral("Show the log"), [this, logPath] {
      if (openLog) {
        openLog(logPath);
      } else {
        OpenUrl(QUrl::fromLocalFile(QString::fromStdString(logPath)).toString().toStdString(), 1);
      }
    });
  }
  ShowBalloon(WrapNote(summary, 48) + QStringLiteral("\nThe files are in ") + QString::fromStdString(folder));
  endTip_->HideAfter(kJobNoteMs);
}

void ListWindow::OpenFolderByKey() {
  if (endTip_ != nullptr && endTip_->RunAction()) return;
  const std::string folder = g_outputFolder;
  if (openFolder) {
    openFolder(folder);
  } else {
    OpenFolderInFileManager(folder);
  }
}

void ListWindow::ShowBalloon(const QString& text) {
  // The tip points at the top of the rows from the right; the balloon lies
  // to the left of it and is moved right as far as the screen needs.
  QPoint anchor = trackList_->mapToGlobal(QPoint(trackList_->width() - 16, 8));
  endTip_->ShowAt(anchor, text);
  const QRect screen = this->screen()->availableGeometry();
  if (endTip_->x() < screen.left()) {
    anchor.rx() += screen.left() - endTip_->x();
    endTip_->ShowAt(anchor, endTip_->text());
  }
}

QString ListWindow::noteText() const { return note_; }

bool AskUncheckItem(QWidget* owner) {
  QDialog dialog(owner);
  dialog.setObjectName(QStringLiteral("delete_item_dialog"));
  dialog.setWindowTitle(QStringLiteral("Uncheck Item ..."));
  auto* layout = new QVBoxLayout(&dialog);
  layout->setContentsMargins(18, 14, 18, 14);
  layout->setSpacing(14);
  layout->addWidget(new QLabel(QStringLiteral("Do you want to uncheck this item?"), &dialog));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* yes = new QPushButton(QStringLiteral("Yes"), &dialog);
  auto* no = new QPushButton(QStringLiteral("No"), &dialog);
  yes->setObjectName(QStringLiteral("yes"));
  no->setObjectName(QStringLiteral("no"));
  yes->setDefault(true);
  buttons->addWidget(yes);
  buttons->addWidget(no);
  layout->addLayout(buttons);
  QObject::connect(yes, &QPushButton::clicked, &dialog, &QDialog::accept);
  QObject::connect(no, &QPushButton::clicked, &dialog, &QDialog::reject);
  if (g_commonSkin) g_commonSkin->AttachWindow(&dialog);
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace tavik
