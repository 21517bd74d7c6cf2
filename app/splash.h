// SPDX-License-Identifier: GPL-3.0-or-later
// The start-up picture, shown over everything for a moment.
#pragma once

#include <QPixmap>
#include <QWidget>

namespace tavik {

class SplashWindow : public QWidget {
  Q_OBJECT
 public:
  // Shows the program's splash picture centred on the primary screen for
  // `ms` milliseconds (a click closes it sooner); deletes itself.
  static SplashWindow* Show(int ms);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;

 private:
  SplashWindow();
  QPixmap picture_;
};

}  // namespace tavik
