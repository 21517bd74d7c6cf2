// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dvd_info_dialog.h"

#include <QLocale>
#include <QTextEdit>
#include <QVBoxLayout>

#include "ui/qt_dispatcher.h"
#include "ui/window_skins.h"
#include "core/state.h"
#include "dvd/dvd_info_report.h"

namespace tavik {

namespace {
// Delay of the single-shot fill timer; the report text is built once the event loop runs, after
// the constructor has returned.
constexpr int kFillDelayMs = 128;
}

DvdInfoDialog::DvdInfoDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("DVD Info"));
  setAttribute(Qt::WA_DeleteOnClose);
  SetDispatcher(GuiDispatcher());
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  box_ = new QTextEdit(this);
  box_->setObjectName(QStringLiteral("dvd_info_box"));
  box_->setReadOnly(true);
  box_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  QPalette pal = box_->palette();
  pal.setColor(QPalette::Base, QColor(16, 16, 48));
  pal.setColor(QPalette::Text, QColor(192, 192, 192));
  box_->setPalette(pal);
  QFont font(QStringLiteral("Arial"));
  font.setPointSize(8);
  box_->setFont(font);
  layout->addWidget(box_);
  resize(315, 416);
  if (g_commonSkin) g_commonSkin->AttachWindow(this);
  // Registers this dialog as the open info window, which ToggleDvdInfoDialog reads to close it.
  g_infoOpen = true;
  g_infoWnd = this;
  fill_.setSingleShot(true);
  fill_.setInterval(kFillDelayMs);
  connect(&fill_, &QTimer::timeout, this, [this] {
    box_->setPlainText(QString::fromStdString(DvdInfoDialogText(g_dvdInfo, g_dvdErrorCode)));
  });
  fill_.start();
}

DvdInfoDialog::~DvdInfoDialog() {
  // Closing with WA_DeleteOnClose defers deletion, so a newer dialog may already be registered;
  // the check leaves its entry intact.
  if (g_infoWnd.load() == this) {
    g_infoWnd = nullptr;
    g_infoOpen = false;
  }
}

MsgResult DvdInfoDialog::HandleMessage(uint32_t, WParam, LParam) { return 0; }

void DvdInfoDialog::done(int r) {
  // Only the open flag is cleared here; g_infoWnd keeps pointing at this dialog until the
  // destructor runs.
  g_infoOpen = false;
  QDialog::done(r);
}

void ToggleDvdInfoDialog(QWidget* parent) {
  if (g_infoOpen) {
    // The flag is cleared even when the registered window is not a DvdInfoDialog, so the next
    // toggle opens a new dialog.
    if (auto* open = dynamic_cast<DvdInfoDialog*>(g_infoWnd.load())) open->close();
    g_infoOpen = false;
    return;
  }
  auto* dialog = new DvdInfoDialog(parent);
  dialog->setWindowFlag(Qt::Window);
  dialog->show();
}

std::string LanguageNameOf(const std::string& code) {
  const QLocale::Language lang = QLocale::codeToLanguage(QString::fromStdString(code), QLocale::ISO639Part1);
  // Unknown codes give AnyLanguage, and the C locale has no name worth showing; both yield an
  // empty string.
  if (lang == QLocale::AnyLanguage || lang == QLocale::C) return {};
  return QLocale::languageToString(lang).toStdString();
}

unsigned ChosenAudioStream() {
  // The options page's choice: "Auto" is the first stream; sub-stream
  // 0x7F + k is stream (k - 1) of its kind (AC-3 0x80.., DTS 0x88..).
  const unsigned k = g_settings.dvdStreamIndex;
  // With index 0 the result is 0, with 3 it is 2, and with 10 it is (10 - 1) % 8 = 1.
  return k == 0 ? 0 : (k - 1) % 8;
}

void CollectDvdInfoForTitle(unsigned title) { CollectDvdInfo(title, ChosenAudioStream(), 0, &LanguageNameOf); }

}  // namespace tavik
