// SPDX-License-Identifier: GPL-3.0-or-later
#include "launcher/launcher_dialog.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSvgRenderer>
#include <QTextEdit>
#include <QVBoxLayout>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/system.h"

namespace tavik {

namespace {

// The picture across the top of the dialog: the program's disc emblem on a
// dark band.
class Banner : public QWidget {
 public:
  // The fixed 52-pixel height gives the emblem 40 pixels (side = height - 12) with 6 pixels above
  // and below.
  explicit Banner(QWidget* parent) : QWidget(parent) { setFixedHeight(52); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, width(), height());
    g.setColorAt(0, QColor(0x2b, 0x31, 0x3c));
    g.setColorAt(1, QColor(0x0f, 0x5f, 0x59));
    p.fillRect(rect(), g);
    // The renderer loads the resource on every paint. If the resource is invalid, the emblem is
    // left out but the gradient and the name are still drawn.
    QSvgRenderer icon(QStringLiteral(":/icons/tavik.svg"));
    const int side = height() - 12;
    if (icon.isValid()) icon.render(&p, QRectF(10, 6, side, side));
    QFont f = font();
    f.setPixelSize(20);
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(0xe8, 0xee, 0xf4));
    // The text begins at side + 22, which is 12 pixels right of the emblem's edge at 10 + side,
    // and its width leaves an 8-pixel right margin.
    p.drawText(QRect(side + 22, 0, width() - side - 30, height()), Qt::AlignVCenter | Qt::AlignLeft,
               QStringLiteral("Tavik"));
  }
};

}  // namespace

QString LauncherHelpText(StartChoice choice) {
  switch (choice) {
    case StartChoice::Normal:
      return QStringLiteral(
          "Start Aurilex with full features.\n\nThis is the default mode.\n\n"
          "With Quorpool 6.01c supported, you can extract and encode audio data faster.\n\n"
          "[Command Line] : Tavik\n\n");
    case StartChoice::SafeMode:
      return QStringLiteral(
          "Start Aurilex under safe mode.\n\n 1. Disable OpenGL adapter.\n"
          " 2. Load Quorpool 5.01 mv instead of 6.01c.\n\n"
          "This is always the best solution when Aurilex fails on your system.\n\n"
          "[Command Line] : Tavik  -safemode\n\n");
    case StartChoice::Ring501:
      return QStringLiteral(
          "Disable Quorpool 6.01c and load 5.01 Master Version instead.\n\n"
          "In most cases, 6.01c works faster than 5.01. With access mutex, 5.01 works safer.\n\n"
          "Default is 6.01c for fast process.\n\n"
          "[Command Line] : Tavik  -fp501\n\n");
  }
  // Reached only for a value outside the three enumerators, such as a cast integer; the help box
  // then shows nothing.
  return {};
}

QString SystemRequirementText() {
  return QStringLiteral(
      "Aurilex  system requirement\n\n"
      "  -> Linux with an X11 or Wayland desktop\n"
      "  -> a CD or DVD drive (/dev/sr*), or disc images and DVD folders\n\n"
      "  -> Qt 6 (libqt6widgets6, libqt6svg6, libqt6multimedia6)\n"
      "  -> libcdio and cd-paranoia (CD audio), libdvdread and liba52 (DVD audio)\n"
      "  -> libmp3lame0 (MP3), libvorbis (Ogg Vorbis), libsoxr (rate conversion)\n"
      "  -> libvlc with vlc-plugin-base (DVD preview)\n"
      "  -> xdg-utils (opening folders and web pages)\n\n\n");
}

std::vector<std::string> TavikArguments(StartChoice choice) {
  switch (choice) {
    case StartChoice::Normal: return {};
    case StartChoice::SafeMode: return {"-safemode"};
    case StartChoice::Ring501: return {"-fp501"};
  }
  // Such a value starts Tavik with no arguments, just as Normal does.
  return {};
}

std::string StartTavikFrom(const QString& folder, StartChoice choice) {
  const std::string program = (folder + QStringLiteral("/Tavik")).toStdString();
  // The reason is found before the start, so the user learns why.
  if (access(program.c_str(), X_OK) != 0) return program + ": " + std::strerror(errno);
  // The access() check sets errno for a missing file or a missing execute bit. StartDetached
  // reports only a bool, hence the fixed wording.
  if (!StartDetached(program, TavikArguments(choice))) return program + ": cannot be started";
  return {};
}

LauncherDialog::LauncherDialog(TavikStarter starter, QWidget* parent)
    : QDialog(parent), starter_(std::move(starter)) {
  setWindowTitle(QString::fromLatin1(kLauncherCaption));
  setWindowIcon(QIcon(QStringLiteral(":/icons/tavik.svg")));
  QFont f(QStringLiteral("Arial"));
  f.setPointSize(8);
  setFont(f);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new Banner(this));

  auto* group = new QGroupBox(QStringLiteral("Start options"), this);
  group->setObjectName(QStringLiteral("startOptions"));
  auto* groupLayout = new QVBoxLayout(group);
  // The arrays are indexed like StartChoice, so radio i stands for static_cast<StartChoice>(i). A
  // new mode needs these arrays, radios_ and the loop bound to grow together.
  const char* texts[3] = {"  Normal", "  Safe  mode", "  Use  Quorpool  5.01  MV"};
  const char* names[3] = {"normal", "safeMode", "ring501"};
  for (int i = 0; i < 3; ++i) {
    radios_[i] = new QRadioButton(QString::fromLatin1(texts[i]), group);
    radios_[i]->setObjectName(QString::fromLatin1(names[i]));
    groupLayout->addWidget(radios_[i]);
    const auto mode = static_cast<StartChoice>(i);
    // clicked fires on clicks but not on setChecked, so checking Normal below does not call
    // Choose. choice_ already defaults to Normal.
    connect(radios_[i], &QRadioButton::clicked, this, [this, mode] { Choose(mode); });
  }
  radios_[0]->setChecked(true);

  help_ = new QTextEdit(group);
  help_->setObjectName(QStringLiteral("helpText"));
  help_->setReadOnly(true);
  help_->setAcceptRichText(false);
  help_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  groupLayout->addWidget(help_, 1);
  layout->addWidget(group, 1);

  auto* buttons = new QHBoxLayout;
  auto* require = new QPushButton(QStringLiteral("System require"), this);
  require->setObjectName(QStringLiteral("systemRequire"));
  auto* exitButton = new QPushButton(QStringLiteral("Exit"), this);
  exitButton->setObjectName(QStringLiteral("exit"));
  auto* start = new QPushButton(QStringLiteral("Start"), this);
  start->setObjectName(QStringLiteral("start"));
  start->setDefault(true);
  // With auto-default off, a focused button does not take over Enter, so Enter presses Start, the
  // default button.
  for (QPushButton* b : {require, exitButton, start}) b->setAutoDefault(false);
  start->setDefault(true);
  buttons->addWidget(require);
  buttons->addStretch(1);
  buttons->addWidget(exitButton);
  buttons->addWidget(start);
  layout->addLayout(buttons);

  // Both timers are single-shot with the same 64 ms delay. Starting one that is already running
  // restarts it, and both write the same help box, so whichever fires last decides the text shown.
  helpTimer_.setSingleShot(true);
  helpTimer_.setInterval(kTimerMs);
  requirementTimer_.setSingleShot(true);
  requirementTimer_.setInterval(kTimerMs);
  connect(&helpTimer_, &QTimer::timeout, this, [this] { help_->setPlainText(LauncherHelpText(choice_)); });
  connect(&requirementTimer_, &QTimer::timeout, this,
          [this] { help_->setPlainText(SystemRequirementText()); });
  connect(require, &QPushButton::clicked, this, [this] { requirementTimer_.start(); });
  connect(exitButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(start, &QPushButton::clicked, this, &LauncherDialog::Start);

  // 260 x 225 dialog units of an 8-point face.
  resize(400, 370);
  // This fills the help box with the Normal text 64 ms after the event loop starts running.
  helpTimer_.start();
}

void LauncherDialog::Choose(StartChoice choice) {
  // choice_ changes at once, so Start uses the new mode even before its help text appears.
  choice_ = choice;
  helpTimer_.start();
}

void LauncherDialog::Start() {
  // A dialog built without a starter still closes as accepted, with started() false and this fixed
  // reason.
  startError_ = starter_ ? starter_(choice_) : std::string("nothing to start");
  started_ = startError_.empty();
  // accept() runs whether or not the start worked, so exec() returns Accepted either way and
  // RunLauncher tells the cases apart through started().
  accept();
}

int RunLauncher(const std::function<void(LauncherDialog&)>& drive) {
  const QString folder = QCoreApplication::applicationDirPath();
  // The lambda captures folder by reference, which holds because the dialog and its starter live
  // only within this function.
  LauncherDialog dialog([&folder](StartChoice choice) { return StartTavikFrom(folder, choice); });
  if (drive) drive(dialog);
  // Exit, closing the window or Escape all reject the dialog, which counts as nothing asked for
  // and returns 0.
  if (dialog.exec() != QDialog::Accepted) return 0;
  if (!dialog.started()) {
    std::fprintf(stderr, "launcher: Tavik was not started: %s\n", dialog.startError().c_str());
    return 1;
  }
  return 0;
}

}  // namespace tavik
