// SPDX-License-Identifier: GPL-3.0-or-later
// "Output ...": the folder the files are written to. "..." browses for a
// folder, "OK" stores the path, "Go to that folder" stores it and opens the
// folder in the file manager, Cancel changes nothing. Before either stores
// it the folder is made when missing and checked for writing; a folder that
// fails stays unstored, the dialog stays open and says why.
#pragma once

#include <QDialog>
#include <QTimer>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tavik {

class BalloonTip;

class OutputDialog : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kFillTimerMs = 50;  // timer 0
  static constexpr int kBalloonDelayMs = 320;

  explicit OutputDialog(QWidget* parent = nullptr);

  // A browsed folder as it goes into the box: with one trailing separator.
  static QString WithSeparator(const QString& folder);

  QLineEdit* pathEdit() const { return edit_; }
  // Why the folder typed was refused; empty while nothing was.
  QLabel* problemLabel() const { return problem_; }
  BalloonTip* balloon() const { return balloon_; }

  // Replaceable for tests: the folder chooser (true and the folder when one
  // was chosen) and the file manager.
  std::function<bool(QWidget*, QString*)> browse;
  std::function<void(const std::string&)> openFolder;

 private:
  void Browse();
  // False (and the reason shown) when the folder cannot be used.
  bool Store();

  QLineEdit* edit_ = nullptr;
  QLabel* problem_ = nullptr;
  BalloonTip* balloon_ = nullptr;
  QTimer fillTimer_;
};

}  // namespace tavik
