// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/progress_dialog.h"

#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>

#include "ui/qt_dispatcher.h"
#include "ui/window_skins.h"
#include "core/item_outcome.h"
#include "core/log.h"
#include "core/progress_message.h"
#include "core/state.h"
#include "pipeline/accuraterip_db.h"
#include "pipeline/cd_job.h"
#include "pipeline/dvd_job.h"
#include "pipeline/item_names.h"
#include "encode/item_file.h"
#include "online/accuraterip_fetch.h"
#include "ui/banner_window.h"
#include "ui/dialog_units.h"
#include "pipeline/job_progress.h"
#include "ui/job_events.h"
#include "ui/list_window.h"

namespace tavik {

namespace {
// An unknown format code gives an empty extension, so the announced name stays the bare base path.
const char* ExtensionOf(uint8_t format) {
  switch (format) {
    case kFormatMp3: return ".mp3";
    case kFormatWav: return ".wav";
    case kFormatOgg: return ".ogg";
    case kFormatFlac: return ".flac";
    case kFormatOpus: return ".opus";
    case kFormatAc3: return ".ac3";
    case kFormatDts: return ".dts";
    default: return "";
  }
}
}  // namespace

ProgressDialog::ProgressDialog(GuiJob* job, QWidget* parent) : QDialog(parent), job_(job) {
  SetDispatcher(GuiDispatcher());
  setObjectName(QStringLiteral("progress_dialog"));
  setWindowTitle(QStringLiteral("Now extracting ..."));
  setFont(DialogFont());
  const DialogUnits du(font());

  auto* text = new QLabel(
      QStringLiteral("Now Tavik is busy in extracting and encoding ...\nPlease take a coffee waiting for accomplishment."),
      this);
  text->setGeometry(du.Rect(10, 10, 210, 24));
  auto* group = new QGroupBox(QStringLiteral("Extract state"), this);
  group->setGeometry(du.Rect(7, 46, 260, 92));
  line_ = new QLabel(this);
  line_->setObjectName(QStringLiteral("announcement"));  // 1068
  // Room for one line per file while several are encoded at once.
  line_->setGeometry(du.Rect(16, 56, 244, 40));
  line_->setWordWrap(true);
  bar_ = new QProgressBar(this);
  bar_->setObjectName(QStringLiteral("progress"));  // 1069
  bar_->setTextVisible(false);
  bar_->setGeometry(du.Rect(16, 100, 206, 12));
  percent_ = new QLabel(this);
  percent_->setObjectName(QStringLiteral("percent"));  // 1124
  percent_->setGeometry(du.Rect(228, 100, 34, 12));
  anchor_ = new QWidget(this);  // 1085: where the banner goes
  anchor_->setObjectName(QStringLiteral("banner_anchor"));
  anchor_->setGeometry(du.Rect(230, 9, 10, 10));
  anchor_->hide();
  stop_ = new QPushButton(QStringLiteral("Stop"), this);
  stop_->setObjectName(QStringLiteral("stop"));
  stop_->setGeometry(du.Rect(112, 148, 50, 14));
  connect(stop_, &QPushButton::clicked, this, &ProgressDialog::reject);
  setFixedSize(du.Size(274, 170));

  // 1. The common skin; 2. the banner; 3. the float window.
  if (g_commonSkin) g_commonSkin->AttachWindow(this);
  banner_ = new BannerWindow(this);
  // The banner is placed at the hidden anchor's screen position, and moveEvent keeps it there.
  PlaceBanner();
  banner_->show();
  SendMsg(g_floatWnd.load(), MSG_FLOAT_STATE, 1, 0);

  // 4. Timer 1 sets the bar's range, timer 0 starts the job.
  rangeTimer_.setSingleShot(true);
  // Until this fires, the bar keeps QProgressBar's default range.
  connect(&rangeTimer_, &QTimer::timeout, this, [this] { bar_->setRange(0, 100); });
  rangeTimer_.start(kRangeTimerMs);
  startTimer_.setSingleShot(true);
  connect(&startTimer_, &QTimer::timeout, this, &ProgressDialog::StartJob);
  startTimer_.start(kStartTimerMs);
}

ProgressDialog::~ProgressDialog() {
  // The job's remaining events are dropped with the dialog (Qt disconnects
  // a receiver that is destroyed); the job itself is told to stop.
  if (jobStarted_ && !jobEnded_ && job_ != nullptr) job_->RequestStop();
}

void ProgressDialog::Listen(JobEvents& events, const JobRequest* request) {
  // ownProgress_ marks the items that send their own percentages; without a request no item is
  // marked. The queued connections run the job's signals in the dialog's event loop.
  ownProgress_ = request != nullptr ? ItemsReportingOnTheirOwn(*request) : decltype(ownProgress_){};
  connect(&events, &JobEvents::itemStarted, this, &ProgressDialog::OnItemStarted, Qt::QueuedConnection);
  connect(&events, &JobEvents::itemProgress, this, &ProgressDialog::OnItemProgress, Qt::QueuedConnection);
  connect(&events, &JobEvents::itemEnded, this, &ProgressDialog::OnItemEnded, Qt::QueuedConnection);
  connect(&events, &JobEvents::jobEnded, this, &ProgressDialog::OnJobEnded, Qt::QueuedConnection);
}

QString ProgressDialog::announcement() const { return line_->text(); }
QString ProgressDialog::percentText() const { return percent_->text(); }
int ProgressDialog::barValue() const { return bar_->value(); }

void ProgressDialog::StartJob() {
  // Tests turn autoStart off to build the dialog without starting a job.
  if (!autoStart) return;
  SendMsg(g_mainWnd.load(), MSG_MAIN_COMMAND, 0, kCmdStopPlayback);
  // While the previous job thread lives, StartJob re-arms the timer every kStartTimerMs. The
  // waiting text and the log line appear only on the first retry.
  if (JobThreadAlive()) {
    // A stopped job still finishes its file: the new one starts after it.
    if (!waitingLogged_) {
      waitingLogged_ = true;
      line_->setText(QStringLiteral("Waiting for the previous job to end ..."));
      LogLine("progress: waiting for the previous job thread before starting");
    }
    startTimer_.start(kStartTimerMs);
    return;
  }
  DecideExistingFiles();
  JobStart start;
  const char* why = nullptr;
  QString words;
  // An audio CD gives kCd, a DVD gives kDvd, and any other disc kind refuses the start.
  const JobKind kind = g_discKind == kDiscAudioCd ? JobKind::kCd : g_discKind == kDiscDvd ? JobKind::kDvd : JobKind::kNone;
  if (kind == JobKind::kNone || job_ == nullptr) {
    why = "no disc is chosen";
    words = QStringLiteral("No disc is chosen: pick one with Drive");
  } else {
    // The job's AccurateRip check (when it is on) fetches through Qt Network.
    if (kind == JobKind::kCd) online::UseOnlineAccurateRip();
    start = job_->Start(kind, [this](JobEvents& events, const JobRequest& request) {
      Listen(events, &request);
    });
    // jobStarted_ stays false on every refusal, so reject and the destructor never ask a job that
    // never ran to stop.
    if (!start) why = JobStartText(start.result);
  }
  if (!start) {
    LogLine("progress: nothing extracted: %s", why);
    if (words.isEmpty()) {
      words = QStringLiteral("Nothing was extracted: ") + QString::fromUtf8(why) +
              (start.result == JobStartResult::kAnotherJobRunning ? QStringLiteral(". Rip again once it has ended.")
                                                                  : QStringLiteral("."));
    }
    ShowRefusal(words);
    return;
  }
  jobStarted_ = true;
}

void ProgressDialog::ShowRefusal(const QString& text) {
  line_->setText(text);
  bar_->setRange(0, 100);
  bar_->setValue(0);
  // The button keeps its connection to reject; only its caption changes.
  stop_->setText(QStringLiteral("Close"));
  stop_->setFocus();
}

// With "replace" set, files are replaced without asking. With "ask", the user is asked only when
// some target names are already taken; otherwise the result stays false. The decision is handed
// over before the job starts.
void ProgressDialog::DecideExistingFiles() {
  bool replace = g_settings.existingFiles == kExistingReplace;
  if (g_settings.existingFiles == kExistingAsk) {
    QStringList names;
    for (const std::string& n : ExistingItemFiles(g_discKind == kDiscDvd, g_outputFolder)) {
      names << QString::fromStdString(n);
    }
    if (!names.isEmpty()) {
      replace = askReplace ? askReplace(this, names) : AskReplaceFiles(this, names);
      LogLine("progress: %lld of the job's file names are taken; %s", static_cast<long long>(names.size()),
              replace ? "complete files replace them" : "the new files take free names");
    }
  }
  SetReplaceExistingFiles(replace);
}

bool AskReplaceFiles(QWidget* owner, const QStringList& names) {
  constexpr int kNamesShown = 6;
  QStringList shown = names.mid(0, kNamesShown);
  // At most six names are listed. For example, nine names show six and then "... and 3 more".
  if (names.size() > kNamesShown) shown << QStringLiteral("... and %1 more").arg(names.size() - kNamesShown);
  QMessageBox box(QMessageBox::Question, QStringLiteral("Files already exist"),
                  QStringLiteral("The output folder already holds %1 of this job's files:\n\n%2\n\n"
                                 "Replace them with the new files, or keep them and give the new files "
                                 "free names such as \"Track 01 (2).mp3\"?\n"
                                 "A stopped or incomplete file never replaces one.")
                      .arg(names.size())
                      .arg(shown.join(QLatin1Char('\n'))),
                  QMessageBox::NoButton, owner);
  box.setObjectName(QStringLiteral("existing_files_dialog"));
  QPushButton* replace = box.addButton(QStringLiteral("Replace"), QMessageBox::DestructiveRole);
  replace->setObjectName(QStringLiteral("replace"));
  QPushButton* keep = box.addButton(QStringLiteral("Keep both"), QMessageBox::RejectRole);
  keep->setObjectName(QStringLiteral("keep_both"));
  // "Keep both" is the default and the escape button, so closing the box returns false. Only a
  // click on Replace returns true.
  box.setDefaultButton(keep);
  box.setEscapeButton(keep);
  box.exec();
  return box.clickedButton() == replace;
}

void ProgressDialog::OnJobEnded(const JobReport& report) {
  // jobEnded_ is set even after closing, so a later reject or destructor sends no stop request.
  jobEnded_ = true;
  if (closed_) return;
  const QString summary = QString::fromStdString(JobSummaryLine(report));
  line_->setText(summary);
  LogLine("%s", qPrintable(summary));
  // A finished job closes the dialog through reject; the summary is also written to the log.
  reject();
}

namespace {
JobReport LastReport(int discKind) {
  return discKind == kDiscDvd ? LastDvdJobSummary().report : LastCdJobSummary().report;
}
}  // namespace

QString ProgressDialog::SummaryLine(int discKind) {
  return QString::fromStdString(JobSummaryLine(LastReport(discKind)));
}

QString ProgressDialog::JobEndText(int discKind) {
  // The AccurateRip part is added only for a disc that is not a DVD.
  return JobEndText(LastReport(discKind), discKind != kDiscDvd ? AccurateRipSummaryText(LastCdJobSummary()) : std::string());
}

QString ProgressDialog::JobEndText(const JobReport& report, const std::string& accurateRip) {
  QString text = QString::fromStdString(JobSummaryLine(report));
  // "…, 3 accurately ripped" when the CD job asked the AccurateRip database.
  if (!accurateRip.empty()) text += QStringLiteral(", ") + QString::fromStdString(accurateRip);
  if (report.aborted && !report.abortReason.empty()) {
    text += QStringLiteral("\nThe job could not go on: ") + QString::fromStdString(report.abortReason);
  }
  for (const ItemOutcome& item : report.items) {
    if (item.status == ItemStatus::kComplete) continue;
    // The name is the part after the last '/' of path, or of target when path is empty. For
    // example, "/out/Track 03.mp3" gives "Track 03.mp3". An empty name becomes "item 3".
    const std::string& path = item.path.empty() ? item.target : item.path;
    const std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    text += QStringLiteral("\n") + QString::fromStdString(name.empty() ? "item " + std::to_string(item.item) : name) +
            QStringLiteral(": ") + QString::fromStdString(ItemStatusText(item));
  }
  return text;
}

void ProgressDialog::reject() {
  if (jobStarted_ && !jobEnded_ && job_ != nullptr) job_->RequestStop();
  // The pending start timer is stopped so a retry cannot start a job after the dialog has closed.
  startTimer_.stop();
  // Whatever the job still sends is not shown any more.
  closed_ = true;
  QDialog::reject();
}

MsgResult ProgressDialog::HandleMessage(uint32_t msg, WParam wParam, LParam lParam) {
  if (msg != MSG_PROGRESS) return 0;
  // Three forms arrive. One is an item's own percentage decoded by ReadProgressMessage. Another is
  // a wParam of at least 999 with a UTF-8 path in lParam, where the item is wParam / 1000; for
  // example, 3000 gives item 3. Any other wParam is the overall percentage.
  if (const ProgressMessage m = ReadProgressMessage(wParam, lParam); m.itemProgress) {
    ItemProgress(m.item, static_cast<int>(m.percent));
    return 0;
  }
  if (wParam >= 999) {
    const char* path = reinterpret_cast<const char*>(lParam);
    if (path != nullptr) Announce(static_cast<int>(wParam / 1000), QString::fromUtf8(path));
    return 0;
  }
  Percent(static_cast<long>(wParam));
  return 0;
}

void ProgressDialog::OnItemStarted(int item, const QString& basePath) {
  // An empty base path has nothing to announce.
  if (closed_ || basePath.isEmpty()) return;
  Announce(item, basePath);
}

void ProgressDialog::OnItemProgress(int item, int percent) {
  if (closed_) return;
  // An item's own percentage (a job with several encoders): from the first
  // on every file in work has its line. Any other percentage is that of the
  // one item in work.
  if (item >= 1 && item <= kMaxItems && ownProgress_[static_cast<size_t>(item)]) {
    ItemProgress(item, percent);
  } else {
    Percent(percent);
  }
}

void ProgressDialog::OnItemEnded(const ItemOutcome& outcome) {
  // Ended items count only once several files are shown. Each item is handled once, and its line
  // disappears.
  if (closed_ || !several_ || ended_.count(outcome.item) != 0) return;
  ended_.insert(outcome.item);
  if (work_.erase(outcome.item) != 0) ShowWork();
}

void ProgressDialog::Announce(int item, const QString& basePath) {
  const char* extension = "";
  // g_itemFormat is indexed from 0 while items count from 1.
  if (item >= 1 && item <= kMaxItems) extension = ExtensionOf(g_itemFormat[static_cast<size_t>(item - 1)]);
  lastItem_ = item;
  lastName_ = basePath + QString::fromLatin1(extension);
  if (several_) {
    // With several files, each announced item gets a line showing only its file name, starting at
    // 0%.
    work_[lastItem_] = {lastName_.mid(lastName_.lastIndexOf(QLatin1Char('/')) + 1), 0};
    ShowWork();
    return;
  }
  line_->setText(QStringLiteral("Now working on ") + lastName_);
}

void ProgressDialog::Percent(long percent) {
  // A repeated value changes nothing. percentUpdates_ counts only real changes.
  if (percent == lastPercent_) return;
  lastPercent_ = percent;
  ++percentUpdates_;
  percent_->setText(QString::asprintf("%u%%", static_cast<unsigned>(percent)));
  // The text shows the value as sent, while the bar stops at 100. For example, 130 shows "130%"
  // with a full bar.
  bar_->setValue(static_cast<int>(std::min<long>(percent, 100)));
}

void ProgressDialog::ItemProgress(int item, int percent) {
  // The first own percentage switches the dialog to one line per file for the rest of its life.
  // The item announced last becomes the first line, at 0%.
  if (!several_) {
    several_ = true;
    if (lastItem_ != 0) work_[lastItem_] = {lastName_.mid(lastName_.lastIndexOf(QLatin1Char('/')) + 1), 0};
  }
  if (ended_.count(item) != 0) return;
  const auto it = work_.find(item);
  // Unknown items and percentages that do not rise are dropped, so late or duplicate reports
  // cannot move a line back.
  if (it == work_.end() || percent <= it->second.second) return;
  // 100% or more removes the line and marks the item ended, so a later report for it is ignored.
  if (percent >= 100) {
    work_.erase(it);
    ended_.insert(item);
  } else {
    it->second.second = percent;
  }
  ShowWork();
}

// One line per file in work; the bar and the percentage follow the file
// that is furthest behind.
void ProgressDialog::ShowWork() {
  // An empty list keeps the last text shown. For example, lines at 40% and 75% put the bar and the
  // percentage at 40.
  if (work_.empty()) return;
  QStringList lines;
  int least = 100;
  for (const auto& [item, file] : work_) {
    lines << QStringLiteral("Now working on %1  %2%").arg(file.first).arg(file.second);
    least = std::min(least, file.second);
  }
  line_->setText(lines.join(QLatin1Char('\n')));
  if (least == lastPercent_) return;
  lastPercent_ = least;
  ++percentUpdates_;
  percent_->setText(QString::asprintf("%d%%", least));
  bar_->setValue(least);
}

void ProgressDialog::moveEvent(QMoveEvent* e) {
  QDialog::moveEvent(e);
  PlaceBanner();
}

// The anchor's rectangle is mapped to screen coordinates, and its address goes to the banner with
// MSG_PLACE.
void ProgressDialog::PlaceBanner() {
  if (banner_ == nullptr || anchor_ == nullptr) return;
  const QRect screenRect(anchor_->mapToGlobal(QPoint(0, 0)), anchor_->size());
  SendMsg(banner_, MSG_PLACE, reinterpret_cast<WParam>(&screenRect), 0);
}

}  // namespace tavik
