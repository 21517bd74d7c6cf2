// SPDX-License-Identifier: GPL-3.0-or-later
#include "credits/credits_image.h"

#include <QFontMetrics>
#include <QPainter>
#include <QRegularExpression>
#include <algorithm>

namespace tavik::credits {

namespace {
// Alpha is masked off before comparing, so any credits pixel whose colour is pure white is skipped
// in ComposeFrame.
constexpr QRgb kTransparent = 0xFFFFFF;
}

// An out-of-range index is clamped, so 5 gives font 2 and -1 gives font 0. Without anti-aliasing,
// glyph edges are not blended toward the white fill, which would give near-white pixels that show
// over the background.
QFont ScriptFont(int index) {
  static const int heights[kFontCount] = {16, 22, 32};
  static const int weights[kFontCount] = {600, 700, 900};
  index = std::clamp(index, 0, kFontCount - 1);
  QFont f(QStringLiteral("Arial"));
  f.setPixelSize(heights[index]);
  f.setWeight(static_cast<QFont::Weight>(weights[index]));
  f.setStyleStrategy(QFont::NoAntialias);
  f.setHintingPreference(QFont::PreferFullHinting);
  return f;
}

QColor ScriptColor(int index) {
  static const QRgb colors[kColorCount] = {qRgb(245, 245, 245), qRgb(180, 180, 180), qRgb(80, 80, 200),
                                           qRgb(160, 160, 160), qRgb(200, 200, 200), qRgb(70, 70, 190),
                                           qRgb(150, 150, 150)};
  return QColor(colors[std::clamp(index, 0, kColorCount - 1)]);
}

std::array<int, kFontCount> LineHeights() {
  std::array<int, kFontCount> h{};
  // "Wy" covers both a capital's ascent and a descender, so one text row fits any line.
  for (int i = 0; i < kFontCount; ++i) h[i] = QFontMetrics(ScriptFont(i)).size(0, QStringLiteral("Wy")).height();
  return h;
}

QImage LoadPicture(const std::string& name) {
  // Only plain names: the script names pictures of the program, not files.
  static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
  const QString n = QString::fromStdString(name);
  if (!plain.match(n).hasMatch()) return {};
  return QImage(QStringLiteral(":/credits/") + n + QStringLiteral(".png"));
}

// There are two passes. MeasureScript fixes the image height, and the drawing loop then makes the
// same advances, so y ends exactly at that height.
QImage BuildCreditsImage(const std::vector<std::string>& lines, int width, const PictureLoader& pictures,
                         const ErrorSink& error) {
  const std::array<int, kFontCount> heights = LineHeights();
  // Each picture is loaded twice, once here for its height and once when drawn.
  auto heightOf = [&pictures](const std::string& name) {
    const QImage p = pictures ? pictures(name) : QImage();
    return p.isNull() ? -1 : p.height();
  };
  auto report = [&error](const QString& text) {
    if (error) error(text);
  };
  const int height = MeasureScript(lines, heights, heightOf, [&report](const std::string& name) {
    report(QStringLiteral("BMP missing %1").arg(QString::fromStdString(name)));
  });
  // An empty script measures 0 and gives a null image, so the frames show the background alone.
  if (width <= 0 || height <= 0) return {};

  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setRenderHint(QPainter::TextAntialiasing, false);
  p.setFont(ScriptFont(0));
  p.setBackgroundMode(Qt::TransparentMode);
  int lineHeight = heights[0];
  QColor color(Qt::black);  // until a line names a colour
  int y = 0;
  for (const std::string& raw : lines) {
    const ScriptLine line = ParseLine(raw);
    switch (line.kind) {
      case ScriptLine::Kind::Picture: {
        const QImage picture = pictures ? pictures(line.text) : QImage();
        if (picture.isNull()) {
          // The painter is released before the error sink runs, since the default sink opens a
          // modal message box.
          p.end();
          report(QStringLiteral("BMP Error : %1").arg(QString::fromStdString(line.text)));
          return {};
        }
        // A picture wider than the image gets a negative x and is clipped equally on both sides.
        p.drawImage((width - picture.width()) / 2, y, picture);
        y += picture.height();
        break;
      }
      case ScriptLine::Kind::Space: y += line.space; break;
      case ScriptLine::Kind::Text:
        if (line.font >= 0) {
          p.setFont(ScriptFont(line.font));
          lineHeight = heights[line.font];
        }
        if (line.color >= 0) color = ScriptColor(line.color);
        p.setPen(color);
        // The text is clipped to one row of the current line height and centred across the full
        // width.
        p.drawText(QRect(0, y, width, lineHeight), Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
                   QString::fromStdString(line.text));
        y += lineHeight;
        break;
    }
  }
  return image;
}

QImage ComposeFrame(const QImage& background, const QImage& credits, int offset) {
  QImage frame = background.convertToFormat(QImage::Format_RGB32);
  // The detach gives the frame its own pixels, so writing scanlines never touches the caller's
  // background.
  frame.detach();
  if (credits.isNull() || offset < 0) return frame;
  const QImage src = credits.format() == QImage::Format_RGB32 ? credits
                                                              : credits.convertToFormat(QImage::Format_RGB32);
  const int w = std::min(frame.width(), src.width());
  for (int y = 0; y < frame.height(); ++y) {
    const int row = offset + y;
    // Rows past the end leave the background. With credits 1000 high, offset 800 and a 454-row
    // area, credits rows 800..999 fill frame rows 0..199, and the rest stays background.
    if (row >= src.height()) break;
    const auto* in = reinterpret_cast<const QRgb*>(src.constScanLine(row));
    auto* out = reinterpret_cast<QRgb*>(frame.scanLine(y));
    for (int x = 0; x < w; ++x) {
      if ((in[x] & 0xFFFFFF) != kTransparent) out[x] = in[x];
    }
  }
  return frame;
}

}  // namespace tavik::credits
