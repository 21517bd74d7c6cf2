// SPDX-License-Identifier: GPL-3.0-or-later
// The options dialog and its pages, driven through their real controls: what
// each control stores on OK, the lists and labels, the ways out that keep
// the settings, the guide beside the dialog, and the pages' life.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTest>
#include <QTextBrowser>
#include <cstdlib>
#include <functional>
#include <memory>

#include "ui/settings_store.h"
#include "app/tavik_app.h"
#include "core/log.h"
#include "core/settings_fields.h"
#include "core/state.h"
#include "pipeline/item_names.h"
#include "qt_test_env.h"
#include "settings/settings_file.h"
#include "support/test_support.h"
#include "ui/controls/page_tab_control.h"
#include "ui/guide_window.h"
#include "ui/options/options_window.h"
#include "ui/options/pages.h"
#include "ui/options_dialog.h"

namespace tavik {
namespace {

// Indices of the dialog's tabs in order: the seven settings pages, then the About page last. Loops
// over settings pages stop at kSettingsPageCount and so skip kAbout. The wrap test expects one
// step backwards from kDvd to land on kAbout, which holds only while kAbout is the last tab.
enum Page { kDvd = 0, kCd, kMp3, kOgg, kWav, kFlac, kOpus, kAbout };

// Walks the SettingsFields() table, so a field added to that table is compared without changing
// this function. It does not stop at the first mismatch: when differ is given, every differing
// field name is appended with a trailing space, e.g. "centerEnabled centerLevel ". The result is
// true only if no field differs.
bool SameSettings(const Settings& a, const Settings& b, std::string* differ = nullptr) {
  bool same = true;
  for (const SettingsField& f : SettingsFields()) {
    if (f.get(a) != f.get(b)) {
      same = false;
      if (differ != nullptr) *differ += std::string(f.name) + " ";
    }
  }
  return same;
}

const SettingsField& Field(const std::string& name) {
  for (const SettingsField& f : SettingsFields()) {
    if (name == f.name) return f;
  }
  ADD_FAILURE() << "no field " << name;
  return SettingsFields().front();
}

class OptionsTest : public ::testing::Test {
 protected:
  // Every test starts from the shared defaults, reads its data from the source tree and has a
  // fixed output folder, so the outputFolder saved with the settings can be compared exactly.
  void SetUp() override {
    ResetSharedState();
    g_appFolder = TAVIK_SOURCE_DIR "/data";
    g_outputFolder = "/music/out/";
    // OK saves: never into the real user's configuration.
    setenv("XDG_CONFIG_HOME", config_.str().c_str(), 1);
    // The dialog sends its placement messages to g_guideWnd; pointing it at a recording window
    // lets tests read the messages instead of moving a real guide.
    g_guideWnd = &guide_;
    // main_ must be visible at the start, because the tests check that the dialog hides it while
    // open and shows it again when the dialog ends.
    main_.show();
  }
  // The dialog is destroyed while the window pointers still point at live recorders. The pointers
  // are then cleared, since guide_ and any float window local to a test are about to go. The About
  // hooks are emptied so that no lambda holding a finished test's locals stays installed.
  void TearDown() override {
    dialog_.reset();
    g_guideWnd = nullptr;
    g_floatWnd = nullptr;
    AboutPage::SetProgramStarter({});
    AboutPage::SetUrlOpener({});
  }

  // Opens the dialog and lets every page fill its controls.
  OptionsDialog& Open() {
    // Assigning to dialog_ destroys any earlier dialog, so a test may call Open() several times in
    // a row and always gets a fresh one.
    dialog_ = std::make_unique<OptionsDialog>(&main_);
    dialog_->show();
    // The pages fill their controls some time after being shown (the unfilled-OK test gives 128
    // ms). Controls read earlier would not show the settings yet. qWaitFor keeps the event loop
    // running for up to 3 s.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Filled(); }, 3000)) << "pages never filled";
    return *dialog_;
  }
  // A page counts only if it is a SettingsPage and reports filled(); the About page, which has an
  // index past kSettingsPageCount, is never checked.
  bool Filled() const {
    for (int i = 0; i < kSettingsPageCount; ++i) {
      auto* page = qobject_cast<SettingsPage*>(dialog_->page(i));
      if (page == nullptr || !page->filled()) return false;
    }
    return true;
  }
  template <typename T>
  T* Control(int page, const char* name) {
    QWidget* p = dialog_->page(page);
    T* c = p ? p->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    EXPECT_NE(c, nullptr) << name << " on page " << page;
    return c;
  }
  // OK, then waits for the dialog to end (512 ms later).
  void PressOk() {
    // Clicks the real button, so the dialog's own OK path runs, including the commit into
    // g_settings and the save.
    QTest::mouseClick(dialog_->okButton(), Qt::LeftButton);
    // An ASSERT inside this void helper only leaves the helper; the failure is recorded and the
    // calling test continues.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog_->isVisible(); }, 3000)) << "OK never ended the dialog";
    EXPECT_EQ(dialog_->result(), QDialog::Accepted);
  }
  // Replaces the whole text through key events, so the edit's validation and editing signals run
  // as they would for a user. Select-all plus one Backspace clears the text, and then the new text
  // is typed. An empty text leaves the edit empty.
  void TypeInto(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
  }
  // This is the file under the XDG_CONFIG_HOME that SetUp set, so it exists only once a save has
  // happened in the current test.
  bool ConfigFileExists() const { return std::filesystem::exists(config_ / "tavik/tavik.conf"); }

  // A temporary configuration home for each test, so saves never touch a real one.
  test::TempDir config_;
  // Stands in for the main window and is the dialog's Qt parent. The dialog is destroyed before
  // it: TearDown resets dialog_, and since dialog_ is declared last it would also be destroyed
  // first.
  QWidget main_;
  // Keeps every message sent to it, for the placement checks.
  test::RecordingWindow guide_;
  std::unique_ptr<OptionsDialog> dialog_;
};

// ---- what each control stores ----

struct ControlCase {
  int page;
  const char* control;  // "comboN", "sliderN", "checkN", "editN"
  const char* value;    // row, position, 0/1 or typed text
  const char* field;
  // The value the field must hold after OK, which may differ from what was entered: "3001" in
  // edit1301 stores 0, and 9999 in spin2403 stores 510.
  int64_t stored;
  const char* alsoField = nullptr;  // a field the same control changes as well
  // Checked only when alsoField is set.
  int64_t alsoStored = 0;
};

// Gives each parameter a readable name in gtest output, e.g. "combo1112=16".
std::ostream& operator<<(std::ostream& os, const ControlCase& c) { return os << c.control << "=" << c.value; }

class ControlTable : public OptionsTest, public ::testing::WithParamInterface<ControlCase> {};

// Sets one control the way its type allows, presses OK, and requires the field, plus alsoField if
// set, to hold the expected value. Every other field must stay as it was, and the saved file must
// match exactly.
TEST_P(ControlTable, OkStoresTheControlInItsFieldAndNothingElse) {
  const ControlCase& c = GetParam();
  // Taken after SetUp's reset, so it holds the defaults. The expected Settings is this copy with
  // only the tested fields replaced.
  const Settings before = g_settings;
  Open();
  const std::string name = c.control;
  const QString value = QString::fromLatin1(c.value);
  // rfind(prefix, 0) == 0 is a starts-with test, so the control's name picks its widget type.
  // Names starting with "edit" fall through to the last branch.
  if (name.rfind("combo", 0) == 0) {
    Control<QComboBox>(c.page, c.control)->setCurrentIndex(value.toInt());
  } else if (name.rfind("slider", 0) == 0) {
    Control<QSlider>(c.page, c.control)->setValue(value.toInt());
  } else if (name.rfind("spin", 0) == 0) {
    Control<QSpinBox>(c.page, c.control)->setValue(value.toInt());
  } else if (name.rfind("check", 0) == 0) {
    QCheckBox* box = Control<QCheckBox>(c.page, c.control);
    // Clicks only when the state must change, so the box toggles through its own click handling. A
    // box already in the wanted state is left alone, and the ASSERT confirms the click took.
    if (box->isChecked() != (value == QLatin1String("1"))) box->click();
    ASSERT_EQ(box->isChecked(), value == QLatin1String("1"));
  } else {
    TypeInto(Control<QLineEdit>(c.page, c.control), value);
  }
  PressOk();
  EXPECT_EQ(Field(c.field).get(g_settings), c.stored);
  // Applies the expected value to a copy through the field table, so the later whole-settings
  // comparison catches any field this control should not have changed.
  Settings expected = before;
  Field(c.field).set(expected, c.stored);
  if (c.alsoField != nullptr) {
    EXPECT_EQ(Field(c.alsoField).get(g_settings), c.alsoStored);
    Field(c.alsoField).set(expected, c.alsoStored);
  }
  std::string differ;
  // On failure, the message names every field that differs, from the differ string that
  // SameSettings filled.
  EXPECT_TRUE(SameSettings(g_settings, expected, &differ)) << "also changed: " << differ;
  // And it is what the settings file now holds.
  const StoredSettings saved = LoadSettingsFile(SettingsFilePath(), DefaultSettings());
  EXPECT_TRUE(saved.fileFound);
  EXPECT_TRUE(SameSettings(saved.settings, expected));
  // The output folder set in SetUp is written with the settings.
  EXPECT_EQ(saved.outputFolder, "/music/out/");
}

// One row per control and value. Out-of-range input shows in the stored column: edit1301 keeps
// -667 and 3000 but stores 0 for 3001, and spin2403 is clamped by QSpinBox to its maximum 510.
// Clearing check1119, check1120 or check1121 also sets the matching level to 1000.
INSTANTIATE_TEST_SUITE_P(
    EveryControl, ControlTable,
    ::testing::Values(ControlCase{kDvd, "edit1110", "45", "previewSeconds", 45},
                      ControlCase{kDvd, "combo1112", "16", "dvdStreamIndex", 16},
                      ControlCase{kDvd, "combo1112", "1", "dvdStreamIndex", 1},
                      ControlCase{kDvd, "combo1112", "17", "dvdStreamIndex", 17},
                      ControlCase{kDvd, "combo1122", "1", "dvdOutputRateIndex", 1},
                      ControlCase{kDvd, "check1123", "1", "dvdKeepAllChannels", 1},
                      ControlCase{kDvd, "slider1114", "40", "normalGain", 40},
                      ControlCase{kDvd, "slider1115", "500", "inverseSquaredGain", 500},
                      ControlCase{kDvd, "slider1116", "1", "centerLevel", 1},
                      ControlCase{kDvd, "slider1117", "900", "rearLevel", 900},
                      ControlCase{kDvd, "slider1118", "250", "lfeLevel", 250},
                      ControlCase{kDvd, "check1119", "0", "centerEnabled", 0, "centerLevel", 1000},
                      ControlCase{kDvd, "check1120", "0", "rearEnabled", 0, "rearLevel", 1000},
                      ControlCase{kDvd, "check1121", "0", "lfeEnabled", 0, "lfeLevel", 1000},
                      ControlCase{kCd, "combo1055", "2", "cdAccessMode", 2},
                      ControlCase{kCd, "combo1056", "2", "cdJitterMode", 2},
                      ControlCase{kCd, "edit1301", "-667", "cdReadOffset", -667},
                      ControlCase{kCd, "edit1301", "3000", "cdReadOffset", 3000},
                      ControlCase{kCd, "edit1301", "3001", "cdReadOffset", 0},
                      ControlCase{kCd, "check1302", "1", "cdTestAndCopy", 1},
                      ControlCase{kCd, "check1303", "0", "cdWriteLog", 0},
                      ControlCase{kCd, "check1304", "1", "cdWriteCue", 1},
                      ControlCase{kCd, "check1305", "1", "cdSingleFile", 1},
                      ControlCase{kCd, "check1306", "1", "cdAccurateRip", 1},
                      ControlCase{kCd, "combo1306", "1", "cdEncoders", 1},
                      ControlCase{kCd, "combo1306", "4", "cdEncoders", 4},
                      ControlCase{kCd, "combo2401", "0", "existingFiles", 0},
                      ControlCase{kCd, "combo2401", "1", "existingFiles", 1},
                      ControlCase{kCd, "check2405", "1", "replayGain", 1},
                      ControlCase{kCd, "check2406", "1", "coverFile", 1},
                      ControlCase{kMp3, "combo1047", "0", "mp3SampleRateIndex", 0},
                      ControlCase{kMp3, "combo1048", "2", "mp3ChannelsIndex", 2},
                      ControlCase{kMp3, "combo1049", "13", "mp3BitrateIndex", 13},
                      ControlCase{kMp3, "combo1050", "22", "mp3QualityIndex", 22},
                      ControlCase{kMp3, "combo1051", "0", "mp3VbrMaxBitrateIndex", 0},
                      ControlCase{kMp3, "check1052", "1", "mp3VbrEnabled", 1},
                      ControlCase{kMp3, "slider1053", "9", "mp3VbrQuality", 9},
                      ControlCase{kMp3, "check1046", "1", "mp3NonlinearPsycho", 1},
                      ControlCase{kOgg, "check1044", "1", "oggBbrEnabled", 1},
                      ControlCase{kOgg, "combo1040", "4", "oggBbrNominalIndex", 4},
                      ControlCase{kOgg, "combo1041", "2", "oggBbrMinIndex", 2},
                      ControlCase{kOgg, "combo1042", "4", "oggBbrMaxIndex", 4},
                      ControlCase{kOgg, "check1045", "0", "oggVbrEnabled", 0},
                      ControlCase{kOgg, "slider1043", "20", "oggVbrQuality", 20},
                      ControlCase{kOgg, "combo1037", "2", "oggSampleRateIndex", 2},
                      ControlCase{kOgg, "combo1038", "2", "oggChannelsIndex", 2},
                      ControlCase{kOgg, "combo1039", "3", "oggCbrIndex", 3},
                      ControlCase{kWav, "combo1029", "0", "wavSampleRateIndex", 0},
                      ControlCase{kWav, "combo1028", "0", "wavChannelsIndex", 0},
                      ControlCase{kWav, "combo1032", "0", "wavBitsIndex", 0},
                      ControlCase{kFlac, "slider2402", "0", "flacCompressionLevel", 0},
                      ControlCase{kFlac, "slider2402", "8", "flacCompressionLevel", 8},
                      ControlCase{kFlac, "check2407", "0", "flacVerify", 0},
                      ControlCase{kOpus, "spin2403", "6", "opusBitrate", 6},
                      ControlCase{kOpus, "spin2403", "510", "opusBitrate", 510},
                      ControlCase{kOpus, "spin2403", "9999", "opusBitrate", 510},
                      ControlCase{kOpus, "combo2404", "1", "opusRateMode", 1},
                      ControlCase{kOpus, "combo2404", "2", "opusRateMode", 2}));

// OK with nothing touched must store the defaults unchanged. The second part relies on check1045
// being on by default (the ASSERT checks it): ticking check1044 then leaves both boxes on, and OK
// stores both as true.
TEST_F(OptionsTest, OkWithoutChangesKeepsEverySettingAndBothOggBoxesCanBeOn) {
  Open();
  PressOk();
  EXPECT_TRUE(SameSettings(g_settings, DefaultSettings()));
  Open();
  Control<QCheckBox>(kOgg, "check1044")->setChecked(true);
  ASSERT_TRUE(Control<QCheckBox>(kOgg, "check1045")->isChecked());
  PressOk();
  EXPECT_TRUE(g_settings.oggBbrEnabled);
  EXPECT_TRUE(g_settings.oggVbrEnabled);
}

TEST_F(OptionsTest, TheFileNamePatternIsTypedKeptAndSaved) {
  // The destructor clears the pattern even when an ASSERT leaves this test early, so the pattern
  // set here cannot reach later tests.
  struct PatternReset {
    ~PatternReset() { SetItemNamePattern(""); }
  } reset;
  // Starting from an empty pattern is what makes an empty edit the expected first text.
  SetItemNamePattern("");
  Open();
  QLineEdit* edit = Control<QLineEdit>(kCd, "edit2402");
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->text(), QString());
  // The leading and trailing spaces are typed on purpose; the checks below expect them trimmed.
  TypeInto(edit, QStringLiteral("  %albumartist%/%album%/%track% - %title%  "));
  PressOk();
  // Surrounding spaces go; the pattern is in force and in the file.
  EXPECT_EQ(ItemNamePattern(), "%albumartist%/%album%/%track% - %title%");
  ASSERT_TRUE(ConfigFileExists());
  // Reads the file straight from the temporary config home, which shows the pattern was saved
  // together with the settings.
  EXPECT_EQ(LoadSettingsFile((config_ / "tavik/tavik.conf").string(), DefaultSettings()).namePattern,
            "%albumartist%/%album%/%track% - %title%");
  // Shown again; emptied, the default names come back.
  Open();
  edit = Control<QLineEdit>(kCd, "edit2402");
  EXPECT_EQ(edit->text(), QStringLiteral("%albumartist%/%album%/%track% - %title%"));
  // clear() empties the edit without key events; OK must then store the empty pattern both in
  // force and in the file.
  edit->clear();
  PressOk();
  EXPECT_EQ(ItemNamePattern(), "");
  EXPECT_EQ(LoadSettingsFile((config_ / "tavik/tavik.conf").string(), DefaultSettings()).namePattern, "");
}

// ---- lists and labels ----

TEST_F(OptionsTest, TabsAndEveryComboListAreExact) {
  Open();
  QStringList tabs;
  // Collects the texts from the PageTabControl's tab bar in order, so the order of the pages is
  // checked as well as their names.
  for (int i = 0; i < dialog_->tabs()->tabBar()->count(); ++i) tabs << dialog_->tabs()->tabBar()->tabText(i);
  EXPECT_EQ(tabs, QStringList({"DVD", "Audio CD", "MP3", "OGG", "WAV", "FLAC", "OPUS", "!!"}));
  EXPECT_EQ(dialog_->windowTitle(), QStringLiteral("Options"));

  // Shared lists: three combos list the same sample rates, the MP3 bit rate and VBR maximum combos
  // share one list, and all four Ogg rate combos share another.
  const QStringList rates = {"32000Hz", "44100Hz", "48000Hz"};
  const QStringList mp3Rates = {"32 kbps",  "40 kbps",  "48 kbps",  "56 kbps",  "64 kbps",  "80 kbps",  "96 kbps",
                                "112 kbps", "128 kbps", "160 kbps", "192 kbps", "224 kbps", "256 kbps", "320 kbps"};
  const QStringList oggRates = {"128 kbps", "160 kbps", "192 kbps", "256 kbps", "350 kbps"};
  struct ListCase {
    int page;
    const char* combo;
    QStringList items;
  } cases[] = {
      {kDvd, "combo1112", {"Auto", "0x80  (AC3)", "0x81", "0x82", "0x83", "0x84", "0x85", "0x86", "0x87",
                           "0x88  (DTS)", "0x89", "0x8A", "0x8B", "0x8C", "0x8D", "0x8E", "0x8F", "0xA0  (LPCM)",
                           "0xA1", "0xA2", "0xA3", "0xA4", "0xA5", "0xA6", "0xA7"}},
      {kDvd, "combo1122", {"48000 Hz", "44100 Hz (audio CD)"}},
      {kCd, "combo1055", {"Auto", "ASPI", "Normal"}},
      {kCd, "combo1056", {"Always", "Never", "On Error"}},
      {kCd, "combo2401", {"Keep both (new name)", "Replace", "Ask each job"}},
      {kMp3, "combo1047", rates},
      {kMp3, "combo1048", {"Mono", "Stereo", "Joint Stereo"}},
      {kMp3, "combo1049", mp3Rates},
      {kMp3, "combo1051", mp3Rates},
      {kMp3, "combo1050", {"Normal", "Low", "High", "Voice", "R3mix", "Very high", "Standard", "Fast standard",
                           "Extreme", "Fast extreme", "Insane", "ABR", "CBR", "Phone", "SW", "AM", "FM",
                           "Voice (new)", "Radio", "Tape", "HiFi", "CD", "Studio"}},
      {kOgg, "combo1040", oggRates},
      {kOgg, "combo1041", oggRates},
      {kOgg, "combo1042", oggRates},
      {kOgg, "combo1039", oggRates},
      {kOgg, "combo1037", rates},
      {kOgg, "combo1038", {"Mono", "Stereo", "5.1"}},
      {kWav, "combo1029", rates},
      {kWav, "combo1028", {"Mono", "Stereo"}},
      {kWav, "combo1032", {"8   bit", "16 bit"}},
      {kOpus, "combo2404", {"Variable (VBR)", "Constrained variable (CVBR)", "Constant (CBR)"}},
  };
  // Each combo must match its list exactly and in order, and must not be editable, so only listed
  // rows can be chosen and stored.
  for (const ListCase& c : cases) {
    QComboBox* combo = Control<QComboBox>(c.page, c.combo);
    ASSERT_NE(combo, nullptr);
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
    EXPECT_EQ(items, c.items) << c.combo;
    EXPECT_FALSE(combo->isEditable()) << c.combo;
  }
  // Slider ranges and ticks.
  struct SliderCase {
    int page;
    const char* slider;
    int min, max;
    bool ticks;
  } sliders[] = {{kDvd, "slider1114", 1, 100, false}, {kDvd, "slider1115", 1, 500, false},
                 {kDvd, "slider1116", 1, 900, false}, {kDvd, "slider1117", 1, 900, false},
                 {kDvd, "slider1118", 1, 900, false}, {kMp3, "slider1053", 0, 9, true},
                 {kOgg, "slider1043", 0, 20, true}};
  // Only the MP3 and Ogg quality sliders have tick marks; the five DVD level sliders have none.
  for (const SliderCase& s : sliders) {
    QSlider* slider = Control<QSlider>(s.page, s.slider);
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->minimum(), s.min) << s.slider;
    EXPECT_EQ(slider->maximum(), s.max) << s.slider;
    EXPECT_EQ(slider->tickPosition() != QSlider::NoTicks, s.ticks) << s.slider;
  }
  // The fresh-start defaults as the pages show them.
  EXPECT_EQ(Control<QLineEdit>(kDvd, "edit1110")->text(), QStringLiteral("6"));
  // These texts come from DefaultSettings through the pages' fill. The "6" shown in the preview
  // edit matches the previewSeconds of 6 that the Escape case expects to be kept.
  EXPECT_EQ(Control<QComboBox>(kMp3, "combo1050")->currentText(), QStringLiteral("Very high"));
  EXPECT_EQ(Control<QComboBox>(kMp3, "combo1049")->currentText(), QStringLiteral("128 kbps"));
  EXPECT_EQ(Control<QComboBox>(kCd, "combo1056")->currentText(), QStringLiteral("Never"));
  EXPECT_EQ(Control<QComboBox>(kWav, "combo1032")->currentText(), QStringLiteral("16 bit"));
  EXPECT_EQ(Control<QComboBox>(kDvd, "combo1112")->itemText(16), QStringLiteral("0x8F"));
}

TEST_F(OptionsTest, OggRateLabelFollowsTheSliderAndTheStoredStep) {
  // Set before Open, so the page fills from it: quality 5 must show "95kbps" before any change.
  g_settings.oggVbrQuality = 5;
  Open();
  QLabel* label = Control<QLabel>(kOgg, "label1046");
  EXPECT_EQ(label->text(), QStringLiteral("95kbps"));
  QSlider* slider = Control<QSlider>(kOgg, "slider1043");
  slider->setFocus();
  // End and Home move the slider to 20 and 0 through key events, and the label follows each
  // change: 477kbps at the top and 58kbps at the bottom.
  QTest::keyClick(slider, Qt::Key_End);
  EXPECT_EQ(slider->value(), 20);
  EXPECT_EQ(label->text(), QStringLiteral("477kbps"));
  QTest::keyClick(slider, Qt::Key_Home);
  EXPECT_EQ(label->text(), QStringLiteral("58kbps"));
  // Steps outside 0..20, above or below, give "0kbps".
  EXPECT_EQ(OggPage::RateLabel(21), QStringLiteral("0kbps"));
  EXPECT_EQ(OggPage::RateLabel(-1), QStringLiteral("0kbps"));
}

// ---- the DVD page's edge values ----

TEST_F(OptionsTest, LfeClearedStoresOffLevelShowsAtTheEndAndTickedAgainStores900) {
  // Clearing the box stores lfeEnabled false with level 1000. When the dialog is reopened the
  // slider shows 900, the top of its 1..900 range, and ticking the box again stores 900, the value
  // that slider shows.
  Open();
  QCheckBox* lfe = Control<QCheckBox>(kDvd, "check1121");
  lfe->setChecked(false);
  PressOk();
  EXPECT_FALSE(g_settings.lfeEnabled);
  EXPECT_EQ(g_settings.lfeLevel, 1000);

  Open();
  lfe = Control<QCheckBox>(kDvd, "check1121");
  EXPECT_FALSE(lfe->isChecked());
  EXPECT_EQ(Control<QSlider>(kDvd, "slider1118")->value(), 900);
  lfe->setChecked(true);
  PressOk();
  EXPECT_TRUE(g_settings.lfeEnabled);
  EXPECT_EQ(g_settings.lfeLevel, 900);
}

TEST_F(OptionsTest, PreviewTimeStoresOnly1To120) {
  struct Case {
    const char* typed;
    int stored;  // -1: refused, the old value stays
  } cases[] = {{"0", -1}, {"121", -1}, {"", -1}, {"99999999999", -1}, {"1", 1},
               {"120", 120}, {"007", 7}, {"4x2", 42}};
  // "0", "121", the empty text and an overflowing number are refused, and 33 stays. "007" stores
  // 7, and "4x2" stores 42, so the typed x never reaches the value.
  for (const Case& c : cases) {
    // Reset before each case, and different from the default 6 and from every accepted result, so
    // a refused input shows as an unchanged 33.
    g_settings.previewSeconds = 33;
    Open();
    QLineEdit* edit = Control<QLineEdit>(kDvd, "edit1110");
    // The preview edit centres its text; the check masks only the horizontal alignment bits.
    EXPECT_EQ(edit->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
    TypeInto(edit, QString::fromLatin1(c.typed));
    PressOk();
    EXPECT_EQ(g_settings.previewSeconds, c.stored < 0 ? 33 : c.stored) << "typed '" << c.typed << "'";
  }
}

// ---- the ways out that keep the settings ----

// Changes one control on every settings page.
void ChangeEveryPage(OptionsDialog& d) {
  // Each of these differs from the default value, so if any of them were committed it would show
  // in the defaults comparison of the leave-without-saving test. normalGain 10 and wavBitsIndex 0
  // are also what the OK timing test reads back.
  d.page(kDvd)->findChild<QSlider*>(QStringLiteral("slider1114"))->setValue(10);
  d.page(kCd)->findChild<QComboBox*>(QStringLiteral("combo1056"))->setCurrentIndex(0);
  d.page(kMp3)->findChild<QComboBox*>(QStringLiteral("combo1049"))->setCurrentIndex(0);
  d.page(kOgg)->findChild<QCheckBox*>(QStringLiteral("check1045"))->setChecked(false);
  d.page(kWav)->findChild<QComboBox*>(QStringLiteral("combo1032"))->setCurrentIndex(0);
}

TEST_F(OptionsTest, CancelEscapeCloseBoxAndCreditsWriteNothingAndShowTheMainWindowAtOnce) {
  // Registered as g_floatWnd before each opening, so every message that any of the four ways out
  // sends to the float window is kept.
  test::RecordingWindow floatWnd;
  std::vector<std::pair<std::string, std::vector<std::string>>> started;
  // Replaces the real program start; it records the call and reports success, so the Credits path
  // goes on to close the dialog.
  AboutPage::SetProgramStarter([&](const std::string& program, const std::vector<std::string>& args) {
    started.emplace_back(program, args);
    return true;
  });
  // Each way must end the dialog as Rejected, with no commit and no file written.
  const std::vector<std::pair<const char*, std::function<void(OptionsDialog&)>>> ways = {
      {"Cancel", [](OptionsDialog& d) { QTest::mouseClick(d.cancelButton(), Qt::LeftButton); }},
      {"Escape", [](OptionsDialog& d) {
         // Escape is sent to the OK button while it has focus, showing that even a focused button
         // does not take Escape as OK.
         d.okButton()->setFocus();
         QTest::keyClick(d.okButton(), Qt::Key_Escape);
       }},
      {"close box", [](OptionsDialog& d) { d.close(); }},
      {"Credits", [](OptionsDialog& d) {
         // Credits sits on the About tab, which is shown first and then its button is clicked.
         d.tabs()->SetCurrentIndex(kAbout);
         QTest::mouseClick(d.page(kAbout)->findChild<QPushButton*>(QStringLiteral("button1024")), Qt::LeftButton);
       }},
  };
  for (const auto& [name, leave] : ways) {
    SCOPED_TRACE(name);
    g_floatWnd = &floatWnd;
    Open();
    EXPECT_FALSE(main_.isVisible()) << "hidden while the dialog is open";
    // Set to true before leaving, so the test can see that every way out clears it.
    g_guideOnSettings = true;
    ChangeEveryPage(*dialog_);
    leave(*dialog_);
    EXPECT_FALSE(dialog_->isVisible());
    EXPECT_EQ(dialog_->result(), QDialog::Rejected);
    EXPECT_TRUE(main_.isVisible()) << "shown again at once";
    EXPECT_FALSE(g_guideOnSettings);
    EXPECT_TRUE(SameSettings(g_settings, DefaultSettings()));
    EXPECT_FALSE(ConfigFileExists()) << "nothing saved";
  }
  // Credits told the float window and started the credits program beside the program.
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].first, QCoreApplication::applicationDirPath().toStdString() + "/rollen");
  EXPECT_EQ(started[0].second, std::vector<std::string>{"zulbg"});
  // Only Credits sends to the float window: one MSG_FLOAT_STATE with wParam 1 and lParam 0.
  const auto told = floatWnd.Messages();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].msg, MSG_FLOAT_STATE);
  EXPECT_EQ(told[0].wParam, 1u);
  EXPECT_EQ(told[0].lParam, 0);
}

// No starter is installed here, so the default start is used and the credits program is not found.
// The failure is logged with the program's name, and the dialog still closes.
TEST_F(OptionsTest, MissingCreditsProgramIsLoggedAndTheDialogStillCloses) {
  std::vector<std::string> log;
  // SetLogSink returns the sink it replaces; that sink is put back right after the click, so only
  // the lines from the click are collected.
  const LogSink old = SetLogSink([&](const std::string& line) { log.push_back(line); });
  Open();
  dialog_->page(kAbout)->findChild<QPushButton*>(QStringLiteral("button1024"))->click();
  SetLogSink(old);
  EXPECT_FALSE(dialog_->isVisible());
  bool logged = false;
  for (const std::string& line : log) logged |= line.find("rollen") != std::string::npos;
  EXPECT_TRUE(logged);
}

TEST_F(OptionsTest, AboutButtonsOpenTheMailTemplateAndTheMakersPages) {
  std::vector<std::string> opened;
  AboutPage::SetUrlOpener([&](const std::string& address) {
    opened.push_back(address);
    return 42;
  });
  Open();  // the About page is never shown: its buttons work all the same
  for (const char* id : {"button1025", "button1026", "button1027"}) {
    dialog_->page(kAbout)->findChild<QPushButton*>(QString::fromLatin1(id))->click();
  }
  ASSERT_EQ(opened.size(), 3u);
  EXPECT_EQ(opened[0], "file://" TAVIK_SOURCE_DIR "/data/misc/toa.eml");
  EXPECT_EQ(opened[1], AboutPage::kFeedbackAddress);
  EXPECT_EQ(opened[2], AboutPage::kDownloadAddress);
  EXPECT_TRUE(dialog_->isVisible()) << "only Credits closes the dialog";
  // Searched across the whole dialog, not just the About page; the button's text must be exactly
  // this.
  EXPECT_EQ(dialog_->findChild<QPushButton*>(QStringLiteral("button1027"))->text(), QStringLiteral("Free gifts"));
}

// Enter and Escape act for the whole dialog wherever the focus is: a page
// neither swallows them nor closes by itself.
TEST_F(OptionsTest, EnterInAPageIsOkAndEscapeIsCancel) {
  struct Case {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    bool accepted;
  };
  const Case cases[] = {
      {"Return", Qt::Key_Return, Qt::NoModifier, true},
      {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, true},
      {"Escape", Qt::Key_Escape, Qt::NoModifier, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from defaults and with no file, because the accepted cases save and the
    // Escape case must then find nothing saved.
    ResetSharedState();
    std::filesystem::remove(config_ / "tavik/tavik.conf");
    Open();
    // Waits until the dialog is the active window, so key events go to the focused edit the way a
    // user's keys would.
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog_.get()));
    QLineEdit* edit = Control<QLineEdit>(kDvd, "edit1110");
    TypeInto(edit, QStringLiteral("77"));
    ASSERT_EQ(QApplication::focusWidget(), edit);
    QTest::keyClick(edit, c.key, c.mods);
    if (c.accepted) {
      // committing() is already true right after Enter, before the close delay, and by then the
      // typed 77 is in g_settings.
      EXPECT_TRUE(dialog_->committing()) << "Enter pressed OK";
      EXPECT_EQ(g_settings.previewSeconds, 77) << "the typed value is committed";
      ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog_->isVisible(); }, 3000));
      EXPECT_EQ(dialog_->result(), QDialog::Accepted);
    } else {
      EXPECT_FALSE(dialog_->isVisible()) << "Escape closes at once";
      EXPECT_EQ(dialog_->result(), QDialog::Rejected);
      // 6 is the default preview time, still in place because Escape committed nothing.
      EXPECT_EQ(g_settings.previewSeconds, 6);
      EXPECT_FALSE(ConfigFileExists());
    }
    EXPECT_TRUE(main_.isVisible());
  }
}

TEST_F(OptionsTest, EscapeWithAnOpenListClosesOnlyTheListAndEnterInAComboIsOk) {
  Open();
  ASSERT_TRUE(QTest::qWaitForWindowActive(dialog_.get()));
  QComboBox* stream = Control<QComboBox>(kDvd, "combo1112");
  stream->setFocus();
  // The popup list is a separate widget, so Escape is sent to it directly; it must close only the
  // list and leave the dialog open and uncommitted.
  stream->showPopup();
  QWidget* popup = QApplication::activePopupWidget();
  ASSERT_NE(popup, nullptr);
  QTest::keyClick(popup, Qt::Key_Escape);
  EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }, 2000));
  EXPECT_TRUE(dialog_->isVisible()) << "the first Escape only closed the list";
  EXPECT_FALSE(dialog_->committing());
  // The list closed: the next keys reach the dialog through the combo box.
  QTest::keyClick(stream, Qt::Key_Down);
  // Down changes the closed combo's row; the index is read rather than assumed, then Return
  // commits it as OK.
  const int chosen = stream->currentIndex();
  QTest::keyClick(stream, Qt::Key_Return);
  EXPECT_TRUE(dialog_->committing());
  EXPECT_EQ(g_settings.dvdStreamIndex, chosen);
}

TEST_F(OptionsTest, CtrlTabAndCtrlPageKeysStepThroughThePagesAndWrap) {
  Open();
  ASSERT_TRUE(QTest::qWaitForWindowActive(dialog_.get()));
  PageTabControl* tabs = dialog_->tabs();
  // kOptionsPageCount counts the About page too, so the wrap steps go through all eight tabs.
  ASSERT_EQ(tabs->Count(), kOptionsPageCount);
  struct Step {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    int expected;
  };
  // From the first page: forwards, backwards, and round both ends.
  const Step steps[] = {
      {Qt::Key_Tab, Qt::ControlModifier, kCd},
      {Qt::Key_PageDown, Qt::ControlModifier, kMp3},
      {Qt::Key_PageUp, Qt::ControlModifier, kCd},
      {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, kDvd},  // what X sends for Ctrl+Shift+Tab
      {Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier, kAbout},
      {Qt::Key_PageDown, Qt::ControlModifier, kDvd},
  };
  for (const Step& s : steps) {
    // The key goes to whatever widget has focus at that moment, so the page switch must work
    // wherever the focus is. Ctrl+Shift+Tab steps backwards from kDvd to kAbout, and Ctrl+PageDown
    // from kAbout wraps round to kDvd.
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClick(focus, s.key, s.mods);
    EXPECT_EQ(tabs->CurrentIndex(), s.expected) << "key " << s.key << " mods " << s.mods.toInt();
    EXPECT_TRUE(tabs->Page(s.expected)->isVisible());
  }
  // Ctrl+Tab from inside a page's line edit works as well, and the focus
  // goes into the page shown.
  tabs->SetCurrentIndex(kDvd);
  QLineEdit* edit = Control<QLineEdit>(kDvd, "edit1110");
  edit->setFocus();
  QTest::keyClick(edit, Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(tabs->CurrentIndex(), kCd);
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  // After the switch the focus is inside the newly shown page, not left on a hidden one.
  EXPECT_TRUE(tabs->Page(kCd)->isAncestorOf(QApplication::focusWidget()));
  EXPECT_TRUE(dialog_->isVisible());
  // Ctrl+Tab only changes the page; it neither commits nor closes the dialog.
  EXPECT_FALSE(dialog_->committing());
}

// ---- OK's timing, the main window and a job ----

TEST_F(OptionsTest, OkShowsTheMainWindowAboutHalfASecondLater) {
  Open();
  ChangeEveryPage(*dialog_);
  // Clicked directly rather than through PressOk, so the state can be checked while the close is
  // still pending.
  QTest::mouseClick(dialog_->okButton(), Qt::LeftButton);
  // Written at once, in page order, before the close timer runs.
  EXPECT_EQ(g_settings.normalGain, 10);
  EXPECT_EQ(g_settings.wavBitsIndex, 0);
  EXPECT_TRUE(ConfigFileExists()) << "saved right after the commit";
  // 300 ms falls inside the delay before the dialog closes: the settings are committed and saved,
  // but the dialog stays visible and the main window hidden until it ends.
  QTest::qWait(300);
  EXPECT_FALSE(main_.isVisible());
  EXPECT_TRUE(dialog_->isVisible());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog_->isVisible(); }, 2000));
  EXPECT_TRUE(main_.isVisible());
}

TEST_F(OptionsTest, NothingOpensWhileAJobRuns) {
  g_jobRunning = 1;
  // While a job runs, RunOptionsDialog returns false without opening any modal dialog and leaves
  // the main window shown.
  EXPECT_FALSE(RunOptionsDialog(&main_));
  EXPECT_TRUE(main_.isVisible());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  // Set back by hand, since this test changes the job flag directly.
  g_jobRunning = 0;
}

TEST_F(OptionsTest, RunOptionsDialogReportsOk) {
  // RunOptionsDialog waits in its own modal loop, so OK is clicked from a timer that fires inside
  // that loop; the call must then return true and show the main window again.
  QTimer::singleShot(400, [] {
    auto* d = qobject_cast<OptionsDialog*>(QApplication::activeModalWidget());
    if (d != nullptr) QTest::mouseClick(d->okButton(), Qt::LeftButton);
  });
  EXPECT_TRUE(RunOptionsDialog(&main_));
  EXPECT_TRUE(main_.isVisible());
}

// ---- the pages' life ----

TEST_F(OptionsTest, OkBeforeThePagesAreFilledKeepsEverySetting) {
  // Non-default values, among them LFE off with level 1000, so that committing from unfilled
  // controls would show up as a change.
  g_settings.normalGain = 55;
  g_settings.lfeEnabled = false;
  g_settings.lfeLevel = 1000;
  g_settings.mp3QualityIndex = 20;
  const Settings before = g_settings;
  dialog_ = std::make_unique<OptionsDialog>(&main_);
  dialog_->show();
  dialog_->accept();  // at once, before the 128 ms fill
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog_->isVisible(); }, 2000));
  // accept() before the fill must commit nothing: every field keeps the value set above.
  EXPECT_TRUE(SameSettings(g_settings, before));
}

TEST_F(OptionsTest, PageSlotsFollowThePagesAcrossOpenCloseOpenOk) {
  Open();
  for (int i = 0; i < kSettingsPageCount; ++i) {
    // While the dialog is open, g_pageWindows holds each settings page at its own index.
    EXPECT_EQ(g_pageWindows[static_cast<size_t>(i)], dynamic_cast<Window*>(dialog_->page(i))) << i;
  }
  QTest::mouseClick(dialog_->cancelButton(), Qt::LeftButton);
  // Destroying the dialog empties every slot along with its page.
  dialog_.reset();
  for (WindowHandle slot : g_pageWindows) EXPECT_EQ(slot, nullptr) << "cleared with its page";
  // A dialog made and dropped before its pages filled leaves nothing behind.
  { OptionsDialog quick(&main_); }
  for (WindowHandle slot : g_pageWindows) EXPECT_EQ(slot, nullptr);
  QTest::qWait(200);  // a fill timer of a destroyed page must not run
  Open();
  // A dialog made after all this still commits normally: the slider's 300 reaches
  // inverseSquaredGain.
  Control<QSlider>(kDvd, "slider1115")->setValue(300);
  PressOk();
  EXPECT_EQ(g_settings.inverseSquaredGain, 300);
  dialog_.reset();
  for (WindowHandle slot : g_pageWindows) EXPECT_EQ(slot, nullptr);
  // No page is left behind as a window of its own.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    EXPECT_EQ(qobject_cast<TabPage*>(w), nullptr) << "stray page " << w->metaObject()->className();
  }
}

// ---- the Ogg encoder's limits ----

TEST_F(OptionsTest, OggPageGreysOutBitRatesTheEncoderRefusesAndSaysSo) {
  Open();
  // The warning lives on the Ogg page and the notice beside OK; both are empty while the choice is
  // valid.
  QLabel* warning = Control<QLabel>(kOgg, "ogg_warning");
  auto* notice = dialog_->findChild<QLabel*>(QStringLiteral("options_notice"));
  EXPECT_TRUE(warning->isHidden());
  EXPECT_TRUE(notice->text().isEmpty());
  Control<QCheckBox>(kOgg, "check1045")->setChecked(false);  // constant bit rate in effect
  Control<QComboBox>(kOgg, "combo1037")->setCurrentIndex(0);  // 32000 Hz
  Control<QComboBox>(kOgg, "combo1038")->setCurrentIndex(0);  // mono
  Control<QComboBox>(kOgg, "combo1039")->setCurrentIndex(2);  // 192 kbps
  EXPECT_FALSE(warning->isHidden());
  EXPECT_TRUE(warning->text().contains(QStringLiteral("192 kbps"))) << warning->text().toStdString();
  EXPECT_FALSE(notice->text().isEmpty()) << "said next to OK as well";
  // The combo's model items carry the enabled flag. At 32000 Hz mono only the first two constant
  // rates, 128 and 160 kbps, stay enabled, and the 192 kbps choice is named in the warning.
  auto* model = qobject_cast<QStandardItemModel*>(Control<QComboBox>(kOgg, "combo1039")->model());
  ASSERT_NE(model, nullptr);
  const bool enabled[] = {true, true, false, false, false};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(model->item(i)->isEnabled(), enabled[i]) << i;
  // Back to stereo: everything works again.
  Control<QComboBox>(kOgg, "combo1038")->setCurrentIndex(1);
  EXPECT_TRUE(warning->isHidden());
  EXPECT_TRUE(notice->text().isEmpty());
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(model->item(i)->isEnabled()) << i;
}

// ---- the guide beside the dialog ----

TEST_F(OptionsTest, MovingTheDialogPlacesTheGuideAtItsRightEdgeAndTop) {
  Open();
  dialog_->move(140, 60);
  // The short wait lets the move event reach the dialog, which then sends its placement message.
  QTest::qWait(50);
  const auto messages = guide_.Messages();
  ASSERT_FALSE(messages.empty());
  const auto& last = messages.back();
  const QRect frame = dialog_->frameGeometry();
  EXPECT_EQ(last.msg, MSG_PLACE);
  // The x sent is frame.x() + width, one pixel past QRect::right(), which is x + width - 1. For
  // example, a frame at x 140 and 300 wide sends 440, while right() is 439.
  EXPECT_EQ(static_cast<int>(last.wParam), frame.x() + frame.width());
  EXPECT_NE(static_cast<int>(last.wParam), frame.right());
  EXPECT_EQ(static_cast<int>(last.lParam), frame.y());
  EXPECT_EQ(frame.topLeft(), QPoint(140, 60));
}

class GuideTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSharedState();
    g_appFolder = TAVIK_SOURCE_DIR "/data";
  }
  // The guide's skin is shared state; resetting it stops a skin loaded in one test from carrying
  // into the next.
  void TearDown() override { g_guideSkin.reset(); }
  // Calls the skin event handler directly with a click event, so no mouse position or skin
  // geometry is needed. The ASSERT only leaves this helper.
  static void Click(GuideWindow& g, const char* name) {
    SkinObject* object = g.skinObjects() ? g.skinObjects()->FindObject(QString::fromLatin1(name)) : nullptr;
    ASSERT_NE(object, nullptr) << name;
    g.OnSkinEvent(kSkinEventClicked, *object, 0);
  }
};

TEST_F(GuideTest, PlaceLoadsTheSettingsPageOncePerOpeningAndTheObjectsNavigate) {
  GuideWindow guide;
  // Constructing a guide registers it as g_guideWnd, so the options dialog can reach it.
  EXPECT_EQ(g_guideWnd.load(), static_cast<Window*>(&guide));
  EXPECT_EQ(guide.CurrentPage(), QUrl::fromLocalFile(GuideWindow::HomePage()));
  EXPECT_TRUE(guide.browser()->toPlainText().contains(QStringLiteral("Welcome to Tavik")));

  // MSG_PLACE loads the settings page, shows the guide two pixels to the right of the x sent (302
  // for 300) at the y sent, and sets both guide flags.
  SendMsg(&guide, MSG_PLACE, 300, 40);
  EXPECT_EQ(guide.CurrentPage(), QUrl::fromLocalFile(GuideWindow::SettingsPage()));
  EXPECT_EQ(guide.pos(), QPoint(302, 40));
  EXPECT_TRUE(guide.isVisible());
  EXPECT_TRUE(g_guideVisible);
  EXPECT_TRUE(g_guideOnSettings);

  Click(guide, "h_home");
  EXPECT_EQ(guide.CurrentPage(), QUrl::fromLocalFile(GuideWindow::HomePage()));
  SendMsg(&guide, MSG_PLACE, 500, 70);  // the same opening: the page the user went to stays
  EXPECT_EQ(guide.CurrentPage(), QUrl::fromLocalFile(GuideWindow::HomePage()));
  EXPECT_EQ(guide.pos(), QPoint(502, 70));
  Click(guide, "h_back");
  EXPECT_EQ(guide.CurrentPage(), QUrl::fromLocalFile(GuideWindow::SettingsPage()));
  Click(guide, "h_forward");
  EXPECT_EQ(guide.CurrentPage(), QUrl::fromLocalFile(GuideWindow::HomePage()));

  g_guideOnSettings = false;  // the options closed; the next opening shows the settings page again
  SendMsg(&guide, MSG_PLACE, 10, 10);
  EXPECT_EQ(guide.CurrentPage(), QUrl::fromLocalFile(GuideWindow::SettingsPage()));

  Click(guide, "h_close");
  // Closing the guide through its skin object hides it and clears g_guideVisible.
  EXPECT_FALSE(guide.isVisible());
  EXPECT_FALSE(g_guideVisible);
  QTest::keyClick(&guide, Qt::Key_Escape);  // does nothing
}

TEST_F(GuideTest, TheOptionsDialogBringsTheGuideBesideItWithTheSettingsPage) {
  // This fixture does not set the config home, so the test makes its own, and a save can never
  // reach a real configuration.
  test::TempDir config;
  setenv("XDG_CONFIG_HOME", config.str().c_str(), 1);
  GuideWindow guide;
  // Hidden, with the flag cleared, so that only the dialog can bring the guide up.
  guide.hide();
  g_guideVisible = false;
  QWidget main;
  main.show();
  {
    OptionsDialog dialog(&main);
    dialog.show();
    dialog.move(50, 30);
    ASSERT_TRUE(QTest::qWaitFor([&] { return guide.isVisible(); }, 2000));
    EXPECT_EQ(guide.CurrentPage(), QUrl::fromLocalFile(GuideWindow::SettingsPage()));
    const QRect frame = dialog.frameGeometry();
    // Placed from the dialog's real frame: its right edge plus two pixels, at the frame's top.
    EXPECT_EQ(guide.pos(), QPoint(frame.x() + frame.width() + 2, frame.y()));
    EXPECT_TRUE(g_guideVisible);
    // After the block the dialog is destroyed; rejecting and closing it must clear
    // g_guideOnSettings.
    dialog.reject();
  }
  EXPECT_FALSE(g_guideOnSettings);
}

// ---- safe mode ----

TEST(SafeMode, NeitherReadsNorWritesTheSettingsFile) {
  // A plain test, so it sets its own temporary folders for configuration and runtime data.
  test::TempDir config, runtime;
  setenv("XDG_CONFIG_HOME", config.str().c_str(), 1);
  setenv("XDG_RUNTIME_DIR", runtime.str().c_str(), 1);
  Settings saved = DefaultSettings();
  saved.normalGain = 12;
  // A file with a non-default gain and output folder, so that the later normal start can show the
  // file is read.
  ASSERT_TRUE(SaveSettingsFile(SettingsFilePath(), saved, "/elsewhere/"));
  // The exact bytes, compared later to show that safe mode left the file untouched.
  const auto bytes = test::ReadFileBytes(SettingsFilePath());

  TavikApp app;
  // With -safemode, loading ignores the file: the settings are the defaults, and the output folder
  // sits under the app folder.
  ASSERT_TRUE(app.Startup("-safemode"));
  LoadUserSettings();
  EXPECT_TRUE(SameSettings(g_settings, DefaultSettings()));
  EXPECT_EQ(g_outputFolder, g_appFolder + "/output/");
  g_settings.normalGain = 77;
  // Saving is refused and reports false, even after a change.
  EXPECT_FALSE(SaveUserSettings());
  EXPECT_EQ(test::ReadFileBytes(SettingsFilePath()), bytes) << "left as it was";

  // The lock is released so that a second Startup in the same process can succeed.
  app.ReleaseInstanceLock();
  ASSERT_TRUE(app.Startup(""));
  LoadUserSettings();
  // A normal start reads the file: gain 12 and the saved output folder.
  EXPECT_EQ(g_settings.normalGain, 12);
  EXPECT_EQ(g_outputFolder, "/elsewhere/");
}

}  // namespace
}  // namespace tavik
