// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/splash.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include "ui/resources.h"

namespace tavik {

SplashWindow::SplashWindow()
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  // Frameless and kept on top; the constructor is private, so Show is the only way to make one.
  setAttribute(Qt::WA_DeleteOnClose);
  setAttribute(Qt::WA_ShowWithoutActivating);
  const QSize size = ResourceSize(kResSplash);
  setFixedSize(size.isEmpty() ? QSize(567, 340) : size);
}

SplashWindow* SplashWindow::Show(int ms) {
  auto* splash = new SplashWindow;
  const qreal dpr = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->devicePixelRatio() : 1.0;
  splash->picture_ = ResourcePixmap(kResSplash, splash->size(), dpr);
  // Without a picture no window is shown and nullptr comes back.
  if (splash->picture_.isNull()) {
    delete splash;
    return nullptr;
  }
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect r(QPoint(0, 0), splash->size());
    r.moveCenter(screen->availableGeometry().center());
    splash->move(r.topLeft());
  }
  splash->show();
  // The timer belongs to the splash, so a splash already closed by a click takes its pending close
  // with it.
  QTimer::singleShot(ms, splash, &QWidget::close);
  return splash;
}

void SplashWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawPixmap(0, 0, picture_);
}

void SplashWindow::mousePressEvent(QMouseEvent*) { close(); }

}  // namespace tavik
