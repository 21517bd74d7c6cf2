// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/options/flac_opus_pages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

#include "core/state.h"

namespace tavik {

namespace {

// A word-wrapping label for the explaining paragraph at the top of a page.
QLabel* Text(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  return label;
}

// Only 0, 5 and 8 get words added, while 3 shows as "3". A value below 0 or above 8 reads as the
// end it passes.
QString LevelWords(int level) {
  if (level <= 0) return QStringLiteral("0 (fastest)");
  if (level >= 8) return QStringLiteral("8 (smallest file)");
  if (level == 5) return QStringLiteral("5 (the usual choice)");
  return QString::number(level);
}

}  // namespace

// Slot 5 is where the options dialog's commit finds this page.
FlacPage::FlacPage(QWidget* parent) : SettingsPage(kFlacPageSlot, parent) {
  level_ = MakeSlider(2402, 0, 8, true);
  levelText_ = new QLabel(this);
  levelText_->setObjectName(QStringLiteral("label2402"));
  // The label follows the slider while it is dragged.
  connect(level_, &QSlider::valueChanged, this, [this](int v) { levelText_->setText(LevelWords(v)); });
  auto* group = new QGroupBox(QStringLiteral("FLAC Configuration"), this);
  auto* grid = new QGridLayout(group);
  grid->addWidget(new QLabel(QStringLiteral("Compression level"), group), 0, 0);
  grid->addWidget(level_, 0, 1);
  grid->addWidget(levelText_, 1, 1);
  verify_ = MakeCheck(2407, QStringLiteral("Check every frame while encoding"));
  grid->addWidget(verify_, 2, 0, 1, 2);
  grid->setColumnStretch(1, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Text(QStringLiteral("FLAC keeps every sample of the source: the file decodes to exactly "
                                        "what was read. A higher level makes a smaller file and takes longer; "
                                        "every level sounds the same. The check decodes each frame again and "
                                        "compares it with what was read; without it the file is the same, "
                                        "made in less time."),
                         this));
  layout->addWidget(group);
  layout->addStretch();
  // Runs last, once every control exists. It publishes the page in its slot and starts the delayed
  // fill.
  Register();
}

void FlacPage::LoadControls() {
  // A stored level above 8 shows as 8; lower levels show as stored.
  level_->setValue(std::min<int>(g_settings.flacCompressionLevel, 8));
  // The label is set here as well because setValue emits valueChanged only when the value changes.
  // A stored 0 on a slider already at 0 would otherwise leave the label empty.
  levelText_->setText(LevelWords(level_->value()));
  verify_->setChecked(g_settings.flacVerify);
}

void FlacPage::Commit() {
  g_settings.flacCompressionLevel = static_cast<uint8_t>(level_->value());
  g_settings.flacVerify = verify_->isChecked();
}

OpusPage::OpusPage(QWidget* parent) : SettingsPage(kOpusPageSlot, parent) {
  bitrate_ = new QSpinBox(this);
  bitrate_->setObjectName(QStringLiteral("spin2403"));
  // The spin box holds the bit rate within kOpusMinBitrate..kOpusMaxBitrate whatever is typed into
  // it.
  bitrate_->setRange(kOpusMinBitrate, kOpusMaxBitrate);
  bitrate_->setSuffix(QStringLiteral(" kbit/s"));
  mode_ = MakeCombo(2404, {QStringLiteral("Variable (VBR)"), QStringLiteral("Constrained variable (CVBR)"),
                           QStringLiteral("Constant (CBR)")});
  auto* group = new QGroupBox(QStringLiteral("Opus Configuration"), this);
  auto* grid = new QGridLayout(group);
  grid->addWidget(new QLabel(QStringLiteral("Bit rate (6 ~ 510)"), group), 0, 0);
  grid->addWidget(bitrate_, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("Bit rate mode"), group), 1, 0);
  grid->addWidget(mode_, 1, 1);
  grid->setColumnStretch(1, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Text(QStringLiteral("Opus files are 48,000 Hz stereo; CD tracks are converted. "
                                        "Around 128 kbit/s is transparent for most music."),
                         this));
  layout->addWidget(group);
  layout->addStretch();
  Register();
}

void OpusPage::LoadControls() {
  // A stored rate outside the range shows at its nearer end; a stored 0 shows as kOpusMinBitrate.
  bitrate_->setValue(std::clamp<int>(g_settings.opusBitrate, kOpusMinBitrate, kOpusMaxBitrate));
  // Rows follow the stored values 0, 1 and 2 for VBR, CVBR and CBR. Any larger stored value shows
  // row kOpusVbr.
  mode_->setCurrentIndex(g_settings.opusRateMode < 3 ? g_settings.opusRateMode : kOpusVbr);
}

void OpusPage::Commit() {
  g_settings.opusBitrate = static_cast<uint16_t>(bitrate_->value());
  // If the mode combo has no row chosen, the stored mode stays as it was.
  StoreIndex(mode_, g_settings.opusRateMode);
}

}  // namespace tavik
