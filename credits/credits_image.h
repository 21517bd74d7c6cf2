// SPDX-License-Identifier: GPL-3.0-or-later
// The credits picture: the script rendered once into an image as wide as the
// scrolling area, white where nothing is drawn (white lets the background
// through), and the composition of one frame over the background.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "credits/credits_script.h"

namespace tavik::credits {

// Font 0..2: "Arial" 16/22/32 pixels, weights 600/700/900, no anti-aliasing.
QFont ScriptFont(int index);
// Colour 0..6 of the script; none of them is pure white.
QColor ScriptColor(int index);
// The line height of each font: the height of "Wy" in it.
std::array<int, kFontCount> LineHeights();

// A picture of the program by name (compiled in under :/credits/), null
// when there is none.
QImage LoadPicture(const std::string& name);

using PictureLoader = std::function<QImage(const std::string& name)>;
using ErrorSink = std::function<void(const QString& text)>;

// Renders the script into a `width` wide image whose height is the measured
// height. A missing picture is reported as "BMP missing <name>" while
// measuring and "BMP Error : <name>" while drawing, which then stops: the
// result is a null image and the frames show the background alone.
QImage BuildCreditsImage(const std::vector<std::string>& lines, int width, const PictureLoader& pictures,
                         const ErrorSink& error);

// One frame: `background` (the area's size) with the credits rows from
// `offset` on drawn over it; white credits pixels and rows past the end of
// the credits leave the background.
QImage ComposeFrame(const QImage& background, const QImage& credits, int offset);

}  // namespace tavik::credits
