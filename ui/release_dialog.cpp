// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/release_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "online/disc_lookup.h"

namespace tavik {

ReleaseDialog::ReleaseDialog(const std::vector<online::Release>& releases, QWidget* parent)
    : QDialog(parent), list_(new QListWidget(this)) {
  setWindowTitle(QStringLiteral("Choose the Release"));
  setObjectName(QStringLiteral("releaseDialog"));
  // The count comes from the same vector whose rows are added below, so the sentence matches the
  // list.
  auto* text = new QLabel(QStringLiteral("MusicBrainz knows this disc as %1 releases. Which one is yours?")
                              .arg(releases.size()),
                          this);
  text->setWordWrap(true);
  list_->setObjectName(QStringLiteral("releaseList"));
  for (const online::Release& r : releases) {
    list_->addItem(QString::fromStdString(online::DescribeRelease(r)));
  }
  // Selecting the first row lets Enter or OK accept at once. An empty list has no current row, so
  // accept keeps the dialog open.
  if (list_->count() > 0) list_->setCurrentRow(0);
  text->setBuddy(list_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Use This Release"));
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Keep the Tags"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Double-click or Enter on a row goes through the overridden accept, which reads the current
  // row.
  connect(list_, &QListWidget::itemActivated, this, [this] { accept(); });
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text);
  layout->addWidget(list_);
  layout->addWidget(buttons);
  list_->setFocus();
  resize(560, 300);
}

void ReleaseDialog::accept() {
  // currentRow is -1 when no row is selected, as with an empty release list. chosen_ then stays -1
  // and the dialog does not close.
  chosen_ = list_->currentRow();
  if (chosen_ < 0) return;  // nothing selected: stay open
  QDialog::accept();
}

int ChooseRelease(const std::vector<online::Release>& releases, QWidget* parent) {
  ReleaseDialog dialog(releases, parent);
  // Any rejection gives -1, even with a row selected, because chosen_ is set only in accept. For
  // example, Escape while row 2 is selected still returns -1.
  return dialog.exec() == QDialog::Accepted ? dialog.chosen() : -1;
}

}  // namespace tavik
