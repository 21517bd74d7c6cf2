// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/disc_image_chooser.h"

#include <QDir>
#include <QFileInfo>

namespace tavik {

namespace {

// The entry of `dir` named `name`, ignoring case; empty when there is none.
QString EntryIgnoringCase(const QDir& dir, const QString& name) {
  for (const QString& entry : dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
    if (entry.compare(name, Qt::CaseInsensitive) == 0) return dir.filePath(entry);
  }
  return {};
}

bool HoldsVideoTsIfo(const QString& videoTs) {
  const QString ifo = EntryIgnoringCase(QDir(videoTs), QStringLiteral("VIDEO_TS.IFO"));
  return !ifo.isEmpty() && QFileInfo(ifo).isFile();
}

}  // namespace

bool IsDvdFolderChoice(const QString& folder) {
  const QFileInfo info(folder);
  if (!info.isDir()) return false;
  if (info.fileName().compare(QStringLiteral("VIDEO_TS"), Qt::CaseInsensitive) == 0 && HoldsVideoTsIfo(folder)) {
    return true;
  }
  const QString videoTs = EntryIgnoringCase(QDir(folder), QStringLiteral("VIDEO_TS"));
  return !videoTs.isEmpty() && QFileInfo(videoTs).isDir() && HoldsVideoTsIfo(videoTs);
}

DiscImageChooser::DiscImageChooser(QWidget* owner, const QString& startFolder)
    : QFileDialog(owner, QString::fromLatin1(kCaption), startFolder.isEmpty() ? QDir::homePath() : startFolder,
                  QString::fromLatin1(kFilters)) {
  setObjectName(QStringLiteral("disc_image_chooser"));
  // Qt's own dialog: the native one cannot take a folder in file mode.
  setOption(QFileDialog::DontUseNativeDialog, true);
  setFileMode(QFileDialog::ExistingFile);
  setAcceptMode(QFileDialog::AcceptOpen);
  setLabelText(QFileDialog::FileName, QStringLiteral("Image or DVD folder:"));
}

void DiscImageChooser::accept() {
  const QStringList files = selectedFiles();
  // A DVD folder is taken as it is; any other folder is opened as usual.
  if (files.size() == 1 && IsDvdFolderChoice(files.front())) {
    chosen_ = QDir::cleanPath(files.front());
    QDialog::accept();
    return;
  }
  QFileDialog::accept();
  if (result() == QDialog::Accepted && !selectedFiles().isEmpty()) chosen_ = selectedFiles().front();
}

QString DiscImageChooser::Choose(QWidget* owner) {
  DiscImageChooser chooser(owner);
  if (chooser.exec() != QDialog::Accepted) return {};
  return chooser.chosen();
}

}  // namespace tavik
