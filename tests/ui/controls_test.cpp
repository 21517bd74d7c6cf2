// SPDX-License-Identifier: GPL-3.0-or-later
// The custom controls: the item list's selection rules, the tab control's
// pages and focus memory, and the picture combo box's row height.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "core/state.h"
#include "qt_test_env.h"
#include "ui/controls/icon_list_box.h"
#include "ui/controls/image_combo_box.h"
#include "ui/controls/page_tab_control.h"
#include "ui/resources.h"

namespace tavik {
namespace {

QPoint RowCentre(IconListBox& box, int row) { return box.visualItemRect(box.item(row)).center(); }

TEST(IconListBox, MouseAndSelectIndexChooseTheCurrentItemButTheKeyboardDoesNot) {
  ResetSharedState();
  IconListBox box;
  box.resize(200, 200);
  for (int i = 1; i <= 3; ++i) box.AddItem(QStringLiteral("CD Track %1").arg(i, 2, 10, QLatin1Char('0')), FormatIcon(kFormatMp3));
  box.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
  EXPECT_EQ(box.visualItemRect(box.item(0)).height(), IconListBox::kRowHeight);
  EXPECT_EQ(box.GetSelectedIndex(), -1);

  QTest::mouseClick(box.viewport(), Qt::LeftButton, {}, RowCentre(box, 1));
  EXPECT_EQ(box.GetSelectedIndex(), 1);
  EXPECT_EQ(g_currentItem.load(), 2);

  // Released below the last row: the nearest row, the last, is chosen.
  QTest::mousePress(box.viewport(), Qt::LeftButton, {}, RowCentre(box, 2));
  EXPECT_TRUE(box.mouseDown());
  QTest::mouseRelease(box.viewport(), Qt::LeftButton, {}, QPoint(50, 190));
  EXPECT_FALSE(box.mouseDown());
  EXPECT_EQ(box.GetSelectedIndex(), 2);
  EXPECT_EQ(g_currentItem.load(), 3);

  // The keyboard moves the selection but the current item stays.
  box.setFocus();
  QTest::keyClick(&box, Qt::Key_Up);
  EXPECT_EQ(box.currentRow(), 1);
  EXPECT_EQ(box.GetSelectedIndex(), 2);
  EXPECT_EQ(g_currentItem.load(), 3);

  box.SelectIndex(0);
  EXPECT_EQ(box.currentRow(), 0);
  EXPECT_EQ(g_currentItem.load(), 1);

  // Texts are kept to 255 characters.
  const int row = box.AddItem(QString(300, QLatin1Char('x')), {});
  EXPECT_EQ(box.item(row)->text().size(), IconListBox::kMaxTextLength);
}

// Keys pressed before any row was picked move the selection but never make
// the current item 0 (items count from 1): it stays what it was; a pick
// afterwards still counts.
TEST(IconListBox, KeysBeforeAnyPickLeaveTheCurrentItem) {
  for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_End, Qt::Key_Home, Qt::Key_Space}) {
    ResetSharedState();
    g_currentItem = 4;
    IconListBox box;
    box.resize(200, 200);
    for (int i = 1; i <= 3; ++i) box.AddItem(QStringLiteral("CD Track %1").arg(i), FormatIcon(kFormatWav));
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    box.setFocus();
    QTest::keyClick(&box, key);
    QTest::keyClick(&box, Qt::Key_Down);
    EXPECT_EQ(box.GetSelectedIndex(), -1) << key;
    EXPECT_EQ(g_currentItem.load(), 4) << key;
    QTest::mouseClick(box.viewport(), Qt::LeftButton, {}, RowCentre(box, 0));
    EXPECT_EQ(g_currentItem.load(), 1) << key;
  }
  // An empty list: a click below nothing chooses nothing either.
  ResetSharedState();
  g_currentItem = 2;
  IconListBox empty;
  empty.resize(200, 200);
  empty.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&empty));
  QTest::mouseClick(empty.viewport(), Qt::LeftButton, {}, QPoint(50, 50));
  QTest::keyClick(&empty, Qt::Key_Down);
  EXPECT_EQ(g_currentItem.load(), 2);
}

TEST(PageTabControl, AddPageWithoutPageLeavesNoTab) {
  PageTabControl tabs;
  EXPECT_EQ(tabs.AddPage(QStringLiteral("MP3"), 7, nullptr), -1);
  EXPECT_EQ(tabs.Count(), 0);
  EXPECT_EQ(tabs.tabBar()->count(), 0);
  auto* page = new TabPage;
  EXPECT_EQ(tabs.AddPage(QStringLiteral("MP3"), 7, page), 0);
  EXPECT_EQ(tabs.Count(), 1);
  EXPECT_EQ(tabs.Data(0), 7);
  EXPECT_EQ(page->parentWidget(), &tabs);
  const QPointer<TabPage> watch(page);
  tabs.RemoveAllPages();
  EXPECT_TRUE(watch.isNull()) << "the control destroys its pages";
  EXPECT_EQ(tabs.Count(), 0);
  EXPECT_EQ(tabs.tabBar()->count(), 0);
}

TEST(PageTabControl, SwitchingTabsAndBackRestoresThePagesFocus) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* tabs = new PageTabControl(&window);
  layout->addWidget(tabs);
  window.resize(320, 240);
  TabPage* pages[2];
  QLineEdit* edits[2][2];
  for (int p = 0; p < 2; ++p) {
    pages[p] = new TabPage;
    auto* l = new QVBoxLayout(pages[p]);
    for (int e = 0; e < 2; ++e) l->addWidget(edits[p][e] = new QLineEdit(pages[p]));
  }
  ASSERT_EQ(tabs->AddPage(QStringLiteral("One"), 1, pages[0]), 0);
  ASSERT_EQ(tabs->AddPage(QStringLiteral("Two"), 2, pages[1]), 1);
  window.show();
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

  // Pages sit inside the control, below the tabs, 4 pixels in.
  const QRect page = pages[0]->geometry();
  EXPECT_EQ(page.left(), 4);
  EXPECT_EQ(page.width(), tabs->width() - 8);
  EXPECT_GE(page.top(), tabs->tabBar()->height() + 4);
  EXPECT_TRUE(pages[0]->isVisible());
  EXPECT_FALSE(pages[1]->isVisible());

  edits[0][1]->setFocus();
  QTest::qWait(10);
  tabs->SetCurrentIndex(1);
  QTest::qWait(10);
  EXPECT_FALSE(pages[0]->isVisible());
  EXPECT_TRUE(pages[1]->isVisible());
  EXPECT_EQ(QApplication::focusWidget(), edits[1][0]) << "a page starts with its first control";
  tabs->SetCurrentIndex(0);
  QTest::qWait(10);
  EXPECT_EQ(QApplication::focusWidget(), edits[0][1]);
  tabs->RemoveAllPages();
}

// A control that records the removal calls and whether each page was still
// there when its call came.
class RecordingTabControl : public PageTabControl {
 public:
  using PageTabControl::PageTabControl;
  ~RecordingTabControl() override { RemoveAllPages(); }
  std::vector<std::pair<int, bool>> removed;  // (data, page alive)

 protected:
  void OnPageRemoved(int index, int32_t data) override { removed.emplace_back(data, Page(index) != nullptr); }
};

// Pages go with the control: RemoveAllPages and the control's end destroy
// them, last first, after telling the control; none is left behind as a
// hidden window of its own; a page deleted earlier is simply dropped.
TEST(PageTabControl, PagesAreDestroyedNotOrphaned) {
  const auto topLevels = [] { return QApplication::topLevelWidgets().size(); };
  const qsizetype before = topLevels();
  std::vector<QPointer<QWidget>> watched;
  {
    RecordingTabControl tabs;
    for (int i = 0; i < 3; ++i) {
      auto* page = new TabPage;
      new QLineEdit(page);
      watched.emplace_back(page);
      ASSERT_EQ(tabs.AddPage(QStringLiteral("Page %1").arg(i), 10 + i, page), i);
    }
    auto* plain = new QWidget;  // any widget can be a page
    watched.emplace_back(plain);
    ASSERT_EQ(tabs.AddPage(QStringLiteral("Plain"), 13, plain), 3);
    tabs.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tabs));

    tabs.RemoveAllPages();
    for (const auto& w : watched) EXPECT_TRUE(w.isNull());
    const std::vector<std::pair<int, bool>> order = {{13, true}, {12, true}, {11, true}, {10, true}};
    EXPECT_EQ(tabs.removed, order);
    EXPECT_EQ(topLevels(), before + 1) << "only the control itself";

    // Filled again and destroyed with the control; one page was deleted by
    // its maker before.
    watched.clear();
    tabs.removed.clear();
    for (int i = 0; i < 3; ++i) {
      auto* page = new TabPage;
      watched.emplace_back(page);
      tabs.AddPage(QStringLiteral("Again %1").arg(i), 20 + i, page);
    }
    delete watched[1].data();
    tabs.SetCurrentIndex(1);  // a tab whose page is gone
    tabs.SetCurrentIndex(2);
    EXPECT_TRUE(watched[2]->isVisible());
  }
  for (const auto& w : watched) EXPECT_TRUE(w.isNull());
  EXPECT_EQ(topLevels(), before);
}

// A page that records its own handling of commands, in order with what
// reaches the dialog.
class RecordingPage : public TabPage {
 public:
  explicit RecordingPage(std::vector<std::string>* log) : log_(log) {}

 protected:
  void OnCommand(int id, Event event, QWidget*) override {
    log_->push_back("page " + std::to_string(id) + "/" + std::to_string(static_cast<int>(event)));
  }

 private:
  std::vector<std::string>* log_;
};

// What the user does on a page's controls reaches the dialog through the
// control's signals: commands (buttons, combo boxes, line edits, handled by
// the page first) and notifications (sliders, spin boxes); changes made by
// code are not reported; controls built after the page was added count too.
TEST(PageTabControl, PageCommandsAndNotificationsReachTheParent) {
  using Event = TabPage::Event;
  std::vector<std::string> log;
  QWidget dialog;
  auto* layout = new QVBoxLayout(&dialog);
  auto* tabs = new PageTabControl(&dialog);
  layout->addWidget(tabs);
  dialog.resize(400, 360);

  auto* page = new RecordingPage(&log);
  auto* pageLayout = new QVBoxLayout(page);
  auto* group = new QGroupBox(QStringLiteral("Group"), page);  // controls inside a container
  auto* groupLayout = new QVBoxLayout(group);
  auto* button = new QPushButton(QStringLiteral("Go"), group);
  auto* check = new QCheckBox(QStringLiteral("Enable VBR"), group);
  auto* combo = new QComboBox(group);
  combo->addItems({QStringLiteral("Always"), QStringLiteral("Never"), QStringLiteral("On Error")});
  auto* edit = new QLineEdit(page);
  auto* slider = new QSlider(Qt::Horizontal, page);
  slider->setRange(0, 9);
  auto* spin = new QSpinBox(page);
  auto* unnamed = new QPushButton(QStringLiteral("No id"), page);
  for (auto [w, id] : std::initializer_list<std::pair<QWidget*, int>>{
           {button, 1024}, {check, 1052}, {combo, 1056}, {edit, 1110}, {slider, 1053}, {spin, 1200}}) {
    w->setProperty(TabPage::kControlIdProperty, id);
  }
  groupLayout->addWidget(button);
  groupLayout->addWidget(check);
  groupLayout->addWidget(combo);
  for (QWidget* w : {static_cast<QWidget*>(group), static_cast<QWidget*>(edit), static_cast<QWidget*>(slider),
                     static_cast<QWidget*>(spin), static_cast<QWidget*>(unnamed)}) {
    pageLayout->addWidget(w);
  }
  ASSERT_EQ(tabs->AddPage(QStringLiteral("One"), 0, page), 0);
  auto* second = new TabPage;
  ASSERT_EQ(tabs->AddPage(QStringLiteral("Two"), 1, second), 1);

  struct Heard {
    std::string kind;
    int id;
    Event event;
    QWidget* control;
  };
  std::vector<Heard> heard;
  QObject::connect(tabs, &PageTabControl::command, &dialog, [&](int id, Event e, QWidget* c) {
    heard.push_back({"command", id, e, c});
    log.push_back("dialog " + std::to_string(id) + "/" + std::to_string(static_cast<int>(e)));
  });
  QObject::connect(tabs, &PageTabControl::notification, &dialog,
                   [&](int id, Event e, QWidget* c) { heard.push_back({"notification", id, e, c}); });
  dialog.show();
  QApplication::setActiveWindow(&dialog);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));

  struct Step {
    const char* what;
    std::function<void()> act;
    std::vector<std::tuple<std::string, int, Event, QWidget*>> expect;
  };
  const std::vector<Step> steps = {
      {"button", [&] { QTest::mouseClick(button, Qt::LeftButton); }, {{"command", 1024, Event::kClicked, button}}},
      {"check box", [&] { QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(5, check->height() / 2)); },
       {{"command", 1052, Event::kClicked, check}}},
      {"combo key", [&] { combo->setFocus(); QTest::keyClick(combo, Qt::Key_Down); },
       {{"command", 1056, Event::kSelectionChanged, combo}}},
      {"typing", [&] { edit->setFocus(); QTest::keyClicks(edit, "12"); },
       {{"command", 1110, Event::kTextChanged, edit}, {"command", 1110, Event::kTextChanged, edit}}},
      {"slider key", [&] { slider->setFocus(); QTest::keyClick(slider, Qt::Key_Right); },
       {{"notification", 1053, Event::kValueChanged, slider}}},
      {"spin box", [&] { spin->setValue(7); }, {{"notification", 1200, Event::kValueChanged, spin}}},
      {"no id", [&] { QTest::mouseClick(unnamed, Qt::LeftButton); }, {{"command", 0, Event::kClicked, unnamed}}},
      // Set by code: an edit's or combo box's contents and a button's check.
      {"code", [&] { edit->setText(QStringLiteral("6")); combo->setCurrentIndex(2); check->setChecked(false); }, {}},
  };
  for (const Step& step : steps) {
    heard.clear();
    step.act();
    QTest::qWait(5);
    std::vector<std::tuple<std::string, int, Event, QWidget*>> got;
    for (const Heard& h : heard) got.emplace_back(h.kind, h.id, h.event, h.control);
    EXPECT_EQ(got, step.expect) << step.what;
  }

  // The page handled the button's command before the dialog heard it.
  const auto pageAt = std::find(log.begin(), log.end(), "page 1024/0");
  const auto dialogAt = std::find(log.begin(), log.end(), "dialog 1024/0");
  ASSERT_NE(pageAt, log.end());
  ASSERT_NE(dialogAt, log.end());
  EXPECT_LT(pageAt, dialogAt);
  EXPECT_EQ(std::count(log.begin(), log.end(), "page 1200/3"), 0) << "notifications skip the page's own handling";

  // A control added to a shown page (straight onto it, and into its group).
  auto* late = new QPushButton(QStringLiteral("Late"), page);
  late->setProperty(TabPage::kControlIdProperty, 1300);
  pageLayout->addWidget(late);
  late->show();
  auto* lateInGroup = new QPushButton(QStringLiteral("Late too"), group);
  lateInGroup->setProperty(TabPage::kControlIdProperty, 1301);
  groupLayout->addWidget(lateInGroup);
  lateInGroup->show();
  tabs->SetCurrentIndex(1);
  tabs->SetCurrentIndex(0);  // shown again
  QTest::qWait(20);
  heard.clear();
  QTest::mouseClick(late, Qt::LeftButton);
  QTest::mouseClick(lateInGroup, Qt::LeftButton);
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0].id, 1300);
  EXPECT_EQ(heard[1].id, 1301);

  // Pages report through the control only while they are in it.
  QPointer<QPushButton> gone(button);
  tabs->RemoveAllPages();
  EXPECT_TRUE(gone.isNull());
}

TEST(ImageComboBox, RowsAreTheLargestPicturePlusSixAndMagentaIsTransparent) {
  ImageComboBox box;
  // The drive picture is 16 pixels high: rows of 22.
  ASSERT_EQ(box.AddBitmapItem(kResDrivePicture, QStringLiteral("D: (DVD)")), 0);
  EXPECT_EQ(box.maxImageHeight(), 16);
  EXPECT_EQ(box.rowHeight(), 22);
  EXPECT_EQ(box.AddBitmapItem(12345, QStringLiteral("no picture")), -1);
  EXPECT_EQ(box.count(), 1);

  QImage keyed(20, 24, QImage::Format_RGB32);
  keyed.fill(QColor(255, 0, 255));
  {
    QPainter p(&keyed);
    p.fillRect(5, 5, 10, 10, Qt::blue);
  }
  ASSERT_EQ(box.InsertPixmapItem(0, QPixmap::fromImage(keyed), QStringLiteral("first")), 0);
  EXPECT_EQ(box.itemText(0), QStringLiteral("first"));
  EXPECT_EQ(box.rowHeight(), 30);
  const QImage stored = box.Picture(0).toImage().convertToFormat(QImage::Format_ARGB32);
  EXPECT_EQ(qAlpha(stored.pixel(0, 0)), 0);
  EXPECT_EQ(qAlpha(stored.pixel(8, 8)), 255);
  EXPECT_FALSE(box.Picture(1).isNull()) << "the drive row keeps its own picture";
}

}  // namespace
}  // namespace tavik
