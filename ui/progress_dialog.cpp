// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/progress_dialog.h"

#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>

#include "ui/qt_dispatcher.h"
#include "ui/window_skins.h"
#include "core/item_outcome.h"
#include "core/log.h"
#include "core/progress_message.h"
#include "core/state.h"
#include "pipeline/accuraterip_db.h"
#include "pipeline/cd_job.h"
#include "pipeline/dvd_job.h"
#include "ui/dvd_job_end.h"
#include "pipeline/item_names.h"
#include "encode/item_file.h"
#include "online/accuraterip_fetch.h"
#include "ui/banner_window.h"
#include "ui/dialog_units.h"
#include "ui/list_window.h"

namespace tavik {

namespace {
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

ProgressDialog::ProgressDialog(ProgressRelay* relay, QWidget* parent) : QDialog(parent), relay_(relay) {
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
  PlaceBanner();
  banner_->show();
  SendMsg(g_floatWnd.load(), MSG_FLOAT_STATE, 1, 0);
  if (relay_ != nullptr) relay_->Attach(this);

  // 4. Timer 1 sets the bar's range, timer 0 starts the job.
  rangeTimer_.setSingleShot(true);
  connect(&rangeTimer_, &QTimer::timeout, this, [this] { bar_->setRange(0, 100); });
  rangeTimer_.start(kRangeTimerMs);
  startTimer_.setSingleShot(true);
  connect(&startTimer_, &QTimer::timeout, this, &ProgressDialog::StartJob);
  startTimer_.start(kStartTimerMs);
  connect(&checkTimer_, &QTimer::timeout, this, &ProgressDialog::CheckJob);
}

ProgressDialog::~ProgressDialog() {
  if (relay_ != nullptr) relay_->Detach(this);
}

QString ProgressDialog::announcement() const { return line_->text(); }
QString ProgressDialog::percentText() const { return percent_->text(); }
int ProgressDialog::barValue() const { return bar_->value(); }

void ProgressDialog::StartJob() {
  if (!autoStart) return;
  SendMsg(g_mainWnd.load(), MSG_MAIN_COMMAND, 0, kCmdStopPlayback);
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
  if (g_discKind == kDiscAudioCd) {
    // The job's AccurateRip check (when it is on) fetches through Qt Network.
    online::UseOnlineAccurateRip();
    start = StartCdJob(relay_);
    if (!start) why = JobStartText(start.result);
  } else if (g_discKind == kDiscDvd) {
    start = StartDvdJob(relay_);
    if (!start) why = JobStartText(start.result);
  } else {
    why = "no disc is chosen";
    words = QStringLiteral("No disc is chosen: pick one with Drive");
  }
  if (!start) {
    LogLine("progress: nothing extracted: %s", why);
    // A job that is still running keeps its running flag: clearing it
    // would stop that job.
    keepRunningFlag_ = start.result == JobStartResult::kAnotherJobRunning;
    if (!keepRunningFlag_) g_jobRunning = 0;
    if (words.isEmpty()) {
      words = QStringLiteral("Nothing was extracted: ") + QString::fromUtf8(why) +
              (keepRunningFlag_ ? QStringLiteral(". Rip again once it has ended.") : QStringLiteral("."));
    }
    ShowRefusal(words);
    return;
  }
  jobStarted_ = true;
  checkTimer_.start(kCheckTimerMs);
}

void ProgressDialog::ShowRefusal(const QString& text) {
  line_->setText(text);
  bar_->setRange(0, 100);
  bar_->setValue(0);
  stop_->setText(QStringLiteral("Close"));
  stop_->setFocus();
}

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
  box.setDefaultButton(keep);
  box.setEscapeButton(keep);
  box.exec();
  return box.clickedButton() == replace;
}

void ProgressDialog::CheckJob() {
  if (g_jobRunning.load() != 0) return;
  checkTimer_.stop();
  // The job's summary is settled before it clears the running flag.
  const QString summary = SummaryLine(g_discKind);
  line_->setText(summary);
  LogLine("%s", qPrintable(summary));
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
  const JobReport report = LastReport(discKind);
  QString text = QString::fromStdString(JobSummaryLine(report));
  if (discKind != kDiscDvd) {
    // "…, 3 accurately ripped" when the CD job asked the AccurateRip database.
    const std::string checked = AccurateRipSummaryText(LastCdJobSummary());
    if (!checked.empty()) text += QStringLiteral(", ") + QString::fromStdString(checked);
  }
  if (report.aborted && !report.abortReason.empty()) {
    text += QStringLiteral("\nThe job could not go on: ") + QString::fromStdString(report.abortReason);
  }
  for (const ItemOutcome& item : report.items) {
    if (item.status == ItemStatus::kComplete) continue;
    const std::string& path = item.path.empty() ? item.target : item.path;
    const std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    text += QStringLiteral("\n") + QString::fromStdString(name.empty() ? "item " + std::to_string(item.item) : name) +
            QStringLiteral(": ") + QString::fromStdString(ItemStatusText(item));
  }
  return text;
}

void ProgressDialog::reject() {
  if (!keepRunningFlag_) g_jobRunning = 0;
  // The DVD job's end (or its stop): the clips go with it.
  if (jobStarted_ && g_discKind == kDiscDvd) ResetClipsAfterDvdJob();
  startTimer_.stop();
  checkTimer_.stop();
  if (relay_ != nullptr) relay_->Detach(this);
  QDialog::reject();
}

MsgResult ProgressDialog::HandleMessage(uint32_t msg, WParam wParam, LParam lParam) {
  if (msg != MSG_PROGRESS) return 0;
  if (const ProgressMessage m = ReadProgressMessage(wParam, lParam); m.itemProgress) {
    ItemProgress(m.item, static_cast<int>(m.percent));
    return 0;
  }
  if (wParam >= 999) {
    const char* path = reinterpret_cast<const char*>(lParam);
    if (path == nullptr) return 0;
    const WParam item = wParam / 1000;
    const char* extension = "";
    if (item >= 1 && item <= static_cast<WParam>(kMaxItems)) extension = ExtensionOf(g_itemFormat[item - 1]);
    lastItem_ = static_cast<int>(item);
    lastName_ = QString::fromUtf8(path) + QString::fromLatin1(extension);
    if (several_) {
      work_[lastItem_] = {lastName_.mid(lastName_.lastIndexOf(QLatin1Char('/')) + 1), 0};
      ShowWork();
      return 0;
    }
    line_->setText(QStringLiteral("Now working on ") + lastName_);
    return 0;
  }
  const long percent = static_cast<long>(wParam);
  if (percent == lastPercent_) return 0;
  lastPercent_ = percent;
  ++percentUpdates_;
  percent_->setText(QString::asprintf("%u%%", static_cast<unsigned>(percent)));
  bar_->setValue(static_cast<int>(std::min<long>(percent, 100)));
  return 0;
}

void ProgressDialog::ItemProgress(int item, int percent) {
  if (!several_) {
    several_ = true;
    if (lastItem_ != 0) work_[lastItem_] = {lastName_.mid(lastName_.lastIndexOf(QLatin1Char('/')) + 1), 0};
  }
  if (ended_.count(item) != 0) return;
  const auto it = work_.find(item);
  if (it == work_.end() || percent <= it->second.second) return;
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

void ProgressDialog::PlaceBanner() {
  if (banner_ == nullptr || anchor_ == nullptr) return;
  const QRect screenRect(anchor_->mapToGlobal(QPoint(0, 0)), anchor_->size());
  SendMsg(banner_, MSG_PLACE, reinterpret_cast<WParam>(&screenRect), 0);
}

}  // namespace tavik
