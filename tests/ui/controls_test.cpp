// The custom controls: the item list's selection rules, the tab control's
// pages and focus memory, and the picture combo box's row height.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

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
  tabs.RemoveAllPages();
  delete page;  // pages stay the caller's
}

TEST(PageTabControl, SwitchingTabsAndBackRestoresThePagesFocus) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* tabs = new PageTabControl(&window);
  layout->addWidget(tabs);
  window.resize(320, 240);
  TabPage pages[2];
  QLineEdit* edits[2][2];
  for (int p = 0; p < 2; ++p) {
    auto* l = new QVBoxLayout(&pages[p]);
    for (int e = 0; e < 2; ++e) l->addWidget(edits[p][e] = new QLineEdit(&pages[p]));
  }
  ASSERT_EQ(tabs->AddPage(QStringLiteral("One"), 1, &pages[0]), 0);
  ASSERT_EQ(tabs->AddPage(QStringLiteral("Two"), 2, &pages[1]), 1);
  window.show();
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

  // Pages sit inside the control, below the tabs, 4 pixels in.
  const QRect page = pages[0].geometry();
  EXPECT_EQ(page.left(), 4);
  EXPECT_EQ(page.width(), tabs->width() - 8);
  EXPECT_GE(page.top(), tabs->tabBar()->height() + 4);
  EXPECT_TRUE(pages[0].isVisible());
  EXPECT_FALSE(pages[1].isVisible());

  edits[0][1]->setFocus();
  QTest::qWait(10);
  tabs->SetCurrentIndex(1);
  QTest::qWait(10);
  EXPECT_FALSE(pages[0].isVisible());
  EXPECT_TRUE(pages[1].isVisible());
  EXPECT_EQ(QApplication::focusWidget(), edits[1][0]) << "a page starts with its first control";
  tabs->SetCurrentIndex(0);
  QTest::qWait(10);
  EXPECT_EQ(QApplication::focusWidget(), edits[0][1]);
  tabs->RemoveAllPages();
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
