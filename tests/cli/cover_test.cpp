// SPDX-License-Identifier: GPL-3.0-or-later
// The cover picture through the built tavik-rip: --cover puts a picture
// into every file of a CD or DVD rip (and wins over a looked-up cover),
// --cover-file writes it beside the files as cover.jpg / cover.png by the
// output-file rules (kept unless --overwrite, no link followed), a picture
// that cannot be used stops the command before anything is ripped.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dvd/dvd_test_support.h"
#include "encode/cover_test_pictures.h"
#include "online/musicbrainz_replies.h"
#include "support/local_http_server.h"
#include "support/test_support.h"

namespace tavik {
namespace {

namespace fs = std::filesystem;
using test::CommandResult;
using test::RunCommand;

std::string SystemPython() { return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

// "front cover, same bytes" for the one picture mutagen finds in a file;
// "none" without one; the count otherwise.
std::string EmbeddedPicture(const fs::path& file, const fs::path& source) {
  const CommandResult r = RunCommand(
      {SystemPython(), "-c",
       "import sys, base64, mutagen\n"
       "from mutagen.flac import Picture\n"
       "f = mutagen.File(sys.argv[1])\n"
       "src = open(sys.argv[2], 'rb').read()\n"
       "kind = type(f).__name__\n"
       "if kind == 'FLAC': pics = list(f.pictures)\n"
       "elif kind == 'MP3': pics = f.tags.getall('APIC')\n"
       "else: pics = [Picture(base64.b64decode(v)) for v in (f.tags.get('METADATA_BLOCK_PICTURE') or [])]\n"
       "if not pics: print('none')\n"
       "elif len(pics) > 1: print(len(pics))\n"
       "else: print(('front cover' if pics[0].type == 3 else 'other') + ', ' + "
       "('same bytes' if pics[0].data == src else 'other bytes'))\n",
       file.string(), source.string()});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  return r.out.substr(0, r.out.find('\n'));
}

class RipCoverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::HaveTool("ffmpeg") || !test::HaveTool("ffprobe")) TAVIK_SKIP_OR_FAIL("ffmpeg missing");
    if (RunCommand({SystemPython(), "-c", "import mutagen"}).exitCode != 0) {
      TAVIK_SKIP_OR_FAIL("python3-mutagen missing");
    }
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
    cue = (dir / "disc.cue").string();
    const CommandResult made = RunCommand({"python3", std::string(TAVIK_TOOLS_DIR) + "/make-cd-image.py",
                                           "--content", "tone", "--title", "Dawn Songs", "--performer", "The Band",
                                           cue, "1s", "1s"});
    ASSERT_EQ(made.exitCode, 0) << made.out;
    jpeg = dir / "front.jpg";
    png = dir / "front.png";
    ASSERT_TRUE(test::MakeTestPicture(jpeg, "80x60", "yuvj420p"));
    ASSERT_TRUE(test::MakeTestPicture(png, "50x50", "rgb24"));
  }
  CommandResult Rip(std::vector<std::string> args) {
    args.insert(args.begin(), TAVIK_RIP);
    return RunCommand(args);
  }
  test::TempDir dir;
  std::string cue;
  fs::path jpeg;
  fs::path png;
};

// Every format of a CD rip filed into folders: the picture in each file,
// and cover.jpg in the folder that received them (the output folder itself
// gets none).
TEST_F(RipCoverTest, CdFilesCarryThePictureAndTheFolderGetsCoverJpg) {
  for (const char* format : {"mp3", "ogg", "flac", "opus"}) {
    SCOPED_TRACE(format);
    const fs::path out = dir / (std::string("out-") + format);
    const CommandResult r = Rip({"cd", cue, "-f", format, "-o", out.string(), "--no-log", "-q", "--cover",
                                 jpeg.string(), "--cover-file", "--name-pattern", "%album%/%track%"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out.find("cover"), std::string::npos) << r.out;
    for (const char* track : {"01", "02"}) {
      const fs::path file = out / "Dawn Songs" / (std::string(track) + "." + format);
      ASSERT_TRUE(fs::is_regular_file(file)) << file;
      EXPECT_EQ(EmbeddedPicture(file, jpeg), "front cover, same bytes") << file;
    }
    EXPECT_EQ(test::ReadFileBytes(out / "Dawn Songs" / "cover.jpg"), test::ReadFileBytes(jpeg));
    EXPECT_FALSE(fs::exists(out / "cover.jpg"));
    EXPECT_FALSE(fs::exists(out / "Dawn Songs" / "cover.png"));
  }
}

// A DVD clip: the picture in the file; a PNG goes beside it as cover.png.
TEST_F(RipCoverTest, DvdClipCarriesThePictureAndCoverPng) {
  std::string error;
  const std::string disc = test::DvdFixture({"-d", "8", "-c", "4"}, &error);
  if (disc.empty()) TAVIK_SKIP_OR_FAIL(error);
  const fs::path out = dir / "dvd";
  const CommandResult r = Rip({"dvd", disc, "-f", "flac", "-o", out.string(), "--title", "1", "--chapter", "2",
                               "-q", "--cover", png.string(), "--cover-file"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(EmbeddedPicture(out / "DVD Clip 01.flac", png), "front cover, same bytes");
  EXPECT_EQ(test::ReadFileBytes(out / "cover.png"), test::ReadFileBytes(png));
  EXPECT_FALSE(fs::exists(out / "cover.jpg"));
}

// Without --cover-file (the default) no picture file is written; the
// setting saved by the program's options applies, and --no-cover-file
// overrides it.
TEST_F(RipCoverTest, CoverFileFollowsTheSavedSettingAndTheOption) {
  const fs::path plain = dir / "plain";
  ASSERT_EQ(Rip({"cd", cue, "-f", "wav", "-o", plain.string(), "--no-log", "-q", "--cover", jpeg.string()}).exitCode,
            0);
  EXPECT_FALSE(fs::exists(plain / "cover.jpg"));

  fs::create_directories(dir / "config" / "tavik");
  std::ofstream(dir / "config" / "tavik" / "tavik.conf") << "[General]\ncoverFile=true\n";
  const fs::path saved = dir / "saved";
  ASSERT_EQ(Rip({"cd", cue, "-f", "wav", "-o", saved.string(), "--no-log", "-q", "--cover", jpeg.string()}).exitCode,
            0);
  EXPECT_TRUE(fs::exists(saved / "cover.jpg")) << "the saved setting applies";
  const fs::path overridden = dir / "overridden";
  ASSERT_EQ(Rip({"cd", cue, "-f", "wav", "-o", overridden.string(), "--no-log", "-q", "--cover", jpeg.string(),
                 "--no-cover-file"})
                .exitCode,
            0);
  EXPECT_FALSE(fs::exists(overridden / "cover.jpg"));
}

// What is already at the name: the same picture is left alone without a
// word; another one is kept (one line) unless --overwrite; a link is never
// written through.
TEST_F(RipCoverTest, ExistingCoverFileKeptUnlessReplacingAndNoLinkFollowed) {
  const fs::path out = dir / "out";
  fs::create_directories(out);
  const std::vector<uint8_t> theirs = {'t', 'h', 'e', 'i', 'r', 's'};
  test::WriteFileBytes(out / "cover.jpg", theirs);
  CommandResult r = Rip({"cd", cue, "-f", "wav", "-o", out.string(), "--no-log", "--cover", jpeg.string(),
                         "--cover-file"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(test::ReadFileBytes(out / "cover.jpg"), theirs);
  EXPECT_NE(r.out.find("cover picture not written: '" + (out / "cover.jpg").string() + "' already exists and was kept"),
            std::string::npos)
      << r.out;

  r = Rip({"cd", cue, "-f", "wav", "-o", out.string(), "--no-log", "--cover", jpeg.string(), "--cover-file",
           "--overwrite"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(test::ReadFileBytes(out / "cover.jpg"), test::ReadFileBytes(jpeg));
  EXPECT_EQ(r.out.find("cover"), std::string::npos) << r.out;
  // Once more: the same bytes are there already; nothing to say.
  r = Rip({"cd", cue, "-f", "wav", "-o", out.string(), "--no-log", "--cover", jpeg.string(), "--cover-file"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.out.find("cover"), std::string::npos) << r.out;

  // A link at the name, to a file elsewhere: kept, and with --overwrite
  // replaced itself; its target is never written.
  const fs::path linked = dir / "linked";
  fs::create_directories(linked);
  const fs::path target = dir / "elsewhere.jpg";
  test::WriteFileBytes(target, theirs);
  fs::create_symlink(target, linked / "cover.jpg");
  r = Rip({"cd", cue, "-f", "wav", "-o", linked.string(), "--no-log", "-q", "--cover", jpeg.string(), "--cover-file"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(fs::is_symlink(linked / "cover.jpg"));
  EXPECT_EQ(test::ReadFileBytes(target), theirs);
  r = Rip({"cd", cue, "-f", "wav", "-o", linked.string(), "--no-log", "-q", "--cover", jpeg.string(), "--cover-file",
           "--overwrite"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_FALSE(fs::is_symlink(linked / "cover.jpg"));
  EXPECT_EQ(test::ReadFileBytes(linked / "cover.jpg"), test::ReadFileBytes(jpeg));
  EXPECT_EQ(test::ReadFileBytes(target), theirs);
}

// A picture that cannot be used stops the command at once, naming why.
TEST_F(RipCoverTest, UnusableCoverOptionStopsBeforeRipping) {
  const fs::path text = dir / "notes.txt";
  test::WriteFileBytes(text, {'h', 'i', '\n'});
  std::vector<uint8_t> cut = test::ReadFileBytes(jpeg);
  cut.resize(cut.size() / 2);
  const fs::path cutPath = dir / "cut.jpg";
  test::WriteFileBytes(cutPath, cut);
  struct Case {
    fs::path path;
    std::string why;
  };
  for (const Case& c : {Case{text, "it is no JPEG or PNG picture"}, Case{cutPath, "it is a cut JPEG picture"},
                        Case{dir / "missing.png", "cannot read it: No such file or directory"}}) {
    const fs::path out = dir / "never";
    const CommandResult r = Rip({"cd", cue, "-f", "flac", "-o", out.string(), "--cover", c.path.string()});
    EXPECT_EQ(r.exitCode, 2) << r.out;
    EXPECT_NE(r.out.find("--cover: '" + c.path.string() + "' cannot be used: " + c.why), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(out / "Track 01.flac"));
  }
}

// --cover wins over the cover a lookup fetched; without it the looked-up
// cover is embedded.
TEST_F(RipCoverTest, CommandLinePictureWinsOverTheLookedUpCover) {
  test::LocalHttpServer server;
  setenv("TAVIK_MUSICBRAINZ_URL", server.base().c_str(), 1);
  setenv("TAVIK_COVERART_URL", server.base().c_str(), 1);
  const std::string reply = R"({"releases":[{"id":")" + test::kReleaseA +
                            R"(","title":"Harbour Lights","artist-credit":[{"name":"Mira Okon"}],
      "media":[{"format":"CD","track-count":2,"tracks":[{"position":1,"title":"One"},{"position":2,"title":"Two"}]}]}]})";
  server.RoutePrefix("/ws/2/discid/", {200, reply, "application/json"});
  const std::vector<uint8_t> looked = test::ReadFileBytes(png);
  server.Route("/release/" + test::kReleaseA + "/front-500",
               {200, std::string(looked.begin(), looked.end()), "image/png"});

  const fs::path mine = dir / "mine";
  CommandResult r = Rip({"cd", cue, "-f", "flac", "-o", mine.string(), "--no-log", "-q", "--lookup", "--cover",
                         jpeg.string()});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(EmbeddedPicture(mine / "Track 01.flac", jpeg), "front cover, same bytes");

  const fs::path theirs = dir / "theirs";
  r = Rip({"cd", cue, "-f", "flac", "-o", theirs.string(), "--no-log", "-q", "--lookup"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(EmbeddedPicture(theirs / "Track 02.flac", png), "front cover, same bytes");
}

}  // namespace
}  // namespace tavik
