// SPDX-License-Identifier: GPL-3.0-or-later
// "Quit Tavik": asks before the program ends. "Yes" starts the quit
// sequence (the dialog stays open until the process ends), "No" closes it.
#pragma once

#include <QDialog>

namespace tavik {

class QuitDialog : public QDialog {
  Q_OBJECT
 public:
  explicit QuitDialog(QWidget* parent = nullptr);
};

}  // namespace tavik
