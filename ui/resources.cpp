// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/resources.h"

#include <QPainter>
#include <QSvgRenderer>

#include "core/state.h"

namespace tavik {

// Each known id maps to a compiled-in Qt resource path. Any other number gives an empty string,
// which every function below treats as unknown.
QString ResourcePath(int id) {
  switch (id) {
    case kResMainIcon: return QStringLiteral(":/icons/tavik.svg");
    case kResListBackground: return QStringLiteral(":/pictures/list_background.svg");
    case kResDrivePicture: return QStringLiteral(":/pictures/drive.svg");
    case kResIconMp3: return QStringLiteral(":/icons/format_mp3.svg");
    case kResIconWav: return QStringLiteral(":/icons/format_wav.svg");
    case kResIconOgg: return QStringLiteral(":/icons/format_ogg.svg");
    case kResIconNotEncoded: return QStringLiteral(":/icons/format_none.svg");
    case kResIconFlac: return QStringLiteral(":/icons/format_flac.svg");
    case kResIconOpus: return QStringLiteral(":/icons/format_opus.svg");
    case kResIconAc3: return QStringLiteral(":/icons/format_ac3.svg");
    case kResIconDts: return QStringLiteral(":/icons/format_dts.svg");
    case kResBalloonPath: return QStringLiteral(":/icons/balloon_path.svg");
    case kResBalloonAssign: return QStringLiteral(":/icons/balloon_assign.svg");
    case kResBalloonExplore: return QStringLiteral(":/icons/balloon_explore.svg");
    case kResSplash: return QStringLiteral(":/pictures/splash.svg");
    default: return {};
  }
}

QSize ResourceSize(int id) {
  const QString path = ResourcePath(id);
  // An unknown id or an SVG the renderer cannot load both give a default QSize, which is invalid
  // and empty.
  if (path.isEmpty()) return {};
  QSvgRenderer renderer(path);
  return renderer.isValid() ? renderer.defaultSize() : QSize();
}

QPixmap ResourcePixmap(int id, QSize size, qreal dpr) {
  const QString path = ResourcePath(id);
  if (path.isEmpty()) return {};
  QSvgRenderer renderer(path);
  if (!renderer.isValid()) return {};
  // An empty size falls back to the SVG's declared size. This includes the default QSize(), which
  // is -1 by -1.
  if (size.isEmpty()) size = renderer.defaultSize();
  // The pixmap holds size × dpr device pixels. For example, 32×32 at dpr 2 gives 64×64, and
  // setting the ratio afterwards makes it paint as 32×32 logical pixels.
  QPixmap pixmap(size * dpr);
  // A new pixmap's contents are undefined, so it is cleared first; the SVG may not cover every
  // pixel.
  pixmap.fill(Qt::transparent);
  {
    QPainter p(&pixmap);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    // Without a target rectangle the renderer scales the SVG to fill the whole pixmap.
    renderer.render(&p);
  }
  pixmap.setDevicePixelRatio(dpr);
  return pixmap;
}

QIcon ResourceIcon(int id) {
  const QString path = ResourcePath(id);
  // Unlike ResourcePixmap there is no renderer check here; only an empty path gives a null icon.
  return path.isEmpty() ? QIcon() : QIcon(path);
}

QIcon FormatIcon(int formatCode) {
  switch (formatCode) {
    case kFormatMp3: return ResourceIcon(kResIconMp3);
    case kFormatOgg: return ResourceIcon(kResIconOgg);
    case kFormatWav: return ResourceIcon(kResIconWav);
    case kFormatFlac: return ResourceIcon(kResIconFlac);
    case kFormatOpus: return ResourceIcon(kResIconOpus);
    case kFormatAc3: return ResourceIcon(kResIconAc3);
    case kFormatDts: return ResourceIcon(kResIconDts);
    // Codes without their own case, unknown ones included, get the not-encoded icon.
    default: return ResourceIcon(kResIconNotEncoded);
  }
}

}  // namespace tavik
