// SPDX-License-Identifier: GPL-3.0-or-later
// Shows every skin and control of the program at once, with sample content
// and a few objects hovered, for screenshots (tools/screenshot-skins.sh).
// Run it from the program folder (build/<dir>/bin).
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyleFactory>
#include <QTimer>
#include <QVBoxLayout>

#include "app/agent_window.h"
#include "app/tavik_app.h"
#include "core/state.h"
#include "ui/controls/balloon_tip.h"
#include "ui/controls/icon_list_box.h"
#include "ui/controls/image_combo_box.h"
#include "ui/controls/page_tab_control.h"
#include "ui/guide_window.h"
#include "ui/list_window.h"
#include "ui/main_window.h"
#include "ui/window_factory.h"
#include "ui/skinned_window.h"
#include "ui/quit_dialog.h"
#include "ui/resources.h"

using namespace tavik;

namespace {

// Moves the mouse over an object of a skinned window (hover look).
void Hover(QWidget* window, Skin* skin, const QString& object) {
  // Hover looks for the surface child that the skin adds to the window it is attached to. It takes
  // the object's rectangle from the skin, in surface coordinates, and maps the same centre point
  // to global coordinates for the event's screen position.
  auto* surface = window->findChild<QWidget*>(QStringLiteral("tavik_skin_surface"));
  const QRect r = skin->ElementRect(object);
  // A window without a skin surface, or an object the skin does not name, leaves nothing to hover,
  // so the call does nothing.
  if (surface == nullptr || r.isEmpty()) return;
  // A move with no button held, sent synchronously, is enough to give the surface its hover look;
  // no press follows it.
  QMouseEvent move(QEvent::MouseMove, QPointF(r.center()), QPointF(surface->mapToGlobal(r.center())), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(surface, &move);
}

// A bare top-level window that only owns its skin handle; the skin and the test pattern child do
// all the drawing.
class PreviewVideoWindow : public QWidget {
 public:
  PreviewVideoWindow() : QWidget(nullptr, Qt::Window) {}
  SkinHandle skin;

 protected:
  // Left empty so that nothing is painted over what the skin draws.
  void paintEvent(QPaintEvent*) override {}
};

// Fills its area with seven colour bars over the top three quarters and a dark strip across the
// bottom quarter.
class TestPattern : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QColor bars[] = {QColor(192, 192, 192), QColor(192, 192, 0), QColor(0, 192, 192), QColor(0, 192, 0),
                           QColor(192, 0, 192), QColor(192, 0, 0), QColor(0, 0, 192)};
    const int n = 7;
    // Each bar starts at i * width / n and is one pixel wider than width / n, so integer rounding
    // leaves no gaps. For example, at width 250, bar 1 starts at x 35 and is 36 wide, and bar 2
    // starts at 71 (500 / 7).
    for (int i = 0; i < n; ++i) p.fillRect(QRect(i * width() / n, 0, width() / n + 1, height() * 3 / 4), bars[i]);
    p.fillRect(QRect(0, height() * 3 / 4, width(), height() / 4), QColor(16, 16, 24));
  }
};

}  // namespace

int main(int argc, char** argv) {
  TavikApp::EnterProgramFolder();
  QApplication app(argc, argv);
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  TavikApp tavik;
  // The program folder is taken from the current directory, so the relative skin paths below only
  // resolve after the call at the top of main.
  g_appFolder = QDir::currentPath().toStdString();

  NewSkin(g_commonSkin)->LoadSkin(QStringLiteral("skui/common.ui"));
  // When the common skin has a palette, it is applied to the whole application so that plain
  // widgets match the skinned frames.
  if (g_commonSkin->HasPalette()) QApplication::setPalette(g_commonSkin->Palette());

  // The three windows with sample rows, as the program arranges them.
  auto* list = new ListWindow;
  // One format per sample row; the six entries must match the loop bound below.
  const int formats[] = {kFormatMp3, kFormatMp3, kFormatOgg, kFormatWav, kFormatNone, kFormatMp3};
  for (int i = 0; i < 6; ++i)
    list->trackList()->box()->AddItemRow(i + 1, QStringLiteral("CD Track %1").arg(i + 1, 2, 10, QLatin1Char('0')), FormatIcon(formats[i]));
  list->trackList()->box()->SelectRow(1);
  MainWindow::Options mainOptions;
  // The factory returns an empty pointer, so the main window gets no player.
  mainOptions.makePlayer = [] { return std::unique_ptr<DvdPreviewPlayer>(); };  // no video in the preview
  mainOptions.startFloatProgram = false;
  auto* main = new MainWindow(mainOptions);
  auto* guide = new GuideWindow;
  // The list window's rectangle at (-40, -96) is the anchor that all three placement functions
  // share, so the windows end up arranged relative to one another.
  const QRect l(QPoint(-40, -96), list->size());
  list->move(AgentWindow::ListPlace(l));
  main->move(AgentWindow::MainPlace(l));
  guide->move(AgentWindow::GuidePlace(l, QRect(QPoint(), main->size())));
  list->show();
  main->show();
  guide->show();
  // skinObjects can be null, and then the hue slider is simply left alone; position 180 only sets
  // how the slider is shown.
  if (SkinObjects* o = main->skinObjects()) {
    if (SkinObject* hue = o->FindObject(QStringLiteral("m_hue"))) hue->SetPosition(180);
  }

  // The DVD video window wearing dvdplay.ui.
  auto* video = new PreviewVideoWindow;
  // Attaching fits the window to the skin, so the m_video rectangle is read only afterwards and
  // the pattern lands in the skin's video area.
  NewSkin(video->skin)->LoadSkin(QStringLiteral("skui/dvdplay.ui"));
  video->skin->AttachWindow(video);
  auto* pattern = new TestPattern(video);
  pattern->setGeometry(video->skin->ElementRect(QStringLiteral("m_video")));
  video->move(20, 420);
  video->show();

  // Plain dialogs in the common frame.
  auto* quit = new QuitDialog;
  quit->move(390, 440);
  quit->show();

  auto* options = new QDialog;
  options->setWindowTitle(QStringLiteral("Options"));
  auto* layout = new QVBoxLayout(options);
  auto* tabs = new PageTabControl(options);
  tabs->setMinimumSize(330, 190);
  layout->addWidget(tabs);
  auto* mp3 = new TabPage;
  auto* form = new QFormLayout(mp3);
  auto* drives = new ImageComboBox(mp3);
  drives->AddBitmapItem(kResDrivePicture, QStringLiteral("D:  PIONEER DVD-RW"));
  drives->AddBitmapItem(kResDrivePicture, QStringLiteral("E:  Disc image"));
  form->addRow(QStringLiteral("Drive"), drives);
  auto* edit = new QLineEdit(QStringLiteral("/home/user/Music/Tavik/"), mp3);
  form->addRow(QStringLiteral("Output"), edit);
  form->addRow(QString(), new QCheckBox(QStringLiteral("Variable bit rate"), mp3));
  tabs->AddPage(QStringLiteral("MP3"), 0, mp3);
  tabs->AddPage(QStringLiteral("Ogg Vorbis"), 1, new TabPage);
  tabs->AddPage(QStringLiteral("WAV"), 2, new TabPage);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* ok = new QPushButton(QStringLiteral("OK"), options);
  ok->setDefault(true);
  buttons->addWidget(ok);
  buttons->addWidget(new QPushButton(QStringLiteral("Cancel"), options));
  layout->addLayout(buttons);
  // Attached after the layout is complete, because attaching adds the frame's title bar and rim to
  // the layout's margins.
  g_commonSkin->AttachWindow(options);
  options->move(660, 420);
  options->show();

  auto* balloon = new BalloonTip;
  // Create ties the balloon to the options dialog; the balloon is shown only later, from the
  // timer.
  balloon->Create(options);

  // The 300 ms delay lets the windows be shown and laid out before the hover points and the
  // balloon's global position are computed. The lambda captures main's locals by reference, and
  // they stay alive while exec runs.
  QTimer::singleShot(300, [&] {
    Hover(main, main->skin(), QStringLiteral("m_play"));
    Hover(list, list->skin(), QStringLiteral("l_b_ok"));
    Hover(guide, guide->skin(), QStringLiteral("h_home"));
    // Anchored at the middle of the line edit, 4 pixels below its top edge, in global coordinates.
    balloon->ShowAt(edit->mapToGlobal(QPoint(edit->width() / 2, 4)), QStringLiteral("MP3 output path"),
                    ResourceIcon(kResBalloonPath));
  });
  return QApplication::exec();
}
