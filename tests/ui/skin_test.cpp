// SPDX-License-Identifier: GPL-3.0-or-later
// The skin engine: hit-testing through transformed groups, the events and
// their object names, position values, the plain fallback, frames for
// dialogs, and the five skins the program ships.
#include <gtest/gtest.h>

#include <QDialog>
#include <QLayout>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QVBoxLayout>
#include <fstream>
#include <set>

#include "qt_test_env.h"
#include "support/test_support.h"
#include "ui/skin/skin.h"

namespace tavik {
namespace {

// One recorded skin event: its id, the name of the object that raised it, and the value.
struct Event {
  int id;
  QString name;
  int32_t value;
};

// Records every skin event it receives and offers two fallback objects, so the tests can check
// both the skinned and the plain behaviour.
class RecordingSkinWindow : public QWidget, public SkinEventSink {
 public:
  RecordingSkinWindow() : QWidget(nullptr, Qt::Window) {}
  void OnSkinEvent(int id, SkinObject& object, int32_t value) override {
    events.push_back({id, object.GetName(), value});
  }
  // The plain fallback turns m_play into a QPushButton and m_hue, whose last field is set, into a
  // QSlider, as the fallback test below checks.
  std::vector<FallbackObject> FallbackObjects() const override {
    FallbackObject hue{QStringLiteral("m_hue"), QStringLiteral("Position"), QStringLiteral("Play position"), true};
    return {{QStringLiteral("m_play"), QStringLiteral("Play"), QStringLiteral("Play")}, hue};
  }
  // The surface child the skin adds on attach; null when none was added.
  QWidget* surface() const { return findChild<QWidget*>(QStringLiteral("tavik_skin_surface")); }
  std::vector<Event> events;
};

// Drawn at twice its document size. The button lies in nested transformed
// groups: document (110, 20)-(130, 40), window (220, 40)-(260, 80). Its own
// coordinates, (0, 0)-(10, 10), are plain background. The slider spans
// document x 20..120 at y 80..90 with a 10-unit thumb, so its thumb centre
// runs over x 25..115 (window 50..230).
constexpr const char* kTransformedSkin = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="400" height="240" viewBox="0 0 200 120">
  <rect x="0" y="0" width="200" height="120" fill="#222"/>
  <g transform="translate(100,10) scale(2)">
    <g transform="translate(5,5)">
      <rect id="T_Button" class="button" x="0" y="0" width="10" height="10" fill="#888"><title>A button</title></rect>
      <rect id="T_Button-hover" x="0" y="0" width="10" height="10" fill="#aaa"/>
    </g>
  </g>
  <g transform="translate(20,80)">
    <g id="T_Slide" class="slider" data-max="100"><rect x="0" y="0" width="100" height="10" fill="#444"/></g>
    <circle id="T_Slide-thumb" cx="5" cy="5" r="5" fill="#fff"/>
  </g>
</svg>)svg";

// Writes the text into the temporary folder and returns the file's path for LoadSkin. The ofstream
// is closed at the end of the statement, so the file is complete before the path is used.
QString WriteSkin(const test::TempDir& dir, const std::string& name, const std::string& text) {
  const auto path = dir / name;
  std::ofstream(path) << text;
  return QString::fromStdString(path.string());
}

TEST(Skin, ClicksHitObjectsThroughParentTransformsAndRaiseTheirEvents) {
  test::TempDir dir;
  Skin skin;
  ASSERT_TRUE(skin.LoadSkin(WriteSkin(dir, "t.ui", kTransformedSkin))) << skin.loadError().toStdString();
  RecordingSkinWindow window;
  ASSERT_TRUE(skin.AttachWindow(&window));
  // The window takes the SVG's width and height, 400 x 240, not the 200 x 120 viewBox.
  EXPECT_EQ(window.size(), QSize(400, 240));
  EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
  window.show();
  QWidget* surface = window.surface();
  ASSERT_NE(surface, nullptr);

  // Where the button would be without its groups' transforms: background.
  QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_TRUE(window.events.empty());
  // Just outside the transformed bounds, then inside them.
  QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(217, 60));
  EXPECT_TRUE(window.events.empty());
  // Window (240, 60) is document (120, 30), the centre of the button.
  QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(240, 60));
  // A click inside gives a press and then a click, in that order.
  ASSERT_EQ(window.events.size(), 2u);
  EXPECT_EQ(window.events[0].id, kSkinEventPressed);
  EXPECT_EQ(window.events[1].id, kSkinEventClicked);
  EXPECT_EQ(window.events[1].name, QStringLiteral("T_Button"));

  // A press that leaves the object before the release is no click.
  window.events.clear();
  // Pressed on the button and released at window x 300 (document 150), outside it.
  QTest::mousePress(surface, Qt::LeftButton, {}, QPoint(240, 60));
  QTest::mouseMove(surface, QPoint(300, 60));
  QTest::mouseRelease(surface, Qt::LeftButton, {}, QPoint(300, 60));
  ASSERT_EQ(window.events.size(), 1u);
  EXPECT_EQ(window.events[0].id, kSkinEventPressed);

  // The slider: a press at window x 140 is thumb centre 70 of 25..115 -> 50;
  // dragging to the far right gives the maximum, and each change is an
  // event 31 with the new value. No click event for sliders.
  window.events.clear();
  // Window y 170 is document 85, the middle of the slider strip. Window x 140 is document 70, and
  // (70 - 25) / 90 * 100 = 50.
  QTest::mousePress(surface, Qt::LeftButton, {}, QPoint(140, 170));
  // x 399 is document 199.5, past the last thumb centre at 115, so the value is clamped to
  // data-max, 100.
  QTest::mouseMove(surface, QPoint(399, 170));
  QTest::mouseRelease(surface, Qt::LeftButton, {}, QPoint(399, 170));
  // One press, then two position changes; neither a click nor any other event comes with the
  // release.
  ASSERT_EQ(window.events.size(), 3u);
  EXPECT_EQ(window.events[0].id, kSkinEventPressed);
  EXPECT_EQ(window.events[1].id, kSkinEventPositionChanged);
  EXPECT_EQ(window.events[1].name, QStringLiteral("T_Slide"));
  EXPECT_EQ(window.events[1].value, 50);
  EXPECT_EQ(window.events[2].id, kSkinEventPositionChanged);
  EXPECT_EQ(window.events[2].value, 100);
}

TEST(Skin, PositionObjectsKeepTheirValueWithinTheirRange) {
  test::TempDir dir;
  Skin skin;
  ASSERT_TRUE(skin.LoadSkin(WriteSkin(dir, "t.ui", kTransformedSkin)));
  RecordingSkinWindow window;
  skin.AttachWindow(&window);
  SkinObjects* objects = skin.GetObjects(&window);
  ASSERT_NE(objects, nullptr);
  // The name lookup ignores case, so "t_SLIDE" finds T_Slide.
  SkinObject* slide = objects->FindObject(QStringLiteral("t_SLIDE"));  // any case
  ASSERT_NE(slide, nullptr);
  struct Case {
    int32_t set;
    int32_t expected;
  };
  // Values above the maximum of 100 are clamped to it and negative values to 0; each case is set
  // and then read back.
  for (const Case& c : {Case{37, 37}, Case{100, 100}, Case{1000, 100}, Case{-5, 0}, Case{0, 0}}) {
    EXPECT_TRUE(slide->SetPosition(c.set));
    int32_t value = -1;
    EXPECT_TRUE(slide->GetPosition(&value));
    EXPECT_EQ(value, c.expected) << "set " << c.set;
  }
  EXPECT_TRUE(window.events.empty()) << "the program's own changes raise no event";
  SkinObject* button = objects->FindObject(QStringLiteral("t_button"));
  ASSERT_NE(button, nullptr);
  int32_t untouched = 7;
  // A button has no position, so GetPosition fails and leaves its output as it was.
  EXPECT_FALSE(button->GetPosition(&untouched));
  EXPECT_EQ(untouched, 7);
  EXPECT_EQ(objects->FindObject(QStringLiteral("nothing")), nullptr);
}

TEST(Skin, MissingOrBrokenSkinLeavesStandardWidgetsWithTheSameNames) {
  test::TempDir dir;
  // Three ways to fail: a file that does not exist, plain text, and an SVG whose slider has no
  // "-thumb" element.
  const QString cases[] = {
      QString::fromStdString((dir / "missing.ui").string()),
      WriteSkin(dir, "text.ui", "this is not a skin"),
      WriteSkin(dir, "nothumb.ui",
                R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect id="m_hue" class="slider" width="10" height="10"/></svg>)svg"),
  };
  for (const QString& path : cases) {
    SCOPED_TRACE(path.toStdString());
    Skin skin;
    // Loading fails and attaching fails too, yet the window still gets standard widgets named
    // after its fallback objects.
    EXPECT_FALSE(skin.LoadSkin(path));
    RecordingSkinWindow window;
    EXPECT_FALSE(skin.AttachWindow(&window));
    window.show();
    auto* play = window.findChild<QPushButton*>(QStringLiteral("m_play"));
    auto* hue = window.findChild<QSlider*>(QStringLiteral("m_hue"));
    ASSERT_NE(play, nullptr);
    ASSERT_NE(hue, nullptr);
    // Without a skin, the window keeps its system frame.
    EXPECT_FALSE(window.windowFlags() & Qt::FramelessWindowHint);
    QTest::mouseClick(play, Qt::LeftButton);
    ASSERT_FALSE(window.events.empty());
    EXPECT_EQ(window.events.back().id, kSkinEventClicked);
    EXPECT_EQ(window.events.back().name, QStringLiteral("m_play"));
    // The position object works through the slider both ways.
    SkinObject* position = skin.GetObjects(&window)->FindObject(QStringLiteral("M_HUE"));
    ASSERT_NE(position, nullptr);
    // 250 and 300 both reach the fallback slider unclamped, so its range goes at least to 300.
    // Setting the slider directly raises a position event carrying its new value.
    position->SetPosition(250);
    EXPECT_EQ(hue->value(), 250);
    hue->setValue(300);
    EXPECT_EQ(window.events.back().id, kSkinEventPositionChanged);
    EXPECT_EQ(window.events.back().value, 300);
    int32_t value = 0;
    position->GetPosition(&value);
    EXPECT_EQ(value, 300);
  }
}

// Points into the source tree's data/skui folder, so the test reads the shipped files in place.
QString ShippedSkin(const char* name) {
  return QStringLiteral(TAVIK_SOURCE_DIR "/data/skui/") + QString::fromLatin1(name);
}

TEST(Skin, ShippedSkinsNameEveryObjectTheirWindowsUse) {
  struct Case {
    const char* file;
    std::set<std::string> objects;
    std::vector<const char*> places;
  };
  // For each shipped skin: the exact set of object names its window uses, and the placement
  // elements that must have a rectangle.
  const Case cases[] = {
      {"main.ui",
       {"m_close", "m_path", "m_min", "m_help", "m_www", "m_misc", "m_play", "m_stop", "m_pre", "m_nxt", "m_back",
        "m_ahead", "m_dvd_wnd", "m_dvd_title", "m_begin", "m_end", "m_clean", "m_add", "m_eye", "m_hue"},
       {"m_screen", "m_cliplane"}},
      {"list.ui", {"l_b_ok", "l_b_del", "l_b_inf", "l_b_goto"}, {"l_items"}},
      {"guide.ui", {"h_close", "h_home", "h_back", "h_forward", "h_mail"}, {"h_page"}},
      {"dvdplay.ui", {"m_dvdplay_info", "m_dvdplay_return"}, {"m_video"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Skin skin;
    ASSERT_TRUE(skin.LoadSkin(ShippedSkin(c.file))) << skin.loadError().toStdString();
    // None of these four files is a frame skin; common.ui is covered by the next test.
    EXPECT_FALSE(skin.IsFrameSkin());
    RecordingSkinWindow window;
    ASSERT_TRUE(skin.AttachWindow(&window));
    SkinObjects* objects = skin.GetObjects(&window);
    std::set<std::string> names;
    // Every object needs a tooltip, and the names must match the expected set exactly, with
    // nothing missing and nothing extra.
    for (int i = 0; i < objects->Count(); ++i) {
      SkinObject* o = objects->At(i);
      names.insert(o->GetName().toStdString());
      EXPECT_FALSE(o->tooltip().isEmpty()) << o->GetName().toStdString() << " has no tooltip";
    }
    EXPECT_EQ(names, c.objects);
    // Placement elements are not objects; they only need a nonempty rectangle.
    for (const char* place : c.places) EXPECT_FALSE(skin.ElementRect(QString::fromLatin1(place)).isEmpty()) << place;
  }
  // The main window docks its 250 x 141 video on the screen and draws the
  // clip marks from (94, 214) to (351, 221) inside the lane.
  Skin main;
  ASSERT_TRUE(main.LoadSkin(ShippedSkin("main.ui")));
  EXPECT_EQ(main.ElementRect(QStringLiteral("m_screen")).size(), QSize(250, 141));
  // QRect's bottom-right point is inclusive, so (94, 214)-(350, 221) covers x 94 through 350, 257
  // pixels wide, ending just before the 351 given in the comment above.
  EXPECT_TRUE(main.ElementRect(QStringLiteral("m_cliplane")).contains(QRect(QPoint(94, 214), QPoint(350, 221))));
  RecordingSkinWindow window;
  main.AttachWindow(&window);
  // The main skin's hue slider runs up to 500, unlike the fallback.
  EXPECT_EQ(main.GetObjects(&window)->FindObject(QStringLiteral("m_hue"))->maxPosition(), 500);
}

TEST(Skin, FrameSkinWrapsAPlainDialogAndItsCloseButtonClosesIt) {
  Skin common;
  ASSERT_TRUE(common.LoadSkin(ShippedSkin("common.ui"))) << common.loadError().toStdString();
  // common.ui is a frame skin with a palette, unlike the window skins.
  ASSERT_TRUE(common.IsFrameSkin());
  ASSERT_TRUE(common.HasPalette());
  QDialog dialog;
  dialog.setWindowTitle(QStringLiteral("Quit Tavik"));
  auto* layout = new QVBoxLayout(&dialog);
  // Margins of 10 on each side, which attaching must grow and detaching must restore.
  layout->setContentsMargins(10, 10, 10, 10);
  auto* button = new QPushButton(QStringLiteral("Yes"), &dialog);
  layout->addWidget(button);
  ASSERT_TRUE(common.AttachWindow(&dialog));
  EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint);
  // Attaching adds 36 at the top and 1 on each other side: 10 becomes 46 at the top and 11
  // elsewhere.
  EXPECT_EQ(layout->contentsMargins(), QMargins(11, 46, 11, 11));  // the frame's title bar and rim added
  EXPECT_EQ(dialog.palette().color(QPalette::Window), common.Palette().color(QPalette::Window));
  dialog.resize(300, 150);
  dialog.show();
  // Lets the layout run after showing, so the button's geometry is final.
  test::Pump(20);
  // The button lies below the 46-pixel top margin, clear of the title bar.
  EXPECT_GE(button->geometry().top(), 46);

  // The close button sits at the right edge, whatever the dialog's width.
  auto* surface = dialog.findChild<QWidget*>(QStringLiteral("tavik_skin_surface"));
  ASSERT_NE(surface, nullptr);
  // A point 20 pixels from the right edge at y 18 lies in the title bar's close button at this
  // 300-pixel width.
  QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(dialog.width() - 20, 18));
  EXPECT_FALSE(dialog.isVisible());
  // Closing through the frame rejects the dialog.
  EXPECT_EQ(dialog.result(), QDialog::Rejected);

  // Detaching gives the dialog its frame and margins back.
  common.DetachWindow(&dialog);
  EXPECT_FALSE(dialog.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(layout->contentsMargins(), QMargins(10, 10, 10, 10));
}

}  // namespace
}  // namespace tavik
