// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/options_dialog.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMoveEvent>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include "ui/settings_store.h"
#include "ui/window_skins.h"
#include "core/log.h"
#include "core/messages.h"
#include "core/state.h"
#include "ui/controls/page_tab_control.h"
#include "ui/options/options_window.h"
#include "ui/options/flac_opus_pages.h"
#include "ui/options/pages.h"

namespace tavik {

// The dialog is built with no parent, so it is a top-level window. The main window is hidden at
// the end of construction. It is shown again by ShowMainWindow, either from reject or from the
// close timer after OK.
OptionsDialog::OptionsDialog(QWidget* mainWindow) : QDialog(nullptr), main_(mainWindow) {
  setWindowTitle(QStringLiteral("Options"));
  setObjectName(QStringLiteral("options_dialog"));
  tabs_ = new PageTabControl(this);
  tabs_->setObjectName(QStringLiteral("tabs1019"));

  // The pages are made anew at every opening, each filled by its own timer
  // whether or not its tab is ever shown.
  QWidget* made[kOptionsPageCount] = {new DvdPage(this),  new CdPage(this),   new Mp3Page(this),
                                      new OggPage(this),  new WavPage(this),  new FlacPage(this),
                                      new OpusPage(this), new AboutPage(this)};
  const char* labels[kOptionsPageCount] = {"DVD", "Audio CD", "MP3", "OGG", "WAV", "FLAC", "OPUS", "!!"};
  QSize pageSize(0, 0);
  // The page area is as large as the largest page in each dimension. For example, hints of 400x250
  // and 380x310 give 400x310.
  for (QWidget* page : made) pageSize = pageSize.expandedTo(page->sizeHint());
  for (int i = 0; i < kOptionsPageCount; ++i) {
    // pages_ keeps each page under the same index the tab control gets, so page(i) and tab i refer
    // to the same widget.
    pages_[static_cast<size_t>(i)] = made[i];
    tabs_->AddPage(QString::fromLatin1(labels[i]), i, made[i]);
  }
  const int barHeight = tabs_->tabBar()->sizeHint().height();
  // The page area is at least 420x290, plus the tab bar's height, plus 8 pixels each way. For
  // example, a 400x310 page area with a 24-pixel bar gives a minimum of 428x342.
  tabs_->setMinimumSize(std::max(pageSize.width(), 420) + 8, std::max(pageSize.height(), 290) + barHeight + 8);

  ok_ = new QPushButton(QStringLiteral("OK"), this);
  ok_->setObjectName(QStringLiteral("ok"));
  ok_->setDefault(true);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancel_->setObjectName(QStringLiteral("cancel"));
  cancel_->setAutoDefault(false);
  notice_ = new QLabel(this);
  notice_->setObjectName(QStringLiteral("options_notice"));
  notice_->setStyleSheet(QStringLiteral("color: #e0604a;"));
  connect(ok_, &QPushButton::clicked, this, &OptionsDialog::accept);
  connect(cancel_, &QPushButton::clicked, this, &OptionsDialog::reject);
  // made[3] is the OggPage by the array's order, and qobject_cast checks that. Any non-empty
  // problem shows the same fixed notice, and an empty one clears it; the problem text itself is
  // never shown.
  if (auto* ogg = qobject_cast<OggPage*>(made[3])) {
    connect(ogg, &OggPage::problemChanged, this, [this](const QString& problem) {
      notice_->setText(problem.isEmpty() ? QString() : QStringLiteral("OGG: not possible for CD tracks (see OGG)"));
    });
  }

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 10, 10, 10);
  layout->addWidget(tabs_, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(notice_, 1);
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  layout->addLayout(buttons);

  // After OK commits, closing waits kCloseDelayMs. The timeout calls QDialog::accept directly,
  // because the overriding accept returns at once while committing_ is true.
  closeTimer_.setSingleShot(true);
  closeTimer_.setInterval(kCloseDelayMs);
  connect(&closeTimer_, &QTimer::timeout, this, [this] {
    ShowMainWindow();
    QDialog::accept();
  });

  AddPageKeys();

  if (g_commonSkin) g_commonSkin->AttachWindow(this);
  if (main_) main_->hide();
}

// Ctrl+Tab and Ctrl+PageDown step forward, and Ctrl+Shift+Tab and Ctrl+PageUp step back. With
// WindowShortcut they fire from any focused child of the dialog.
void OptionsDialog::AddPageKeys() {
  const std::pair<QKeySequence, int> keys[] = {
      {QKeySequence(Qt::CTRL | Qt::Key_Tab), 1},
      {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), -1},
      {QKeySequence(Qt::CTRL | Qt::Key_PageDown), 1},
      {QKeySequence(Qt::CTRL | Qt::Key_PageUp), -1},
  };
  for (const auto& [key, step] : keys) {
    auto* shortcut = new QShortcut(key, this);
    shortcut->setContext(Qt::WindowShortcut);
    // step = step copies the step into the lambda, since the keys array is gone once this function
    // returns.
    connect(shortcut, &QShortcut::activated, this, [this, step = step] { StepPage(step); });
  }
}

// The index wraps both ways. For example, with 8 tabs, current 0 and step -1, the next index is (0
// - 1 + 8) % 8 = 7. A negative current index counts as 0, and nothing moves once OK has been
// pressed.
void OptionsDialog::StepPage(int step) {
  const int count = tabs_->Count();
  if (count == 0 || committing_) return;
  const int current = std::max(tabs_->CurrentIndex(), 0);
  tabs_->SetCurrentIndex((current + step + count) % count);
}

void OptionsDialog::keyPressEvent(QKeyEvent* e) {
  // The keypad modifier is masked off, so keypad Enter counts the same as Return.
  const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
  if (mods == Qt::NoModifier) {
    switch (e->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
        // After OK both buttons are disabled, so Enter then does nothing. Escape reaches reject,
        // which returns while committing_ is set.
        if (ok_->isEnabled()) ok_->click();
        e->accept();
        return;
      case Qt::Key_Escape:
        reject();
        e->accept();
        return;
      default:
        break;
    }
  }
  QDialog::keyPressEvent(e);
}

OptionsDialog::~OptionsDialog() {
  // A timeout left pending would call ShowMainWindow and accept on an object being torn down.
  closeTimer_.stop();
  // The tab control owns the pages and destroys them here, before the
  // dialog's own members go.
  tabs_->RemoveAllPages();
}

QWidget* OptionsDialog::page(int index) const {
  // Any index outside pages_ gives nullptr instead of indexing past the array.
  if (index < 0 || index >= static_cast<int>(pages_.size())) return nullptr;
  return pages_[static_cast<size_t>(index)].data();
}

void OptionsDialog::ShowMainWindow() {
  if (main_) main_->showNormal();
}

// Only the first call commits. Both buttons are disabled, every page window is sent MSG_COMMIT,
// and the settings are saved. The dialog then closes from closeTimer_ rather than at once.
void OptionsDialog::accept() {
  if (committing_) return;
  committing_ = true;
  ok_->setEnabled(false);
  cancel_->setEnabled(false);
  // Both ways out of the dialog, OK and Cancel, clear g_guideOnSettings.
  g_guideOnSettings = false;
  // Every open settings page writes its controls, in slot order: DVD, CD,
  // MP3, OGG, WAV. A page that was never filled writes nothing.
  for (WindowHandle page : g_pageWindows) {
    if (page != nullptr) SendMsg(page, MSG_COMMIT);
  }
  // Saved at once: the program ends without running any shutdown code.
  SaveUserSettings();
  closeTimer_.start();
}

void OptionsDialog::reject() {
  if (committing_) return;  // OK was pressed: the dialog ends as OK
  g_guideOnSettings = false;
  ShowMainWindow();
  QDialog::reject();
}

void OptionsDialog::PlaceGuide() {
  // A move can arrive before the dialog is shown, and the guide should not be placed then.
  if (!isVisible()) return;
  // The guide goes right of the dialog's outer frame, level with its top.
  const QRect frame = frameGeometry();
  // The x sent is the frame's right edge. For example, a frame at x=100 with width 500 sends (600,
  // y). PlaceholderGuideWindow's MSG_PLACE handler adds 2 and shows the guide at 602.
  SendMsg(g_guideWnd.load(), MSG_PLACE, static_cast<WParam>(frame.x() + frame.width()), static_cast<LParam>(frame.y()));
}

void OptionsDialog::moveEvent(QMoveEvent* e) {
  QDialog::moveEvent(e);
  PlaceGuide();
}

void OptionsDialog::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  PlaceGuide();
}

bool RunOptionsDialog(QWidget* mainWindow) {
  // While a job runs the dialog is never built, so the main window is not hidden and false is
  // returned.
  if (g_jobRunning.load() != 0) {
    LogLine("options: not while a job runs");
    return false;
  }
  // The dialog lives on the stack: once exec returns, the destructor stops the timer and removes
  // the pages.
  OptionsDialog dialog(mainWindow);
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace tavik
