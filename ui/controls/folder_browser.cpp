// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/controls/folder_browser.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QPushButton>

namespace tavik {

QString FolderBrowser::TrimFolder(QString folder) {
  while (!folder.isEmpty() && folder.back().isSpace()) folder.chop(1);
  if (folder.size() > 1 && (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\')))) folder.chop(1);
  return folder;
}

bool FolderBrowser::AcceptFolder(const QString&, QString*) { return true; }

bool FolderBrowser::Browse(QWidget* owner) {
  if (!initialFolder.isEmpty()) initialFolder = TrimFolder(initialFolder);
  // A root folder that does not exist makes Browse fail before any dialog opens.
  if (!rootFolder.isEmpty() && !QDir(rootFolder).exists()) return false;

  const QString text = title.isEmpty() ? QString::fromLatin1(kDefaultTitle) : title;
  // Qt's own dialog (not the desktop's), so that the OK button can follow
  // AcceptFolder and the dialog wears the program's colours.
  QFileDialog dialog(owner, caption.isEmpty() ? text : caption);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
  dialog.setLabelText(QFileDialog::LookIn, text);
  const QString start = !initialFolder.isEmpty() ? initialFolder : rootFolder;
  if (!start.isEmpty()) {
    QDir dir(start);
    // The dialog opens in the parent folder with the start folder selected. When the folder is
    // missing or has no parent, the dialog opens in start itself.
    if (dir.exists() && dir.cdUp()) {
      dialog.setDirectory(dir);
      dialog.selectFile(start);
    } else {
      dialog.setDirectory(start);
    }
  }
  // The non-native dialog has a button box among its children. The null check covers a layout
  // without one.
  auto* buttons = dialog.findChild<QDialogButtonBox*>();
  QObject::connect(&dialog, &QFileDialog::currentChanged, &dialog, [&](const QString& selected) {
    QString status;
    // A file under the cursor is offered to AcceptFolder as an empty string.
    const bool ok = AcceptFolder(QFileInfo(selected).isDir() ? selected : QString(), &status);
    if (buttons != nullptr) {
      if (QPushButton* accept = buttons->button(QDialogButtonBox::Open)) accept->setEnabled(ok);
    }
    if (showStatusText) dialog.setLabelText(QFileDialog::LookIn, status.isEmpty() ? text : status);
  });
  if (dialog.exec() != QDialog::Accepted) return false;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty() || chosen.front().isEmpty()) return false;
  // The chosen folder is returned with the platform's separators.
  path = QDir::toNativeSeparators(chosen.front());
  imageIndex = 0;
  return true;
}

}  // namespace tavik
