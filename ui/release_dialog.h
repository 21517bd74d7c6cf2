// SPDX-License-Identifier: GPL-3.0-or-later
// "Choose the Release": the releases the disc database files the chosen CD
// under, one row each (title, artist, country, date, label, format). Enter
// or OK takes the selected row; Escape or Cancel keeps the tags as they are.
#pragma once

#include <QDialog>

#include <vector>

#include "online/musicbrainz.h"

class QListWidget;

namespace tavik {

class ReleaseDialog : public QDialog {
  Q_OBJECT

 public:
  ReleaseDialog(const std::vector<online::Release>& releases, QWidget* parent = nullptr);
  // The row chosen (0-based) once accepted; -1 before.
  int chosen() const { return chosen_; }
  QListWidget* list() const { return list_; }

  void accept() override;

 private:
  QListWidget* list_;
  int chosen_ = -1;
};

// Runs the dialog; the index of the chosen release, or -1 (Escape, Cancel).
int ChooseRelease(const std::vector<online::Release>& releases, QWidget* parent);

}  // namespace tavik
