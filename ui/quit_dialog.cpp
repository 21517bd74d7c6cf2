// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/quit_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/quit.h"
#include "ui/window_skins.h"

namespace tavik {

QuitDialog::QuitDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Quit Tavik"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(18, 14, 18, 14);
  layout->setSpacing(14);
  auto* text = new QLabel(QStringLiteral("Do you want to quit Tavik ?"), this);
  layout->addWidget(text);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* yes = new QPushButton(QStringLiteral("Yes"), this);
  auto* no = new QPushButton(QStringLiteral("No"), this);
  // Yes is the default button, so Enter confirms quitting.
  yes->setDefault(true);
  yes->setObjectName(QStringLiteral("yes"));
  no->setObjectName(QStringLiteral("no"));
  buttons->addWidget(yes);
  buttons->addWidget(no);
  layout->addLayout(buttons);
  connect(yes, &QPushButton::clicked, this, [this, yes, no] {
    // Both buttons are turned off so that a second click cannot start another quit sequence or
    // reject the dialog while the timer runs. The timer is owned by this dialog.
    yes->setEnabled(false);
    no->setEnabled(false);
    StartQuitSequence(this);
  });
  connect(no, &QPushButton::clicked, this, &QDialog::reject);
  // The common skin is attached only when one exists; otherwise the dialog keeps Qt's own look.
  if (g_commonSkin) g_commonSkin->AttachWindow(this);
}

}  // namespace tavik
