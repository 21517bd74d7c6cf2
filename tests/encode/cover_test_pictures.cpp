// SPDX-License-Identifier: GPL-3.0-or-later
#include "cover_test_pictures.h"

#include <cstdlib>

#include "support/test_support.h"

namespace tavik::test {

// Renders one frame of ffmpeg's lavfi testsrc and converts it to pixFmt; -y overwrites an earlier
// file at `out`, and -nostdin keeps ffmpeg from reading the test's standard input.
bool MakeTestPicture(const std::filesystem::path& out, const std::string& size, const std::string& pixFmt) {
  const CommandResult r = RunCommand({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                                      "testsrc=size=" + size + ":rate=1", "-frames:v", "1", "-pix_fmt", pixFmt,
                                      out.string()});
  // Success needs both a zero exit and the file on disk.
  return r.exitCode == 0 && std::filesystem::exists(out);
}

bool MakeNoisePng(const std::filesystem::path& out, const std::string& size) {
  // Uniform noise of strength 100 on every component of a gray frame, written as 8-bit RGB.
  const CommandResult r =
      RunCommand({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                  "color=c=gray:s=" + size + ",noise=alls=100:allf=u", "-frames:v", "1", "-pix_fmt", "rgb24",
                  out.string()});
  return r.exitCode == 0 && std::filesystem::exists(out);
}

bool ConvertPicture(const std::filesystem::path& in, const std::filesystem::path& out,
                    const std::vector<std::string>& options) {
  // ImageMagick's argument order: the input, then the options, then the output.
  std::vector<std::string> argv = {"convert", in.string()};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(out.string());
  return RunCommand(argv).exitCode == 0 && std::filesystem::exists(out);
}

PictureSize ProbePictureSize(const std::filesystem::path& picture) {
  const CommandResult r = RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                      "stream=width,height", "-of", "csv=p=0", picture.string()});
  PictureSize size;
  // A failed ffprobe leaves 0 x 0.
  if (r.exitCode != 0) return size;
  char* end = nullptr;
  // ffprobe prints "width,height", e.g. "64,48": strtol reads 64 and stops at the comma, and the
  // height is read only when that comma follows, so output without it keeps the height at 0.
  size.width = static_cast<int>(std::strtol(r.out.c_str(), &end, 10));
  if (end != nullptr && *end == ',') size.height = static_cast<int>(std::strtol(end + 1, nullptr, 10));
  return size;
}

}  // namespace tavik::test
