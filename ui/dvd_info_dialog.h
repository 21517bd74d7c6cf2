// SPDX-License-Identifier: GPL-3.0-or-later
// "DVD Info": the DVD information report (text, audio, video and
// sub-picture sections) and the player's status paragraph, in a read-only
// box. Opened and closed from the floating player's "m_dvdplay_info".
#pragma once

#include <QDialog>
#include <QTimer>
#include <string>

#include "core/messages.h"

class QTextEdit;

namespace tavik {

class DvdInfoDialog : public QDialog, public Window {
  Q_OBJECT
 public:
  explicit DvdInfoDialog(QWidget* parent = nullptr);
  ~DvdInfoDialog() override;
  MsgResult HandleMessage(uint32_t msg, WParam wParam, LParam lParam) override;
  QTextEdit* box() const { return box_; }

 protected:
  void done(int r) override;

 private:
  QTextEdit* box_ = nullptr;
  QTimer fill_;
};

// Opens the dialog as a modeless window over `parent`, or closes it when it
// is open (g_infoOpen).
void ToggleDvdInfoDialog(QWidget* parent);

// The language name of a two-letter code in the system's words ("en" ->
// "English"); empty when unknown.
std::string LanguageNameOf(const std::string& code);

// Reads the report of the disc at g_drivePath for the player's title into
// the report sections (g_dvdInfo).
void CollectDvdInfoForTitle(unsigned title);
// The audio stream (0-based) the options page chose; the first for "Auto".
unsigned ChosenAudioStream();

}  // namespace tavik
