// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own pictures and icons (files in resources/, compiled in),
// found by the numbers the windows know them by.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace tavik {

enum ResourceId : int {
  kResMainIcon = 128,         // program and main-window icon
  kResListBackground = 141,   // picture behind the item list
  kResDrivePicture = 148,     // drive entry of the drive list
  kResIconMp3 = 149,          // item formats
  kResIconWav = 150,
  kResIconOgg = 151,
  kResIconNotEncoded = 180,
  kResIconFlac = 181,
  kResIconOpus = 182,
  kResIconAc3 = 183,          // a DVD clip copied as the disc's own stream
  kResIconDts = 184,
  kResBalloonPath = 194,      // balloon icons of the output dialog
  kResBalloonAssign = 195,
  kResBalloonExplore = 197,
  kResSplash = 1000,          // start-up picture
};

// ":/..." path of the resource, empty for an unknown number.
QString ResourcePath(int id);
// The picture's own size (its SVG width and height); empty when unknown.
QSize ResourceSize(int id);
// The resource drawn at `size` (its own size when empty) for device pixel
// ratio `dpr`; a null pixmap for an unknown number.
QPixmap ResourcePixmap(int id, QSize size = {}, qreal dpr = 1.0);
QIcon ResourceIcon(int id);
// Icon of an item's target format (FormatCode), the "not encoded" icon for
// anything unknown.
QIcon FormatIcon(int formatCode);

}  // namespace tavik
