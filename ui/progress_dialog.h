// SPDX-License-Identifier: GPL-3.0-or-later
// "Now extracting ...": the modal dialog that exists while a job runs. It
// starts the job for the disc in use 100 ms after it opens (after waiting
// for a job thread that is still finishing an earlier, stopped job), shows
// the file being made and its percentage, shows the banner, and closes
// itself when the job's end reaches it. Stop, Escape and the close box stop
// the job and close the dialog at once. The job's events come through the
// list window's GuiJob as queued calls; a dialog that has gone gets none.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QStringList>

#include <array>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "core/item_outcome.h"
#include "core/messages.h"
#include "core/state.h"
#include "ui/banner_window.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace tavik {

class BannerWindow;
class GuiJob;
class JobEvents;
struct JobRequest;

class ProgressDialog : public QDialog, public Window {
  Q_OBJECT
 public:
  static constexpr int kRangeTimerMs = 48;   // timer 1
  static constexpr int kStartTimerMs = 100;  // timer 0

  // `job` is where the dialog starts its job (the list window's); the
  // dialog listens to that job's events while it exists. Destroying the
  // dialog while its job runs stops the job.
  ProgressDialog(GuiJob* job, QWidget* parent = nullptr);
  ~ProgressDialog() override;

  // The progress messages (core/progress_message.h), on the GUI thread.
  MsgResult HandleMessage(uint32_t msg, WParam wParam, LParam lParam) override;
  // Shows the events of `events` from now on (queued: they are handled on
  // the GUI thread, never while the sender waits). The dialog's own job is
  // connected this way when it starts, with its request (which tells
  // whether several files may be in work at once).
  void Listen(JobEvents& events, const JobRequest* request = nullptr);

  QString announcement() const;
  QString percentText() const;
  int barValue() const;
  // The files in work while a job encodes several at once, by item number:
  // the file's name and its percentage (tests).
  const std::map<int, std::pair<QString, int>>& filesInWork() const { return work_; }
  // Percentage updates shown so far (tests).
  int percentUpdates() const { return percentUpdates_; }
  bool jobStarted() const { return jobStarted_; }
  BannerWindow* banner() const { return banner_; }

  // Cleared before the first timer fires, the dialog starts no job (for
  // previews of the window).
  bool autoStart = true;

  // Asked once per job, just before it starts, when the settings say "ask"
  // and files in the output folder already hold some of the job's names
  // (given): true to replace them, false to keep them (the new files take
  // free names). Unset: AskReplaceFiles.
  std::function<bool(QWidget*, const QStringList&)> askReplace;

  // How the last job went, from the job's report (the CD or the DVD job's
  // by the disc kind): its summary line ("2 files complete, 1 failed"), the
  // same words the command-line ripper prints.
  static QString SummaryLine(int discKind);
  // The summary line, then one line for every item that is not complete
  // ("DVD Clip 02.wav: failed: the clip holds no audio in stream 0x81").
  static QString JobEndText(int discKind);
  // The same for a given report; `accurateRip` is the AccurateRip count of
  // a CD job ("3 accurately ripped"), empty for none.
  static QString JobEndText(const JobReport& report, const std::string& accurateRip);

 public slots:
  void reject() override;

 protected:
  void moveEvent(QMoveEvent* e) override;

 private:
  void DecideExistingFiles();
  void StartJob();
  // The job's events (GUI thread).
  void OnItemStarted(int item, const QString& basePath);
  void OnItemProgress(int item, int percent);
  void OnItemEnded(const ItemOutcome& outcome);
  void OnJobEnded(const JobReport& report);
  // What a message or an event shows: an item begun, the percentage of the
  // item in work, the percentage of one of several items in work.
  void Announce(int item, const QString& basePath);
  void Percent(long percent);
  void PlaceBanner();
  // The job could not start: the dialog says why in `text` and stays until
  // the user closes it (the Stop button becomes Close).
  void ShowRefusal(const QString& text);

  GuiJob* job_;
  QLabel* line_ = nullptr;     // 1068
  QProgressBar* bar_ = nullptr;  // 1069
  QLabel* percent_ = nullptr;  // 1124
  QWidget* anchor_ = nullptr;  // 1085
  QPushButton* stop_ = nullptr;
  QPointer<BannerWindow> banner_;
  QTimer rangeTimer_, startTimer_;
  long lastPercent_ = -1;
  // Several files in work (per-item percentages): one line each.
  void ItemProgress(int item, int percent);
  void ShowWork();
  bool several_ = false;
  // Items whose percentages are their own (pipeline/job_progress.h).
  std::array<bool, kMaxItems + 1> ownProgress_{};
  int lastItem_ = 0;
  QString lastName_;
  std::map<int, std::pair<QString, int>> work_;
  std::set<int> ended_;
  int percentUpdates_ = 0;
  bool jobStarted_ = false;
  bool jobEnded_ = false;
  bool closed_ = false;  // after reject: the job's events are not shown
  bool waitingLogged_ = false;
};

// The question before a job whose names are taken: "Replace" or "Keep both"
// (the default, also on Escape). True for "Replace".
bool AskReplaceFiles(QWidget* owner, const QStringList& names);

}  // namespace tavik
