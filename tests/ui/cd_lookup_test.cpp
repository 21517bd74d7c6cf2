// SPDX-License-Identifier: GPL-3.0-or-later
// The online lookup when a CD is chosen in the drive dialog, against a
// server on 127.0.0.1 whose replies the test writes: the tags and the cover
// it brings, the release list by keyboard, a disc changed before the reply
// came, nothing found, and the setting switched off.
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/ring_buffer.h"
#include "core/state.h"
#include "disc/cd_fixture.h"
#include "disc/drives.h"
#include "online/disc_id.h"
#include "online/musicbrainz_replies.h"
#include "modal_dialog.h"
#include "qt_test_env.h"
#include "support/local_http_server.h"
#include "support/release_tags.h"
#include "support/test_support.h"
#include "ui/cd_lookup.h"
#include "ui/drive_dialog.h"
#include "ui/drive_dialog_impl.h"
#include "ui/list_window.h"
#include "ui/release_dialog.h"

namespace tavik {
namespace {

namespace fs = std::filesystem;
using test::OnModal;
using test::LocalHttpServer;

// A made-up cover body; the tests check only the size of what gets cached.
const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(64, 'c');

class CdLookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSharedState();
    g_discSources.clear();
    g_appFolder = std::string(TAVIK_SOURCE_DIR) + "/data";
    g_outputFolder = (dir.path() / "out").string() + "/";
    // The services are pointed at this fixture's server, overriding the closed port set before
    // main. The cache goes into the fresh temporary folder, so covers land under
    // dir/cache/tavik/covers.
    setenv("TAVIK_MUSICBRAINZ_URL", server.base().c_str(), 1);
    setenv("TAVIK_COVERART_URL", server.base().c_str(), 1);
    setenv("XDG_CACHE_HOME", (dir.path() / "cache").c_str(), 1);
    g_mainWnd = &mainWnd;
    list = std::make_unique<ListWindow>();
    list->show();
    // Log lines are gathered under logMutex, which Logged also takes. TearDown restores the
    // previous sink.
    previousSink = SetLogSink([this](const std::string& line) {
      std::lock_guard<std::mutex> lock(logMutex);
      log.push_back(line);
    });
    // Each test gets a three-track audio image with these frame counts.
    ASSERT_TRUE(MakeDisc("disc.cue", {140, 120, 100}, cue));
  }
  void TearDown() override {
    // TearDown waits up to 20 s for any lookup and joins it before the log sink, windows and
    // shared state that a lookup could still use go away.
    EXPECT_TRUE(QTest::qWaitFor([] { return !CdLookupBusy(); }, 20000));
    JoinCdLookups();
    SetLogSink(previousSink);
    list.reset();
    g_mainWnd = nullptr;
    g_discSources.clear();
    ResetSharedState();
    unsetenv("TAVIK_MUSICBRAINZ_URL");
    unsetenv("TAVIK_COVERART_URL");
  }
  bool MakeDisc(const std::string& name, const std::vector<uint32_t>& frames, fs::path& out) {
    out = dir.path() / name;
    // Write returns false when the image cannot be written, and SetUp asserts on it.
    return test::CdLayout::Audio(frames).Write(out);
  }
  // Lists `image` as the only source and confirms the drive dialog with it.
  bool Choose(const fs::path& image) {
    // The clicking of "ok" is registered before RunDriveDialog blocks in the dialog.
    g_discSources = {image.string()};
    OnModal<DriveDialog>([](DriveDialog* d) { d->findChild<QPushButton*>(QStringLiteral("ok"))->click(); });
    return RunDriveDialog(nullptr);
  }
  bool WaitForLookup() { return QTest::qWaitFor([] { return !CdLookupBusy(); }, 20000); }
  // The disc id comes from the chosen drive's TOC, the same one the lookup asks about.
  std::string ChosenDiscId() const { return online::DiscIdOfToc(g_drives[g_chosenDriveIndex].toc); }
  std::string DiscTarget(const std::string& id) const {
    // The server matches these requests by prefix, and this exact form is compared with what it
    // recorded.
    return "/ws/2/discid/" + id + "?inc=artist-credits+recordings+labels+release-groups&fmt=json";
  }
  bool Logged(const std::string& part) {
    std::lock_guard<std::mutex> lock(logMutex);
    for (const auto& l : log) {
      if (l.find(part) != std::string::npos) return true;
    }
    return false;
  }

  test::TempDir dir;
  LocalHttpServer server;
  test::RecordingWindow mainWnd;
  std::unique_ptr<ListWindow> list;
  fs::path cue;
  LogSink previousSink;
  std::mutex logMutex;
  std::vector<std::string> log;
};

// A three-track reply: matched by the track count (our disc id is not in it).
std::string ThreeTrackReply() {
  return R"({"releases":[{"id":")" + test::kReleaseA + R"(","title":"Harbour Lights","date":"2003-10",
    "artist-credit":[{"name":"Mira Okon","joinphrase":" and "},{"name":"Tom Vale"}],
    "media":[{"format":"CD","track-count":3,"tracks":[
      {"position":1,"title":"First Light"},
      {"position":2,"title":"Second \u00c9t\u00e9","artist-credit":[{"name":"Tom Vale"}]},
      {"position":3,"title":"Third"}]}]}]})";
}

TEST_F(CdLookupTest, ChosenCdGetsTheReleaseTagsAndItsCover) {
  // Any disc id gets the three-track reply; only the cover has an exact route.
  server.RoutePrefix("/ws/2/discid/", {200, ThreeTrackReply(), "application/json"});
  server.Route("/release/" + test::kReleaseA + "/front-500", {200, kJpeg, "image/jpeg"});
  ASSERT_TRUE(Choose(cue));
  ASSERT_EQ(g_discKind, kDiscAudioCd);
  ASSERT_TRUE(WaitForLookup());
  const auto requests = server.requests();
  // Exactly two requests are expected, in order: the disc query, then the cover.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, DiscTarget(ChosenDiscId()));
  EXPECT_EQ(requests[1].target, "/release/" + test::kReleaseA + "/front-500");
  // The joined artist credit, name + joinphrase + name, gives "Mira Okon and Tom Vale", and the
  // date "2003-10" yields the year "2003".
  EXPECT_TRUE(test::HasReleaseTags(
      g_itemTags[0], {"Harbour Lights", "Mira Okon and Tom Vale", "Mira Okon and Tom Vale", "2003", "First Light"}));
  EXPECT_EQ(g_itemTags[1].title, "Second \xC3\x89t\xC3\xA9");
  EXPECT_EQ(g_itemTags[1].artist, "Tom Vale");
  EXPECT_EQ(g_itemTags[2].title, "Third");
  EXPECT_EQ(g_itemTags[3].title, "(My Music No.4)");  // no fourth track
  // Tracks 0 and 2 share the one cover cached under XDG_CACHE_HOME.
  const std::string cover = (dir.path() / "cache" / "tavik" / "covers" / (test::kReleaseA + ".jpg")).string();
  EXPECT_EQ(g_itemTags[0].coverPath, cover);
  EXPECT_EQ(g_itemTags[2].coverPath, cover);
  EXPECT_EQ(test::ReadFileBytes(cover).size(), kJpeg.size());
}

TEST_F(CdLookupTest, SeveralReleasesAreChosenByKeyboardAndEscapeKeepsTheTags) {
  server.RoutePrefix("/ws/2/discid/", {200, test::TwoReleasesReply(), "application/json"});
  struct Case {
    const char* name;
    std::vector<int> keys;
    std::string album;
  };
  // Each case chooses the disc again and gets the same two-release reply, and the keys decide the
  // album.
  const Case cases[] = {
      {"down and enter takes the second", {Qt::Key_Down, Qt::Key_Return}, "Glass Harbour, Remastered"},
      {"enter takes the first", {Qt::Key_Return}, "Glass Harbour"},
      {"escape keeps the tags", {Qt::Key_Down, Qt::Key_Escape}, "(My Album)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool seen = false;
    QStringList rows;
    // The rows are copied before the keys close the dialog; seen tells whether the handler ran at
    // all.
    OnModal<ReleaseDialog>(
        [&](ReleaseDialog* d) {
          for (int r = 0; r < d->list()->count(); ++r) rows << d->list()->item(r)->text();
          // The list has the keyboard when the dialog opens.
          EXPECT_EQ(d->focusWidget(), d->list());
          // The keys go to whatever has focus, so they reach the list only because of the focus
          // check above.
          for (int key : c.keys) QTest::keyClick(d->focusWidget(), static_cast<Qt::Key>(key));
        },
        &seen);
    ASSERT_TRUE(Choose(cue));
    ASSERT_TRUE(WaitForLookup());
    EXPECT_TRUE(seen);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].toStdString(), "Glass Harbour \u2014 Mira Okon (GB, 1998, Lighthouse, CD)");
    EXPECT_EQ(rows[1].toStdString(), "Glass Harbour, Remastered \u2014 Mira Okon (XE, Enhanced CD)");
    // The escape case keeps the default "(My Album)".
    EXPECT_EQ(g_itemTags[0].album, c.album);
    EXPECT_EQ(g_itemTags[0].coverPath, "");  // no cover route: 404, no path
  }
}

TEST_F(CdLookupTest, AResultForADiscNoLongerChosenIsDropped) {
  fs::path other;
  ASSERT_TRUE(MakeDisc("other.cue", {200, 50}, other));
  // The first disc's reply comes late; meanwhile the second disc is chosen.
  server.RoutePrefix("/ws/2/discid/", {200, ThreeTrackReply(), "application/json", 1500});
  ASSERT_TRUE(Choose(cue));
  const std::string firstId = ChosenDiscId();
  g_settings.onlineLookup = false;
  ASSERT_TRUE(Choose(other));
  ASSERT_TRUE(WaitForLookup());
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].target, DiscTarget(firstId));
  EXPECT_EQ(g_itemTags[0].album, "(My Album)");
  EXPECT_EQ(g_itemTags[0].title, "(My Music No.1)");
  EXPECT_TRUE(Logged("another disc was chosen meanwhile"));
}

TEST_F(CdLookupTest, NothingFoundOrNoNetworkLeavesTheTagsWithOneLine) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string line;
  };
  // This server is made and stopped at once, so its address stands for a server that is gone.
  const std::string gone = [] {
    LocalHttpServer s;
    const std::string base = s.base();
    s.Stop();
    return base;
  }();
  // The cases run in order and build on each other. "not found" has no route (404), "malformed"
  // adds a truncated body, and "server gone" moves the URL away, so that route no longer matters.
  const Case cases[] = {
      {"not found", [] {}, "MusicBrainz knows no release of this disc"},
      {"malformed", [this] { server.RoutePrefix("/ws/2/discid/", {200, "{\"releases\":[{", "application/json"}); },
       "cannot be read"},
      {"server gone", [gone] { setenv("TAVIK_MUSICBRAINZ_URL", gone.c_str(), 1); }, "cannot reach 127.0.0.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    {
      std::lock_guard<std::mutex> lock(logMutex);
      // The log is cleared per case so that a line from an earlier case cannot satisfy Logged.
      log.clear();
    }
    ASSERT_TRUE(Choose(cue));
    ASSERT_TRUE(WaitForLookup());
    EXPECT_TRUE(Logged(c.line));
    EXPECT_EQ(g_itemTags[0].album, "(My Album)");
    EXPECT_EQ(g_itemTags[1].title, "(My Music No.2)");
    EXPECT_EQ(g_itemTags[0].coverPath, "");
    // A failed lookup keeps the disc kind unchanged.
    EXPECT_EQ(g_discKind, kDiscAudioCd);
  }
}

TEST_F(CdLookupTest, SettingOffAsksNobody) {
  server.RoutePrefix("/ws/2/discid/", {200, ThreeTrackReply(), "application/json"});
  g_settings.onlineLookup = false;
  ASSERT_TRUE(Choose(cue));
  ASSERT_TRUE(WaitForLookup());
  // Pumping once more after the lookup is idle gives a stray request time to arrive before
  // requests() is checked.
  test::Pump(200);
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(g_itemTags[0].album, "(My Album)");
}

}  // namespace
}  // namespace tavik
