// SPDX-License-Identifier: GPL-3.0-or-later
// The list window: the items of the current disc (CD tracks or DVD clips) as
// rows with their format icons, and the four buttons that act on them:
// "l_b_goto" (output folder), "l_b_inf" (format and tags of the current
// item), "l_b_del" (uncheck the current item) and "l_b_ok" (start the job).
//
// Rows carry their item number: on a disc whose data track comes first, row
// 0 stands for item 2. Everything that picks an item through a row (the
// current item, toggling, the tag dialog's redraw, "l_b_del") maps through it.
//
// While a job may change or read the item table the commands are refused:
// from the click on "l_b_ok" until the progress dialog has closed, and for
// as long as a job thread is alive (after Stop it still finishes its file).
#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "core/messages.h"
#include "core/state.h"
#include "ui/controls/balloon_tip.h"
#include "ui/controls/icon_list_box.h"
#include "ui/job_events.h"
#include "ui/progress_dialog.h"
#include "ui/skinned_window.h"

namespace tavik {

class ProgressDialog;

// What the windows do once a DVD job has ended (GUI thread): the main window
// makes its player anew (the job had the drive), and the clips just ripped
// leave the rows (`trackList`) and the marks. Doing it twice changes nothing.
void ResetAfterDvdJob(WindowHandle trackList);

// True while a CD or DVD job holds the one job slot: from its start until
// its thread has ended (after Stop it still finishes its file).
bool JobThreadAlive();
// True while nothing may change what a job reads: between "l_b_ok" and the
// end of the progress dialog, and while a job thread is alive. The drive
// dialog and the list's own commands ask this.
bool RipCommandsBlocked();

// The rows' list box: as IconListBox, but the current item follows the
// item number a row carries, and mouse input is refused while the item
// table is locked for a job.
class TrackListBox : public IconListBox {
  Q_OBJECT
 public:
  explicit TrackListBox(QWidget* parent = nullptr);

  int AddItemRow(int item, const QString& text, const QIcon& icon);
  int InsertItemRow(int row, int item, const QString& text, const QIcon& icon);
  // Item number of a row, 0 for none; row of an item, -1 for none.
  int ItemOfRow(int row) const;
  int RowOfItem(int item) const;
  // SelectIndex and the current item from the row's item number.
  void SelectRow(int row);
  // g_currentItem from the selected row (unchanged when there is none).
  void SyncCurrentItem();

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
};

// The track list inside the list window (g_trackListWnd): MSG_LIST_FILL,
// MSG_LIST_OP, MSG_PLACE and the double-click toggle.
class TrackList : public QWidget, public Window {
  Q_OBJECT
 public:
  explicit TrackList(QWidget* parent);
  ~TrackList() override;
  MsgResult HandleMessage(uint32_t msg, WParam wParam, LParam lParam) override;
  TrackListBox* box() const { return box_; }

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  void Fill(WParam count, LParam code);
  MsgResult Operation(WParam op, LParam lParam);
  void RebuildBackground();
  void Toggle();

  TrackListBox* box_ = nullptr;
  // The format each item had before it was switched off, so that switching
  // it on again brings back the user's choice; MP3 for items never set.
  std::array<uint8_t, kMaxItems> formatBeforeOff_{};
};

class ListWindow : public SkinnedWindow {
  Q_OBJECT
 public:
  static constexpr int kStartDelayMs = 1000;  // timer 2: "l_b_ok" to the progress dialog
  static constexpr int kJobWatchMs = 100;

  ListWindow();
  ~ListWindow() override;
  std::vector<FallbackObject> FallbackObjects() const override;
  MsgResult HandleMessage(uint32_t msg, WParam wParam, LParam lParam) override;

  TrackList* trackList() const { return trackList_; }
  // The job the list window's progress dialogs start and the list window
  // keeps until its thread has ended.
  GuiJob* guiJob() const { return job_.get(); }
  // Listens to the end of a job of `kind` (queued, on the GUI thread): after
  // a DVD job the player is made anew, the rows emptied and the clip marks
  // cleared. The list window's own jobs are connected this way.
  void ListenForEnd(JobEvents& events, JobKind kind);
  // The progress dialog while it is open (tests).
  ProgressDialog* progressDialog() const { return progress_; }
  // Between "l_b_ok" and the end of the progress dialog.
  bool starting() const { return starting_; }
  // A job ran and its end is not yet shown over the rows (its thread was
  // still ending when the progress dialog closed; a timer watches it).
  bool jobReportPending() const { return jobToReport_; }
  // A balloon over the rows that stays until a click: how the last job went
  // once its thread has ended, or what the user must know about the disc's
  // rows (a disc with more tracks than one job takes).
  void ShowNote(const QString& text);
  // The last note as given (the balloon breaks long lines).
  QString noteText() const;
  // The end of a job: the summary, where the files went and an "Open
  // folder" link, and a "Show the log" link when the job wrote a rip log;
  // this balloon hides itself after kJobNoteMs.
  static constexpr int kJobNoteMs = 20000;
  void ShowJobEndNote(const QString& summary, const std::string& folder, const std::string& logPath = {});
  BalloonTip* noteBalloon() const { return endTip_; }
  // Opens a folder in the file manager (OpenFolderInFileManager); tests
  // replace it.
  std::function<void(const std::string&)> openFolder;
  // Opens the rip log (OpenUrl with its file address); tests replace it.
  std::function<void(const std::string&)> openLog;
  // Ctrl+Shift+O, from any of the program's windows: the folder the last
  // job's balloon names while it is shown, else the output folder.
  static constexpr const char* kOpenFolderKeys = "Ctrl+Shift+O";
  void OpenFolderByKey();

  // Runs a command as a click on the skin object would.
  void RunCommand(const QString& name) { OnObjectClicked(name.toLower()); }

  // Hooks for tests and for the parts of the program that open windows:
  // the delete question (true = "Yes"), the tag and output dialogs.
  std::function<bool(QWidget*)> askUncheck;
  // Passed to each progress dialog (see ProgressDialog::askReplace).
  std::function<bool(QWidget*, const QStringList&)> askReplace;

 protected:
  void OnObjectClicked(const QString& name) override;

 private:
  void RunProgress();
  void WatchJobThread();
  void JobThreadEnded();
  void AfterDvdJob();
  void ShowBalloon(const QString& text);

  TrackList* trackList_ = nullptr;
  std::unique_ptr<GuiJob> job_;
  QPointer<ProgressDialog> progress_;
  QTimer startTimer_;  // timer 2
  QTimer watchTimer_;
  bool starting_ = false;
  bool jobToReport_ = false;  // a job ran; its end is shown once its thread ends
  QPointer<BalloonTip> endTip_;
  QString note_;
};

// The uncheck question: "Uncheck Item ..." / "Do you want to uncheck this
// item?" with "Yes" and "No". True for "Yes".
bool AskUncheckItem(QWidget* owner);

}  // namespace tavik
