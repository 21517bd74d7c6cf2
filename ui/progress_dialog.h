// SPDX-License-Identifier: GPL-3.0-or-later
// "Now extracting ...": the modal dialog that exists while a job runs. It
// starts the job for the disc in use 100 ms after it opens (after waiting
// for a job thread that is still finishing an earlier, stopped job), shows
// the file being made and its percentage, shows the banner, and closes
// itself within half a second of the job's end. Stop, Escape and the close
// box stop the job and close the dialog at once; the job's threads then
// reach only the list window's relay, which drops their messages.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QStringList>

#include <functional>
#include <map>
#include <set>

#include "core/messages.h"
#include "ui/banner_window.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace tavik {

class BannerWindow;
class ProgressRelay;

class ProgressDialog : public QDialog, public Window {
  Q_OBJECT
 public:
  static constexpr int kRangeTimerMs = 48;   // timer 1
  static constexpr int kStartTimerMs = 100;  // timer 0
  static constexpr int kCheckTimerMs = 500;  // timer 2

  // `relay` is what the job threads send to; the dialog attaches itself to
  // it while it exists.
  ProgressDialog(ProgressRelay* relay, QWidget* parent = nullptr);
  ~ProgressDialog() override;

  MsgResult HandleMessage(uint32_t msg, WParam wParam, LParam lParam) override;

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

 public slots:
  void reject() override;

 protected:
  void moveEvent(QMoveEvent* e) override;

 private:
  void DecideExistingFiles();
  void StartJob();
  void CheckJob();
  void PlaceBanner();
  // The job could not start: the dialog says why in `text` and stays until
  // the user closes it (the Stop button becomes Close).
  void ShowRefusal(const QString& text);

  ProgressRelay* relay_;
  QLabel* line_ = nullptr;     // 1068
  QProgressBar* bar_ = nullptr;  // 1069
  QLabel* percent_ = nullptr;  // 1124
  QWidget* anchor_ = nullptr;  // 1085
  QPushButton* stop_ = nullptr;
  QPointer<BannerWindow> banner_;
  QTimer rangeTimer_, startTimer_, checkTimer_;
  long lastPercent_ = -1;
  // Several files in work (per-item percentages): one line each.
  void ItemProgress(int item, int percent);
  void ShowWork();
  bool several_ = false;
  int lastItem_ = 0;
  QString lastName_;
  std::map<int, std::pair<QString, int>> work_;
  std::set<int> ended_;
  int percentUpdates_ = 0;
  bool jobStarted_ = false;
  bool waitingLogged_ = false;
  // Set when the job was refused because another one runs: closing the
  // dialog then leaves that job's running flag alone.
  bool keepRunningFlag_ = false;
};

// The question before a job whose names are taken: "Replace" or "Keep both"
// (the default, also on Escape). True for "Replace".
bool AskReplaceFiles(QWidget* owner, const QStringList& names);

}  // namespace tavik
