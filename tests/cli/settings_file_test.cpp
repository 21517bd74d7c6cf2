// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file both front ends share: where it lives, every field's
// round trip, one bad value costing only its own field, and failures.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/options.h"
#include "core/log.h"
#include "core/settings_fields.h"
#include "core/state.h"
#include "settings/settings_file.h"
#include "support/test_support.h"

namespace tavik {
namespace {

// A value of the field's range away from its default.
int64_t OtherValue(const SettingsField& f, int64_t def) { return def != f.max ? f.max : f.min; }

// Reads the file exactly as it is on disk, so the tests can look for raw lines and rewrite a line
// by hand.
std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Records every log line while it exists and puts the earlier sink back when destroyed, so a
// capture covers only what is logged within its scope.
struct LogCapture {
  std::vector<std::string> lines;
  LogSink old;
  // SetLogSink returns the sink it replaces; that sink is kept in `old` so the destructor can
  // restore it.
  LogCapture() : old(SetLogSink([this](const std::string& l) { lines.push_back(l); })) {}
  ~LogCapture() { SetLogSink(old); }
  // Substring search over every captured line, so a test can check for a key or phrase without
  // matching the whole wording.
  bool Mentions(const std::string& text) const {
    for (const auto& l : lines) {
      if (l.find(text) != std::string::npos) return true;
    }
    return false;
  }
};

TEST(SettingsFile, PathFollowsXdgConfigHomeElseHomeConfig) {
  const char* oldHome = std::getenv("HOME");
  setenv("HOME", "/home/someone", 1);
  setenv("XDG_CONFIG_HOME", "/tmp/cfg/", 1);
  // The trailing slash of XDG_CONFIG_HOME is not doubled: "/tmp/cfg/" gives
  // "/tmp/cfg/tavik/tavik.conf".
  EXPECT_EQ(SettingsFilePath(), "/tmp/cfg/tavik/tavik.conf");
  setenv("XDG_CONFIG_HOME", "relative/cfg", 1);  // not absolute: ignored
  EXPECT_EQ(SettingsFilePath(), "/home/someone/.config/tavik/tavik.conf");
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(SettingsFilePath(), "/home/someone/.config/tavik/tavik.conf");
  // HOME is put back only if it was set before; XDG_CONFIG_HOME is left unset.
  if (oldHome != nullptr) setenv("HOME", oldHome, 1);
}

TEST(SettingsFile, EveryFieldAwayFromItsDefaultRoundTrips) {
  test::TempDir dir;
  const std::string path = (dir / "deep/er/tavik.conf").string();  // folders are made
  const Settings defaults = DefaultSettings();
  Settings changed = defaults;
  // Each field's default must lie in its own range, and each field is then moved to its max, or to
  // its min when the default already is the max.
  for (const SettingsField& f : SettingsFields()) {
    ASSERT_TRUE(f.Accepts(f.get(defaults))) << f.name << " default out of its range";
    f.set(changed, OtherValue(f, f.get(defaults)));
  }
  // The off level lies outside the level range, so OtherValue cannot produce it; it is set by hand
  // and written as 1000.
  changed.lfeLevel = kChannelOffLevel;  // the "off" level is a value of its own
  // The folder holds a space and a semicolon, which INI readers can take as the start of a
  // comment, and it must come back unchanged.
  ASSERT_TRUE(SaveSettingsFile(path, changed, "/home/me/Music/My Rips;1/"));
  // Made after the save, so only lines logged while loading are checked.
  LogCapture log;
  const StoredSettings loaded = LoadSettingsFile(path, defaults);
  EXPECT_TRUE(loaded.fileFound);
  EXPECT_EQ(loaded.fieldsRejected, 0);
  // The message with front() is only built when the expectation fails, that is, when lines is not
  // empty.
  EXPECT_TRUE(log.lines.empty()) << log.lines.front();
  for (const SettingsField& f : SettingsFields()) {
    EXPECT_EQ(f.get(loaded.settings), f.get(changed)) << f.name;
    // Every field must differ from its default, so a loader that silently fell back to defaults
    // would fail here.
    EXPECT_NE(f.get(loaded.settings), f.get(defaults)) << f.name;
  }
  EXPECT_EQ(loaded.outputFolder, "/home/me/Music/My Rips;1/");
  // Keys are the field names, in an INI file.
  const std::string text = ReadText(path);
  EXPECT_NE(text.find("[General]"), std::string::npos) << text;
  // Derived from OtherValue: normalGain's range ends at 100 and its default is not 100, so the
  // changed value is 100.
  EXPECT_NE(text.find("\nnormalGain=100\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nlfeLevel=1000\n"), std::string::npos) << text;
}

TEST(SettingsFile, ABadValueResetsOnlyItsOwnField) {
  struct Case {
    const char* key;
    const char* value;
  } cases[] = {{"normalGain", "abc"},      {"normalGain", "101"},   {"normalGain", "0"},
               {"normalGain", "-5"},       {"normalGain", ""},      {"normalGain", "1.5"},
               {"normalGain", "99999999999999999999999"},           {"centerLevel", "901"},
               {"centerLevel", "999"},     {"mp3QualityIndex", "23"}, {"dvdStreamIndex", "25"},
               {"oggVbrQuality", "21"},    {"mp3VbrEnabled", "2"},  {"wavSampleRateIndex", "0x1"},
               {"previewSeconds", "121"},  {"oggVbrEnabled", "maybe"}};
  const Settings defaults = DefaultSettings();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    test::TempDir dir;
    const std::string path = (dir / "tavik.conf").string();
    Settings changed = defaults;
    // Every field is moved away from its default, so the one field reset by the spoiled line can
    // be told apart from the rest.
    for (const SettingsField& f : SettingsFields()) f.set(changed, OtherValue(f, f.get(defaults)));
    ASSERT_TRUE(SaveSettingsFile(path, changed, "/out/"));
    // Spoil one line by hand, as an editor would.
    std::string text = ReadText(path);
    // The leading newline and trailing "=" pin the whole key at the start of a line, so a key that
    // contains this one as part of its name is not hit.
    const std::string key = std::string("\n") + c.key + "=";
    const size_t at = text.find(key);
    ASSERT_NE(at, std::string::npos);
    const size_t end = text.find('\n', at + 1);
    // Replaces only the old value: it spans from just after "=" up to the next newline. With
    // "\nnormalGain=100\n", the three characters "100" become the case's value.
    text.replace(at + key.size(), end - at - key.size(), c.value);
    // The temporary stream truncates the file and closes it at the end of the statement, before
    // the time stamp is moved.
    std::ofstream(path, std::ios::trunc) << text;
    // An edit made later than the write (within the same millisecond the
    // reader would take the file for unchanged, as any program would).
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(2));

    LogCapture log;
    const StoredSettings loaded = LoadSettingsFile(path, defaults);
    for (const SettingsField& f : SettingsFields()) {
      const bool spoiled = std::string(f.name) == c.key;
      // Only the spoiled field falls back to its default; every other field keeps its changed
      // value.
      EXPECT_EQ(f.get(loaded.settings), spoiled ? f.get(defaults) : f.get(changed)) << f.name;
    }
    EXPECT_EQ(loaded.outputFolder, "/out/");
    // The log line must name the key, so a user can find the line that was refused.
    EXPECT_TRUE(log.Mentions(c.key)) << "the reset is logged";
  }
}

TEST(SettingsFile, FlagsAlsoReadTrueAndFalseAndLevelsTakeTheOffLevel) {
  test::TempDir dir;
  const std::string path = (dir / "tavik.conf").string();
  // Covers flags written as words, a level set to the off value 1000, and a number padded with
  // spaces that must be trimmed.
  std::ofstream(path) << "[General]\nmp3VbrEnabled=true\noggVbrEnabled=false\nrearLevel=1000\nnormalGain= 42 \n";
  LogCapture log;
  const StoredSettings loaded = LoadSettingsFile(path, DefaultSettings());
  EXPECT_TRUE(log.lines.empty()) << "keys a file of an earlier version lacks are no news: " << log.lines.front();
  EXPECT_TRUE(loaded.settings.mp3VbrEnabled);
  EXPECT_FALSE(loaded.settings.oggVbrEnabled);
  EXPECT_EQ(loaded.settings.rearLevel, 1000);
  EXPECT_EQ(loaded.settings.normalGain, 42);
  // Keys absent from the file are not counted as rejected and keep their defaults, as
  // inverseSquaredGain shows.
  EXPECT_EQ(loaded.fieldsRejected, 0);  // the missing keys keep their defaults
  EXPECT_EQ(loaded.settings.inverseSquaredGain, DefaultSettings().inverseSquaredGain);
}

TEST(SettingsFile, TheNamePatternRoundTripsAndAnUnusableOneIsRefused) {
  test::TempDir dir;
  const std::string path = (dir / "tavik.conf").string();
  for (const std::string& pattern : {std::string("%albumartist%/%album%/%track% - %title%"),
                                    std::string("100%% \xC3\xA9t\xC3\xA9; #=[x], \"q\" \\ %year%"), std::string()}) {
    ASSERT_TRUE(SaveSettingsFile(path, DefaultSettings(), "/out/", pattern));
    const StoredSettings loaded = LoadSettingsFile(path, DefaultSettings());
    EXPECT_EQ(loaded.namePattern, pattern);
    EXPECT_EQ(loaded.fieldsRejected, 0) << pattern;
  }
  // Written by hand: a control character (an escaped tab), a list (commas
  // without quotes), too long.
  const std::string tooLong(kMaxNamePatternBytes + 1, 'a');
  int n = 0;
  // Each bad pattern gets a file of its own and must load as the empty pattern, with exactly one
  // field rejected.
  for (const std::string& bad : {std::string("a\\tb"), std::string("a, b"), tooLong}) {
    const std::string badPath = (dir / ("bad" + std::to_string(n++) + ".conf")).string();
    std::ofstream(badPath) << "[General]\nnamePattern=" << bad << "\n";
    LogCapture log;
    const StoredSettings loaded = LoadSettingsFile(badPath, DefaultSettings());
    EXPECT_EQ(loaded.namePattern, "") << bad;
    EXPECT_EQ(loaded.fieldsRejected, 1) << bad;
  }
  std::string why;
  // Exactly kMaxNamePatternBytes is still accepted, one byte more than that (tooLong) is refused,
  // so the limit is inclusive.
  EXPECT_TRUE(AcceptableNamePattern(std::string(kMaxNamePatternBytes, 'a'), why));
  EXPECT_FALSE(AcceptableNamePattern("x\ny", why));
}

TEST(SettingsFile, MissingFileGivesTheDefaultsAndABadFolderIsRefused) {
  test::TempDir dir;
  StoredSettings loaded = LoadSettingsFile((dir / "none.conf").string(), DefaultSettings());
  EXPECT_FALSE(loaded.fileFound);
  EXPECT_EQ(loaded.outputFolder, "");
  for (const SettingsField& f : SettingsFields()) EXPECT_EQ(f.get(loaded.settings), f.get(DefaultSettings())) << f.name;

  int n = 0;
  // A relative and an empty folder are both refused and load as the empty folder.
  for (const char* folder : {"relative/out", ""}) {
    const std::string path = (dir / ("bad" + std::to_string(n++) + ".conf")).string();
    std::ofstream(path) << "[General]\noutputFolder=" << folder << "\n";
    loaded = LoadSettingsFile(path, DefaultSettings());
    EXPECT_EQ(loaded.outputFolder, "") << folder;
  }
  const std::string path = (dir / "good.conf").string();
  std::ofstream(path) << "[General]\noutputFolder=/no/slash\n";
  // An absolute folder without a trailing slash is given one.
  EXPECT_EQ(LoadSettingsFile(path, DefaultSettings()).outputFolder, "/no/slash/");
}

TEST(SettingsFile, AWriteThatFailsIsLoggedAndReported) {
  test::TempDir dir;
  // A regular file where a folder is needed, so the folders on the way to the settings file cannot
  // be made.
  std::ofstream(dir / "file") << "not a folder";
  LogCapture log;
  EXPECT_FALSE(SaveSettingsFile((dir / "file/tavik/tavik.conf").string(), DefaultSettings(), "/out/"));
  EXPECT_TRUE(log.Mentions("cannot write"));
}

// Something other than a regular file at the settings file's place (a
// FIFO would block its reader for ever, a folder cannot be parsed) is
// ignored with a log line when reading and never replaced when saving; a
// symlink to a regular file is read as that file.
TEST(SettingsFile, OnlyARegularFileIsReadOrReplaced) {
  test::TempDir dir;
  const std::string fifo = (dir / "fifo.conf").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = (dir / "folder.conf").string();
  std::filesystem::create_directories(folder);
  for (const std::string& path : {fifo, folder}) {
    LogCapture log;
    std::atomic<bool> done{false};
    StoredSettings loaded;
    // The load runs on its own thread, so a read that blocks on the FIFO cannot hang the test.
    std::thread reader([&] {
      loaded = LoadSettingsFile(path, DefaultSettings());
      done = true;
    });
    const bool returned = test::WaitUntil([&] { return done.load(); }, 10);
    if (!returned) {
      // Unblock the reader so the test can end, then fail.
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    }
    // Joined before the ASSERT: if ASSERT returned while the thread was still joinable, destroying
    // it would call std::terminate.
    reader.join();
    ASSERT_TRUE(returned) << path << ": the read blocked";
    EXPECT_FALSE(loaded.fileFound) << path;
    EXPECT_TRUE(log.Mentions("using the defaults")) << path;
    for (const SettingsField& f : SettingsFields()) {
      EXPECT_EQ(f.get(loaded.settings), f.get(DefaultSettings())) << f.name;
    }
    // Saving is refused for both paths, with a log line that they are no regular file.
    EXPECT_FALSE(SaveSettingsFile(path, DefaultSettings(), "/out/")) << path;
    EXPECT_TRUE(log.Mentions("is no regular file")) << path;
  }
  struct stat st {};
  ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
  // The refused save left the FIFO and the folder where they were.
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was replaced";
  EXPECT_TRUE(std::filesystem::is_directory(folder));

  const std::string real = (dir / "real.conf").string();
  std::ofstream(real) << "[General]\noutputFolder=/via/link\n";
  // The link is followed, and the file it points to is read with its folder normalised.
  std::filesystem::create_symlink(real, dir / "link.conf");
  const StoredSettings viaLink = LoadSettingsFile((dir / "link.conf").string(), DefaultSettings());
  EXPECT_TRUE(viaLink.fileFound);
  EXPECT_EQ(viaLink.outputFolder, "/via/link/");
}

// tavik-rip's options start from the saved settings unless --defaults; an
// option overrides the saved value.
TEST(RipOptionsOverSavedSettings, SavedApplyOptionsOverrideDefaultsIgnores) {
  Settings saved = DefaultSettings();
  saved.wavSampleRateIndex = 0;
  saved.normalGain = 12;
  saved.lfeEnabled = false;
  saved.lfeLevel = kChannelOffLevel;
  struct Case {
    std::vector<const char*> args;
    std::function<void(Settings&)> expect;  // applied to `saved` (or the defaults with --defaults)
    bool fromDefaults = false;
  } cases[] = {
      {{"cd", "x"}, [](Settings&) {}},
      {{"cd", "x", "--defaults"}, [](Settings&) {}, true},
      {{"cd", "x", "--defaults", "--wav-rate", "48000"}, [](Settings& s) { s.wavSampleRateIndex = 2; }, true},
      {{"cd", "x", "--normal-gain", "40"}, [](Settings& s) { s.normalGain = 40; }},
      {{"cd", "x", "--lfe-level", "300"}, [](Settings& s) { s.lfeEnabled = true; s.lfeLevel = 300; }},
      {{"cd", "x", "--lfe-level", "300", "--no-lfe"}, [](Settings&) {}},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = {"tavik-rip"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string trace;
    for (const char* a : argv) trace += std::string(a) + " ";
    SCOPED_TRACE(trace);
    int asked = 0;
    cli::Options o;
    std::string error;
    // The callback counts how often the saved settings are asked for: never with --defaults, once
    // otherwise.
    ASSERT_TRUE(cli::ParseCommandLine(static_cast<int>(argv.size()), argv.data(), o, error, [&] {
      ++asked;
      return saved;
    })) << error;
    // The expectation starts from the same base the parser should use, and the case's change is
    // then applied on top.
    Settings expected = c.fromDefaults ? DefaultSettings() : saved;
    c.expect(expected);
    EXPECT_EQ(asked, c.fromDefaults ? 0 : 1);
    for (const SettingsField& f : SettingsFields()) EXPECT_EQ(f.get(o.settings), f.get(expected)) << f.name;
  }
}

}  // namespace
}  // namespace tavik
