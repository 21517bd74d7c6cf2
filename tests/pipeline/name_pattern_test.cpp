// SPDX-License-Identifier: GPL-3.0-or-later
// File names from the tags: patterns expanded against hostile tags and
// hostile patterns (every result stays a relative path of safe names), the
// folders made for them (never outside the output folder, never through a
// link that leads out), and the job's names from the item table.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/state.h"
#include "pipeline/item_names.h"
#include "pipeline/name_pattern.h"
#include "support/test_support.h"

namespace tavik {
namespace {

namespace fs = std::filesystem;

// Item 7, so the default name is "Track 07". Year and genre are always "1999" and "Jazz".
NameFields Fields(std::string title, std::string artist = "Artist", std::string album = "Album") {
  NameFields f;
  f.item = 7;
  f.title = std::move(title);
  f.artist = std::move(artist);
  f.album = std::move(album);
  f.year = "1999";
  f.genre = "Jazz";
  return f;
}

// Every component of a relative path: none empty, ".", ".." or hidden, no
// control characters, none longer than a file name may be.
void ExpectSafePath(const std::string& path) {
  ASSERT_FALSE(path.empty());
  EXPECT_NE(path.front(), '/') << path;
  size_t start = 0;
  // `<=` lets a trailing slash produce one last, empty component, which then fails the empty
  // check.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string c = path.substr(start, end - start);
    EXPECT_FALSE(c.empty()) << path;
    EXPECT_NE(c.front(), '.') << path;
    // Every component, the file name included, is held to the folder limit here. The file name's
    // own limit is tested separately.
    EXPECT_LE(c.size(), kMaxFolderNameBytes) << path;
    // Only bytes below 0x20 are checked here; DEL and C1 controls are checked through the expected
    // strings.
    for (char ch : c) EXPECT_GE(static_cast<unsigned char>(ch), 0x20u) << path;
    start = end + 1;
  }
}

TEST(NamePattern, PatternsExpandToSafeRelativePaths) {
  struct Case {
    const char* name;
    std::string pattern;
    NameFields fields;
    std::string want;
  };
  NameFields dvd = Fields("Clip");
  dvd.dvd = true;
  dvd.item = 3;
  dvd.titleNo = 2;
  dvd.chapter = 11;
  NameFields albumArtist = Fields("Song", "Guest");
  albumArtist.albumArtist = "Band";
  // In a field, a slash becomes '_' and a leading run of dots becomes underscores. So "../../x"
  // gives "___.._x" and ".." gives "__". In the pattern itself, ".." components become "__", a
  // leading slash and doubled slashes are dropped, and an empty component becomes "_".
  const Case cases[] = {
      {"EmptyIsTheDefault", "", Fields("x"), "Track 07"},
      {"SpacesAndSlashesOnlyAreTheDefault", " / ", Fields("x"), "Track 07"},
      {"DvdDefault", "", dvd, "DVD Clip 03"},
      {"Usual", "%albumartist%/%album%/%track% - %title%", Fields("Song"), "Artist/Album/07 - Song"},
      {"AlbumArtistWhenGiven", "%albumartist%/%artist% - %title%", albumArtist, "Band/Guest - Song"},
      {"YearGenre", "%year% %genre% %title%", Fields("Song"), "1999 Jazz Song"},
      {"DvdFields", "T%title_no% C%chapter% %track%", dvd, "T02 C11 03"},
      {"PercentAndUnknownFields", "100%% %nope% %title", Fields("x"), "100% %nope% %title"},
      {"SlashInAFieldIsNoFolder", "%artist%/%title%", Fields("Either/Or", "AC/DC"), "AC_DC/Either_Or"},
      {"DotDotInAField", "%title%", Fields("../../x"), "___.._x"},
      {"DotDotThroughEveryField", "%artist%/%album%/%title%", Fields("..", "..", "."), "__/_/__"},
      {"DotDotInThePattern", "../%title%", Fields("Song"), "__/Song"},
      {"DeepDotDotInThePattern", "a/../../%title%", Fields("Song"), "a/__/__/Song"},
      {"AbsolutePattern", "/etc/%title%", Fields("passwd"), "etc/passwd"},
      {"DoubledSlash", "a//b/%title%", Fields("Song"), "a/b/Song"},
      {"HiddenName", "%title%", Fields(".hidden"), "_hidden"},
      {"EmptyFieldsGiveAComponent", "%album%/%title%", Fields("", "Artist", ""), "_/_"},
      {"TrailingSlashGivesAName", "%album%/", Fields("Song"), "Album/_"},
      {"ControlCharacters", "%title%", Fields(std::string("a\0b\nc\td\x7F" "e\xC2\x85" "f", 12)), "a_b_c_d_e_f"},
      {"InvalidUtf8", "%title%", Fields("caf\xE9 \xC3"), "caf_ _"},
      {"SpacesAroundGo", "%title%", Fields("  Song  "), "Song"},
      {"Utf8Kept", "%artist%/%title%", Fields("\xC3\x89t\xC3\xA9", "M\xC3\xB6tley"), "M\xC3\xB6tley/\xC3\x89t\xC3\xA9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string got = ExpandNamePattern(c.pattern, c.fields);
    EXPECT_EQ(got, c.want);
    // Every expected result must also pass the path rules, not just equal its string.
    ExpectSafePath(got);
  }
}

TEST(NamePattern, OverLongNamesAreCutAtWholeCharacters) {
  // 300 'é' (600 bytes) as the title, 300 'a' as the album.
  std::string title;
  // Each 'é' is two bytes.
  for (int i = 0; i < 300; ++i) title += "\xC3\xA9";
  const std::string path = ExpandNamePattern("%album%/%title%", Fields(title, "A", std::string(300, 'a')));
  ExpectSafePath(path);
  const size_t slash = path.find('/');
  ASSERT_NE(slash, std::string::npos);
  // The album component is cut to the folder limit.
  EXPECT_EQ(path.substr(0, slash), std::string(kMaxFolderNameBytes, 'a'));
  const std::string file = path.substr(slash + 1);
  // The file component is cut to kMaxBaseNameBytes, and the cut falls between whole characters.
  EXPECT_EQ(file.size(), kMaxBaseNameBytes);  // 100 whole 'é'
  EXPECT_EQ(file, title.substr(0, kMaxBaseNameBytes));
  // An odd limit: the cut leaves no half character.
  const std::string odd = SafeNameComponent(title, 5);
  EXPECT_EQ(odd, "\xC3\xA9\xC3\xA9");
}

// `out` and `outside` are siblings in one temp folder, so a link from `out` can lead out without
// leaving the test's space. `why` receives the refusal reason.
class ItemFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    out = dir / "out";
    outside = dir / "outside";
    fs::create_directories(out);
    fs::create_directories(outside);
  }
  // The last component is the file and is never created; only the folders before it are made.
  bool Make(const std::string& relative) { return MakeItemFolders(out.string(), relative, why); }
  test::TempDir dir;
  fs::path out, outside;
  std::string why;
};

TEST_F(ItemFolders, FoldersAreMadeInsideTheOutputFolder) {
  ASSERT_TRUE(Make("Artist/Album/01 - Song")) << why;
  EXPECT_TRUE(fs::is_directory(out / "Artist" / "Album"));
  EXPECT_FALSE(fs::exists(out / "Artist" / "Album" / "01 - Song"));  // the file is the job's
  ASSERT_TRUE(Make("Artist/Album/02 - Song")) << why;                 // again: there already
  ASSERT_TRUE(Make("Track 01")) << why;                               // no folder at all
  // Names that are no names inside are refused, and nothing is made.
  for (const char* bad : {"../x/file", "a/../../x/file", "./file/x", "a//file"}) {
    EXPECT_FALSE(Make(bad)) << bad;
  }
  // "../x/file" would have made `dir/x`; its absence shows nothing was made.
  EXPECT_FALSE(fs::exists(dir / "x"));
}

TEST_F(ItemFolders, ALinkOutOfTheFolderIsNotFollowed) {
  fs::create_directory_symlink(outside, out / "Artist");
  EXPECT_FALSE(Make("Artist/Album/01 - Song"));
  EXPECT_NE(why.find("leads out of the output folder"), std::string::npos) << why;
  // The refusal left nothing in the folder the link points to.
  EXPECT_TRUE(fs::is_empty(outside));
  // A link deeper down, and a relative one, the same.
  fs::create_directories(out / "Band");
  // Relative to `out/Band`, this target resolves to the sibling `outside` folder.
  fs::create_directory_symlink("../../outside", out / "Band" / "Album");
  EXPECT_FALSE(Make("Band/Album/Sub/01"));
  EXPECT_TRUE(fs::is_empty(outside));
  // A link that stays inside is followed.
  fs::create_directories(out / "Real");
  // Resolves to `out/Real`, still inside the output folder, so the folder is made there.
  fs::create_directory_symlink("Real", out / "Alias");
  ASSERT_TRUE(Make("Alias/Album/01")) << why;
  EXPECT_TRUE(fs::is_directory(out / "Real" / "Album"));
  // A file in the way.
  std::ofstream(out / "File") << "x";
  EXPECT_FALSE(Make("File/01"));
  // A regular file where a folder must go is refused with its own reason.
  EXPECT_NE(why.find("no folder"), std::string::npos) << why;
}

class ItemNames : public ::testing::Test {
 protected:
  // Three Ogg items titled "Song 1" to "Song 3", by "Artist" on "Album", with no album artist.
  void SetUp() override {
    ResetSharedState();
    ResetItemTags();
    g_trackCount = 3;
    g_itemFormat.fill(kFormatNone);
    for (int i = 0; i < 3; ++i) g_itemFormat[static_cast<size_t>(i)] = kFormatOgg;
    for (int i = 0; i < 3; ++i) {
      ItemTags& t = g_itemTags[static_cast<size_t>(i)];
      t.title = "Song " + std::to_string(i + 1);
      t.artist = "Artist";
      t.album = "Album";
    }
  }
  void TearDown() override {
    // The name pattern is global. Clearing it keeps the next test on the default names.
    SetItemNamePattern("");
    ResetSharedState();
  }
};

TEST_F(ItemNames, TheJobsNamesFollowThePatternAndNeverCollide) {
  EXPECT_EQ(ItemFileName(false, 2, kFormatOgg), "Track 02.ogg");
  SetItemNamePattern("%albumartist%/%album%/%track% - %title%");
  // With no album artist given, %albumartist% falls back to the artist.
  EXPECT_EQ(ItemFileName(false, 2, kFormatOgg), "Artist/Album/02 - Song 2.ogg");
  g_itemTags[1].albumArtist = "Band";
  EXPECT_EQ(ItemFileName(false, 2, kFormatMp3), "Band/Album/02 - Song 2.mp3");
  // Without %track% two items with the same title would share a name.
  SetItemNamePattern("%album%/%title%");
  g_itemTags[2].title = "Song 1";
  EXPECT_EQ(ItemBaseName(false, 1), "Album/Song 1");
  // Item 3 now has the same base as item 1, so it gets " (track 03)". The earlier item keeps the
  // plain name.
  EXPECT_EQ(ItemBaseName(false, 3), "Album/Song 1 (track 03)");
  // An item that is not ripped takes no name.
  g_itemFormat[0] = kFormatNone;
  // Once item 1 is not ripped, nothing clashes and item 3 loses the suffix.
  EXPECT_EQ(ItemBaseName(false, 3), "Album/Song 1");
}

TEST_F(ItemNames, ExistingFilesAreFoundInTheirFolders) {
  test::TempDir dir;
  SetItemNamePattern("%album%/%track%");
  fs::create_directories(dir / "Album");
  std::ofstream(dir / "Album" / "02.ogg") << "x";
  // Looks for each item's name under the pattern and returns the relative paths that exist. Only
  // item 2's file was made.
  const std::vector<std::string> taken = ExistingItemFiles(false, dir.str());
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0], "Album/02.ogg");
}

TEST_F(ItemNames, AFolderThatCannotBeMadeGivesTheDefaultName) {
  test::TempDir dir;
  const fs::path outside = dir / "outside";
  fs::create_directories(outside);
  fs::create_directories(dir / "out");
  fs::create_directory_symlink(outside, dir / "out" / "Artist");
  SetItemNamePattern("%artist%/%title%");
  std::string why;
  const std::string base = ItemBasePathMakingFolders((dir / "out").string(), false, 2, why);
  // The pattern's folder would pass through a link leading out, so the default name is used at the
  // top of the output folder, and `why` says why.
  EXPECT_EQ(base, (dir / "out" / "Track 02").string());
  EXPECT_FALSE(why.empty());
  g_itemTags[1].artist = "Other";
  EXPECT_EQ(ItemBasePathMakingFolders((dir / "out").string(), false, 2, why), (dir / "out" / "Other" / "Song 2").string());
  // A successful call clears `why` from the earlier failure.
  EXPECT_TRUE(why.empty());
  EXPECT_TRUE(fs::is_directory(dir / "out" / "Other"));
  EXPECT_TRUE(fs::is_empty(outside));
}

}  // namespace
}  // namespace tavik
