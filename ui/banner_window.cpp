// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/banner_window.h"

#include <QFile>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

#include "ui/open_url.h"
#include "ui/qt_dispatcher.h"
#include "core/state.h"
#include "ui/dialog_units.h"

namespace tavik {

// Set by the constructor and cleared by the destructor, but only while it still points at that
// banner.
std::atomic<WindowHandle> g_bannerWnd{nullptr};

// Falls back to the pointing hand when the file cannot be opened, is too short, has the wrong
// header, or Qt cannot decode the image.
QCursor LoadCursorFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QCursor(Qt::PointingHandCursor);
  const QByteArray bytes = file.readAll();
  // ICONDIR (reserved, type 2 = cursor, count) and the first entry, whose
  // bytes 4..7 hold the hot spot.
  auto word = [&](int at) { return static_cast<int>(static_cast<uint8_t>(bytes[at]) | (static_cast<uint8_t>(bytes[at + 1]) << 8)); };
  // 22 bytes cover the 6-byte header and the first 16-byte entry; the type must be 2 and the count
  // at least 1.
  if (bytes.size() < 22 || word(0) != 0 || word(2) != 2 || word(4) < 1) return QCursor(Qt::PointingHandCursor);
  const int hotX = word(10);
  const int hotY = word(12);
  QImageReader reader(path, "cur");
  const QImage image = reader.read();
  if (image.isNull()) return QCursor(Qt::PointingHandCursor);
  // The hot spot is clamped into the image: a hot x of 40 on a 32-pixel-wide image becomes 31.
  return QCursor(QPixmap::fromImage(image), std::min(hotX, image.width() - 1), std::min(hotY, image.height() - 1));
}

QImage GifFrameImage(const GifFrame& frame) {
  QImage image(frame.width, frame.height, QImage::Format_RGB32);
  for (int y = 0; y < frame.height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    // Each pixel is one palette index byte, and rows follow each other every width bytes with no
    // padding.
    const uint8_t* src = frame.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(frame.width);
    for (int x = 0; x < frame.width; ++x) line[x] = frame.palette[src[x]];
  }
  return image;
}

BannerWindow::BannerWindow(QWidget* parent) : QWidget(parent) {
  SetDispatcher(GuiDispatcher());
  setObjectName(QStringLiteral("banner"));
  const DialogUnits du(DialogFont());
  // Starts at 37 x 32 dialog units in the dialog font; LoadGif can only make it larger.
  setFixedSize(du.Size(37, 32));
  setAttribute(Qt::WA_OpaquePaintEvent);
  openUrl = [](const std::string& address) { OpenUrl(address, 1); };
  g_bannerWnd = this;
  const QString misc = QString::fromStdString(g_appFolder) + QStringLiteral("/misc/");
  setCursor(LoadCursorFile(misc + QStringLiteral("h_point.cur")));
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &BannerWindow::Advance);
  LoadGif(misc + QStringLiteral("7up.adv"));
}

BannerWindow::~BannerWindow() {
  timer_.stop();
  WindowHandle self = this;
  // The global is cleared only while it still names this banner, so a newer banner that registered
  // meanwhile stays registered.
  g_bannerWnd.compare_exchange_strong(self, nullptr);
}

int BannerWindow::LoadGif(const QString& path) {
  timer_.stop();
  gif_ = LoadGifFile(path.toStdString());
  current_ = 0;
  // The canvas is cleared so that an empty or failed load paints only the background and the
  // border.
  canvas_ = QImage();
  if (gif_.frames.empty()) {
    update();
    return 0;
  }
  // The picture is shown at its own size; the banner grows to hold it.
  setFixedSize(std::max(width(), gif_.width + 2), std::max(height(), gif_.height + 2));
  canvas_ = QImage(gif_.width, gif_.height, QImage::Format_RGB32);
  // Filled with the background colour so that areas no frame covers look like the rest of the
  // banner.
  canvas_.fill(palette().color(QPalette::Window));
  ShowFrame(0);
  return static_cast<int>(gif_.frames.size());
}

void BannerWindow::ShowFrame(int index) {
  current_ = index;
  const GifFrame& frame = gif_.frames[static_cast<size_t>(index)];
  QPainter p(&canvas_);
  // Each frame is drawn over the canvas at its own offset, without clearing, so earlier pixels
  // stay where a smaller frame does not reach.
  p.drawImage(frame.left, frame.top, GifFrameImage(frame));
  p.end();
  update();
  // The single-shot timer is restarted for each frame with that frame's delay; a one-frame picture
  // never starts it.
  if (gif_.frames.size() > 1) timer_.start(GifFrameShowMs(frame));
}

void BannerWindow::Advance() {
  if (gif_.frames.empty()) return;
  // Wraps back to frame 0 after the last frame.
  ShowFrame((current_ + 1) % static_cast<int>(gif_.frames.size()));
}

MsgResult BannerWindow::HandleMessage(uint32_t msg, WParam wParam, LParam) {
  if (msg == MSG_PLACE) {
    // wParam carries a pointer to a global rectangle; its top-left corner is mapped into the
    // parent's coordinates when there is a parent.
    const auto* r = reinterpret_cast<const QRect*>(wParam);
    if (r != nullptr) {
      move(parentWidget() != nullptr ? parentWidget()->mapFromGlobal(r->topLeft()) : r->topLeft());
      update();
    }
  }
  return 0;
}

void BannerWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Window));
  // Centred using integer halves of the spare space.
  if (!canvas_.isNull()) p.drawImage((width() - canvas_.width()) / 2, (height() - canvas_.height()) / 2, canvas_);
  p.setPen(palette().color(QPalette::Mid));
  p.drawRect(rect().adjusted(0, 0, -1, -1));  // the thin border
}

void BannerWindow::mousePressEvent(QMouseEvent* e) {
  // Only left presses open the page, and only while openUrl is set; the event still goes on to
  // QWidget.
  if (e->button() == Qt::LeftButton && openUrl) openUrl(kAdvertiserWebAddress);
  QWidget::mousePressEvent(e);
}

}  // namespace tavik
