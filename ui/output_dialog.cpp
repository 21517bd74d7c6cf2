// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/output_dialog.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "ui/output_folder.h"
#include "ui/settings_store.h"
#include "ui/window_skins.h"
#include "core/state.h"
#include "platform/system.h"
#include "ui/controls/balloon_tip.h"
#include "ui/controls/folder_browser.h"
#include "ui/dialog_units.h"
#include "ui/resources.h"

namespace tavik {

// Every geometry is given in dialog units converted through DialogUnits for the dialog's font. The
// layout therefore scales with that font instead of using a layout manager.
OutputDialog::OutputDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("output_dialog"));
  setWindowTitle(QStringLiteral("Output ..."));
  setFont(DialogFont());
  const DialogUnits du(font());

  auto* group = new QGroupBox(QStringLiteral("Output Path"), this);
  group->setGeometry(du.Rect(7, 7, 256, 44));
  edit_ = new QLineEdit(this);  // 1066
  edit_->setObjectName(QStringLiteral("path"));
  edit_->setGeometry(du.Rect(16, 24, 212, 14));
  auto* dots = new QPushButton(QStringLiteral("..."), this);  // 1067
  dots->setObjectName(QStringLiteral("browse"));
  dots->setGeometry(du.Rect(232, 24, 24, 14));
  auto* go = new QPushButton(QStringLiteral("Go to that folder"), this);  // the dialog's OK
  go->setObjectName(QStringLiteral("go"));
  go->setGeometry(du.Rect(16, 66, 90, 16));
  auto* ok = new QPushButton(QStringLiteral("OK"), this);  // 1078
  ok->setObjectName(QStringLiteral("ok"));
  ok->setDefault(true);
  ok->setGeometry(du.Rect(120, 66, 60, 16));
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("cancel"));
  cancel->setGeometry(du.Rect(194, 66, 60, 16));
  problem_ = new QLabel(this);
  problem_->setObjectName(QStringLiteral("problem"));
  problem_->setWordWrap(true);
  problem_->setStyleSheet(QStringLiteral("color: #c0392b;"));
  problem_->setGeometry(du.Rect(16, 86, 240, 20));
  setFixedSize(du.Size(270, 110));

  // The default chooser returns false when the browser is cancelled, and then leaves *folder
  // untouched. Tests replace browse and openFolder after construction.
  browse = [](QWidget* owner, QString* folder) {
    FolderBrowser browser;
    if (!browser.Browse(owner)) return false;
    *folder = browser.path;
    return true;
  };
  openFolder = [](const std::string& folder) { OpenFolderInFileManager(folder); };

  connect(dots, &QPushButton::clicked, this, &OutputDialog::Browse);
  // When Store refuses the folder, the dialog stays open with the reason shown in problem_.
  connect(ok, &QPushButton::clicked, this, [this] {
    if (!Store()) return;
    reject();  // "OK" leaves through the cancel path, as the folder is stored already
  });
  connect(go, &QPushButton::clicked, this, [this] {
    if (!Store()) return;
    // g_outputFolder is the value Store just wrote. If Store returned early because the box was
    // not yet filled, it is the unchanged old folder.
    if (openFolder) openFolder(g_outputFolder);
    accept();
  });
  // Typing in the box removes the previous refusal, so a stale reason is not left under a new
  // path.
  connect(edit_, &QLineEdit::textEdited, problem_, &QLabel::clear);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  if (g_commonSkin) g_commonSkin->AttachWindow(this);
  fillTimer_.setSingleShot(true);
  // The box gets the current output folder only after kFillTimerMs. Store checks this timer to
  // tell an unfilled box from an empty one.
  connect(&fillTimer_, &QTimer::timeout, this, [this] { edit_->setText(QString::fromStdString(g_outputFolder)); });
  fillTimer_.start(kFillTimerMs);

  // Tips are attached to the path box, "...", "Go to that folder" and OK; Cancel has none.
  balloon_ = new BalloonTip;
  balloon_->Create(this);
  balloon_->AddTool(edit_, QStringLiteral("The folder the ripped files go to"), ResourceIcon(kResBalloonPath));
  balloon_->AddTool(dots, QStringLiteral("Click to choose the output folder."), ResourceIcon(kResBalloonAssign));
  balloon_->AddTool(go, QStringLiteral("Save this folder and open it in the file manager."),
                    ResourceIcon(kResBalloonExplore));
  balloon_->AddTool(ok, QStringLiteral("Save this folder"), ResourceIcon(kResBalloonAssign));
  balloon_->showDelay = kBalloonDelayMs;
}

QString OutputDialog::WithSeparator(const QString& folder) {
  // Exactly one separator is added when the last character is not '/'. For example, "/music"
  // becomes "/music/", while "/music/" is returned as is.
  return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

void OutputDialog::Browse() {
  QString folder;
  if (!browse || !browse(this, &folder)) return;
  // An empty chosen folder leaves the box as it was.
  if (!folder.isEmpty()) edit_->setText(WithSeparator(folder));
}

bool OutputDialog::Store() {
  // Before the fill timer fires the box is still empty. Stopping the timer keeps it from filling
  // the box after the dialog closes, and g_outputFolder stays unchanged.
  if (fillTimer_.isActive()) {  // pressed before the box was filled: keep the folder
    fillTimer_.stop();
    return true;
  }
  const QString folder = edit_->text().trimmed();
  const QString problem = PrepareOutputFolderForUse(folder);
  if (!problem.isEmpty()) {
    problem_->setText(problem);
    edit_->setFocus();
    return false;
  }
  problem_->clear();
  // The folder is stored with its trailing separator and saved at once, so it survives the next
  // start.
  g_outputFolder = WithSeparator(folder).toStdString();
  SaveUserSettings();  // the folder is remembered like the options
  return true;
}

}  // namespace tavik
