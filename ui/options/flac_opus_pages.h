// SPDX-License-Identifier: GPL-3.0-or-later
// The FLAC and Opus pages of the options dialog (slots 5 and 6): FLAC's
// compression level and its check while encoding, Opus's bit rate and its mode. Filled and committed as
// every settings page is.
#pragma once

#include "ui/options/pages.h"

class QSpinBox;

namespace tavik {

inline constexpr int kFlacPageSlot = 5;
inline constexpr int kOpusPageSlot = 6;

class FlacPage : public SettingsPage {
  Q_OBJECT
 public:
  explicit FlacPage(QWidget* parent = nullptr);

 protected:
  void LoadControls() override;
  void Commit() override;

 private:
  QSlider* level_;     // "slider2402", 0..8
  QLabel* levelText_;  // the level chosen, in words
  QCheckBox* verify_;  // "check2407": every frame decoded again and compared
};

class OpusPage : public SettingsPage {
  Q_OBJECT
 public:
  explicit OpusPage(QWidget* parent = nullptr);

 protected:
  void LoadControls() override;
  void Commit() override;

 private:
  QSpinBox* bitrate_;  // "spin2403", 6..510 kbit/s
  QComboBox* mode_;    // "combo2404": VBR, CVBR, CBR
};

}  // namespace tavik
