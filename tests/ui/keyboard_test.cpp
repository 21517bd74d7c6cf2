// SPDX-License-Identifier: GPL-3.0-or-later
// The skinned windows by keyboard and screen reader: the accessibility tree
// names every skin button, Tab and Shift+Tab walk them with a visible ring,
// Enter and Space press the focused one, the shortcut keys run their
// commands and the tooltips show them.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QShortcut>
#include <QTest>
#include <QTimer>
#include <map>
#include <set>

#include "app/tavik_app.h"
#include "core/state.h"
#include "qt_test_env.h"
#include "support/test_support.h"
#include "ui/drive_dialog_impl.h"
#include "ui/guide_window.h"
#include "ui/keyboard_access.h"
#include "ui/list_window.h"
#include "ui/main_window.h"
#include "ui/skin/skin.h"

namespace tavik {
namespace {

struct Node {
  QString name;
  QString description;
};

// Every push button below `widget` in the accessibility tree, by name.
void CollectButtons(QAccessibleInterface* node, std::vector<Node>* out, int depth = 0) {
  // The depth cap stops the walk 12 levels below the window, and a null child interface ends only
  // its own branch. A node at depth 13 is never read, so a button nested deeper than that would be
  // missed.
  if (node == nullptr || depth > 12) return;
  // Only Button-role nodes are recorded, but the walk still descends into their children.
  if (node->role() == QAccessible::Button) {
    out->push_back({node->text(QAccessible::Name), node->text(QAccessible::Description)});
  }
  for (int i = 0; i < node->childCount(); ++i) CollectButtons(node->child(i), out, depth + 1);
}

std::vector<Node> AccessibleButtons(QWidget* window) {
  std::vector<Node> nodes;
  // If the window has no accessibility interface, the walk gets null and the result is empty, so
  // every later FindNode fails.
  CollectButtons(QAccessible::queryAccessibleInterface(window), &nodes);
  return nodes;
}

// Matches the Name text exactly and case-sensitively, and returns the first match. The pointer
// points into `nodes`, so it is valid only while that vector is alive and unchanged.
const Node* FindNode(const std::vector<Node>& nodes, const QString& name) {
  for (const Node& n : nodes) {
    if (n.name == name) return &n;
  }
  return nullptr;
}

// The skin button objects of a window, lower case.
std::set<QString> SkinButtons(SkinnedWindow* window) {
  std::set<QString> names;
  // A window without skin objects yields an empty set, which the tests then reject with
  // ASSERT_FALSE.
  SkinObjects* objects = window->skinObjects();
  for (int i = 0; objects != nullptr && i < objects->Count(); ++i) {
    // Position objects are left out. Names are lower-cased, so two objects whose names differ only
    // in case count once.
    if (!objects->At(i)->IsPositionObject()) names.insert(objects->At(i)->GetName().toLower());
  }
  return names;
}

class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Shared state is cleared before g_appFolder is set, so the source tree's data folder and its
    // shipped skins stay in force for the test.
    ResetSharedState();
    g_appFolder = TAVIK_SOURCE_DIR "/data";
  }
  void TearDown() override {
    // The three global skins are dropped before the state reset, so no skin loaded here carries
    // into the next test.
    g_mainSkin.reset();
    g_listSkin.reset();
    g_guideSkin.reset();
    ResetSharedState();
  }
};

TEST_F(KeyboardTest, EverySkinButtonIsInTheAccessibilityTreeWithNameAndDescription) {
  GuideWindow guide;
  ListWindow list;
  MainWindow::Options o;
  o.startFloatProgram = false;
  o.makePlayer = [] { return std::unique_ptr<DvdPreviewPlayer>(); };
  MainWindow main(o);
  for (SkinnedWindow* w : std::initializer_list<SkinnedWindow*>{&guide, &list, &main}) {
    SCOPED_TRACE(w->windowTitle().toStdString());
    w->show();
    ASSERT_TRUE(w->skin() != nullptr && w->skin()->IsLoaded()) << "the shipped skin loads";
    const std::set<QString> objects = SkinButtons(w);
    ASSERT_FALSE(objects.empty());
    const std::vector<Node> nodes = AccessibleButtons(w);
    for (const QString& object : objects) {
      SCOPED_TRACE(object.toStdString());
      // The command is found by the lower-cased object name. The description only has to start
      // with the command's text, because a key hint such as " (Ctrl+O)" may follow it.
      const SkinCommand* c = FindSkinCommand(object);
      ASSERT_NE(c, nullptr) << "a skin button without words";
      const Node* node = FindNode(nodes, QString::fromUtf8(c->name));
      ASSERT_NE(node, nullptr) << "not in the accessibility tree";
      EXPECT_TRUE(node->description.startsWith(QString::fromUtf8(c->description)));
    }
  }
  // What a screen reader reads for the drive button, and the keys it names.
  const std::vector<Node> mainNodes = AccessibleButtons(&main);
  const Node* drive = FindNode(mainNodes, QStringLiteral("Drive"));
  ASSERT_NE(drive, nullptr);
  // This is the command description followed by KeyHint("m_path"), the same " (Ctrl+O)" checked at
  // the end of the shortcut test.
  EXPECT_EQ(drive->description, QStringLiteral("Choose a drive or disc (Ctrl+O)"));
  const std::vector<Node> listNodes = AccessibleButtons(&list);
  const Node* rip = FindNode(listNodes, QStringLiteral("Rip"));
  ASSERT_NE(rip, nullptr);
  EXPECT_EQ(rip->description, QStringLiteral("Rip the checked items (Ctrl+R, F5)"));
}

TEST_F(KeyboardTest, TabWalksEveryGuideButtonWithARingAndEnterPressesIt) {
  GuideWindow guide;
  guide.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&guide));
  const std::set<QString> objects = SkinButtons(&guide);
  // Forwards round all of them, and Shift+Tab comes back the same way.
  std::vector<QString> order;
  // Three Tabs more than there are buttons, so the walk covers every button even if focus starts
  // on the window itself. The visited set must equal the skin objects exactly.
  for (size_t i = 0; i < objects.size() + 3; ++i) {
    // Before anything has focus, the key goes to the guide window.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &guide, Qt::Key_Tab);
    if (auto* b = qobject_cast<SkinKeyButton*>(QApplication::focusWidget())) order.push_back(b->object());
  }
  std::set<QString> visited(order.begin(), order.end());
  EXPECT_EQ(visited, objects) << "every skin button takes the focus";
  auto* focused = qobject_cast<SkinKeyButton*>(QApplication::focusWidget());
  ASSERT_NE(focused, nullptr);
  const QString last = focused->object();
  QTest::keyClick(focused, Qt::Key_Tab);
  // One Tab forward and one Shift+Tab back must land on the same button, so backward order mirrors
  // forward order at this step.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
  auto* back = qobject_cast<SkinKeyButton*>(QApplication::focusWidget());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->object(), last);

  // The ring: the focused stand-in paints the skin's colour, an unfocused one nothing.
  QImage ringed(back->size(), QImage::Format_ARGB32);
  // With a transparent fill, untouched pixels read green 0, so only painted pixels can count.
  ringed.fill(Qt::transparent);
  back->render(&ringed, {}, {}, QWidget::DrawChildren);
  int ringPixels = 0;
  for (int y = 0; y < ringed.height(); ++y) {
    for (int x = 0; x < ringed.width(); ++x) ringPixels += QColor(ringed.pixel(x, y)).green() > 200 ? 1 : 0;
  }
  // The ring must cover more than one row's worth of bright-green pixels. A button 40 pixels wide
  // needs at least 41 such pixels.
  EXPECT_GT(ringPixels, back->width()) << "no visible focus ring";

  // Enter on "Close" closes the guide.
  SkinKeyButton* close = guide.findChild<SkinKeyButton*>(QStringLiteral("key_h_close"));
  ASSERT_NE(close, nullptr);
  close->setFocus();
  QTest::keyClick(close, Qt::Key_Return);
  // The result is polled for up to 2000 ms instead of checked at once.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !guide.isVisible(); }, 2000)) << "Enter pressed Close";
  // Space too.
  guide.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&guide));
  close->setFocus();
  QTest::keyClick(close, Qt::Key_Space);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !guide.isVisible(); }, 2000)) << "Space pressed Close";
}

TEST_F(KeyboardTest, ShortcutsRunTheirCommandsAndTheTooltipsShowThem) {
  MainWindow::Options o;
  o.startFloatProgram = false;
  o.makePlayer = [] { return std::unique_ptr<DvdPreviewPlayer>(); };
  MainWindow main(o);
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
  // Ctrl+O opens the drive dialog.
  bool opened = false;
  // If Ctrl+O runs the drive dialog modally, keyClick does not return until the dialog closes.
  // This timer fires inside that loop every 20 ms, notes the dialog and rejects it, so the test
  // goes on instead of waiting there.
  QTimer poll;
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (auto* d = qobject_cast<DriveDialog*>(QApplication::activeModalWidget())) {
      opened = true;
      d->reject();
    }
  });
  poll.start();
  QTest::keyClick(&main, Qt::Key_O, Qt::ControlModifier);
  poll.stop();
  EXPECT_TRUE(opened) << "Ctrl+O did not open the drive dialog";

  // Each key is bound once, to its object, and the tooltip text names it.
  std::map<QString, QString> boundTo;
  // Shortcuts are keyed by the text of their first key sequence. Two shortcuts with the same text
  // fail the test, and the later one's object name is kept.
  for (QShortcut* s : main.findChildren<QShortcut*>()) {
    const QString key = s->key().toString();
    EXPECT_EQ(boundTo.count(key), 0u) << key.toStdString() << " bound twice";
    boundTo[key] = s->objectName();
  }
  const std::map<QString, QString> expected = {
      {QStringLiteral("Ctrl+O"), QStringLiteral("shortcut_m_path")},
      {QStringLiteral("Ctrl+,"), QStringLiteral("shortcut_m_misc")},
      {QStringLiteral("F1"), QStringLiteral("shortcut_m_help")},
      {QStringLiteral("B"), QStringLiteral("shortcut_m_begin")},
      {QStringLiteral("E"), QStringLiteral("shortcut_m_end")},
      {QStringLiteral("A"), QStringLiteral("shortcut_m_add")},
      {QStringLiteral("Left"), QStringLiteral("shortcut_m_back")},
      {QStringLiteral("Right"), QStringLiteral("shortcut_m_ahead")},
      {QStringLiteral("PgUp"), QStringLiteral("shortcut_m_pre")},
      {QStringLiteral("PgDown"), QStringLiteral("shortcut_m_nxt")},
  };
  // Every listed key must be bound to its named object. Shortcuts beyond this list are allowed in
  // the main window.
  for (const auto& [key, object] : expected) {
    SCOPED_TRACE(key.toStdString());
    ASSERT_EQ(boundTo.count(key), 1u);
    EXPECT_EQ(boundTo[key], object);
  }
  // A hint is a space plus the keys in parentheses, separated by ", " when there are several. An
  // object with no key gets an empty string.
  EXPECT_EQ(KeyHint(QStringLiteral("m_path")), QStringLiteral(" (Ctrl+O)"));
  EXPECT_EQ(KeyHint(QStringLiteral("L_B_OK")), QStringLiteral(" (Ctrl+R, F5)"));
  EXPECT_EQ(KeyHint(QStringLiteral("m_www")), QString());

  ListWindow list;
  std::set<QString> listKeys;
  // The list window's set must match exactly, so any extra or missing shortcut there fails, unlike
  // the main window check.
  for (QShortcut* s : list.findChildren<QShortcut*>()) listKeys.insert(s->key().toString());
  EXPECT_EQ(listKeys, (std::set<QString>{QStringLiteral("Ctrl+R"), QStringLiteral("F5"), QStringLiteral("Ctrl+T"),
                                         QStringLiteral("Del"), QStringLiteral("Ctrl+Shift+O")}));
}

}  // namespace
}  // namespace tavik
