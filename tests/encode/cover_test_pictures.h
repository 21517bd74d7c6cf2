// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures for the cover tests, made at test time by ffmpeg and ImageMagick
// (the oracles for their sizes are ffprobe's, not our reader's).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tavik::test {

// ffmpeg's test pattern of `size` ("64x48") in pixel format `pixFmt`,
// written as `out` (its extension picks JPEG or PNG). False when ffmpeg
// failed.
bool MakeTestPicture(const std::filesystem::path& out, const std::string& size, const std::string& pixFmt);

// A PNG of uniform noise (hardly compressible: about 3 bytes a pixel).
bool MakeNoisePng(const std::filesystem::path& out, const std::string& size);

// `in` converted by ImageMagick with the options given ("-colorspace Gray",
// "-interlace Plane").
bool ConvertPicture(const std::filesystem::path& in, const std::filesystem::path& out,
                    const std::vector<std::string>& options);

// ffprobe's width and height of a picture; 0 x 0 when it cannot tell.
struct PictureSize {
  int width = 0;
  int height = 0;
};
PictureSize ProbePictureSize(const std::filesystem::path& picture);

}  // namespace tavik::test
