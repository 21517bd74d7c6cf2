// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/options/pages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QStandardItemModel>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/open_url.h"
#include "core/encoder_tables.h"
#include "core/log.h"
#include "core/state.h"
#include "dvd/audio_streams.h"
#include "dvd/disc_files.h"
#include "dvd/disc_titles.h"
#include "encode/encoders.h"
#include "encode/ogg_limits.h"
#include "pipeline/item_names.h"
#include "platform/system.h"
#include "settings/settings_file.h"

namespace tavik {

// One handle per settings page slot. Register sets it, and the page's destructor clears it. OK's
// commit reaches the pages through these slots.
std::array<WindowHandle, kSettingsPageCount> g_pageWindows{};

namespace {

// The sample-rate rows shared by the MP3, OGG and WAV pages. A stored rate index is a row here: 0
// is 32000 Hz, 1 is 44100 Hz and 2 is 48000 Hz.
const QStringList kRateItems = {QStringLiteral("32000Hz"), QStringLiteral("44100Hz"), QStringLiteral("48000Hz")};

// The text is shown exactly as written and is never read as rich text.
QLabel* Label(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  return label;
}

// A setting kept as a slider position: the value, clamped into the slider.
void SetSlider(QSlider* slider, int value) { slider->setValue(std::clamp(value, slider->minimum(), slider->maximum())); }

}  // namespace

// ---------------------------------------------------------------- base

SettingsPage::SettingsPage(int slot, QWidget* parent) : TabPage(parent), slot_(slot) {
  // Single-shot, so LoadControls runs once, kFillDelayMs after Register starts the timer, and not
  // inside the constructor.
  fillTimer_.setSingleShot(true);
  fillTimer_.setInterval(kFillDelayMs);
  // `filled_` turns true only after the controls hold the stored settings; HandleMessage checks it
  // before committing.
  connect(&fillTimer_, &QTimer::timeout, this, [this] {
    LoadControls();
    filled_ = true;
  });
}

// The slot is cleared only while it still names this page, so a page registered later in the same
// slot keeps its entry.
SettingsPage::~SettingsPage() {
  // The slot must not outlive the page: a later OK would reach a freed page.
  if (g_pageWindows[static_cast<size_t>(slot_)] == this) g_pageWindows[static_cast<size_t>(slot_)] = nullptr;
}

// Each page's constructor calls this last, after every control its LoadControls touches has been
// made.
void SettingsPage::Register() {
  g_pageWindows[static_cast<size_t>(slot_)] = this;
  fillTimer_.start();
}

// Only MSG_COMMIT is answered; any other message gets 0. A page whose fill timer has not yet fired
// still answers 1 but writes nothing. That way its construction defaults, such as sliders at their
// minimum, never overwrite g_settings.
MsgResult SettingsPage::HandleMessage(uint32_t msg, WParam, LParam) {
  if (msg != MSG_COMMIT) return 0;
  if (filled_) Commit();
  return 1;
}

// Controls are named by kind and id: id 1112 gives "combo1112", and MakeSlider and MakeCheck use
// "slider" and "check" the same way.
QComboBox* SettingsPage::MakeCombo(int id, const QStringList& items) {
  auto* combo = new QComboBox(this);
  combo->setObjectName(QStringLiteral("combo%1").arg(id));
  combo->setEditable(false);
  combo->addItems(items);
  combo->setCurrentIndex(-1);  // empty until the page is filled
  // max(10, n) is never below the row count n, so every row of any list shows without scrolling.
  combo->setMaxVisibleItems(std::max(10, static_cast<int>(items.size())));
  return combo;
}

QSlider* SettingsPage::MakeSlider(int id, int min, int max, bool ticks) {
  auto* slider = new QSlider(Qt::Horizontal, this);
  slider->setObjectName(QStringLiteral("slider%1").arg(id));
  slider->setRange(min, max);
  slider->setValue(min);
  slider->setTickPosition(ticks ? QSlider::TicksBelow : QSlider::NoTicks);
  slider->setTickInterval(1);
  slider->setPageStep(std::max(1, (max - min) / 10));
  return slider;
}

QCheckBox* SettingsPage::MakeCheck(int id, const QString& text) {
  auto* check = new QCheckBox(text, this);
  check->setObjectName(QStringLiteral("check%1").arg(id));
  return check;
}

// A combo with no current row (-1, as MakeCombo leaves it) leaves the stored index unchanged.
// Otherwise the row number is stored, so row 2 stores 2.
void SettingsPage::StoreIndex(const QComboBox* combo, uint8_t& index) {
  if (combo->currentIndex() >= 0) index = static_cast<uint8_t>(combo->currentIndex());
}

// ---------------------------------------------------------------- DVD

QStringList DvdPage::StreamItems() {
  // The chosen drive's disc, when it is a DVD: its titles' audio streams
  // name the ids the disc carries.
  std::vector<DvdAudioStream> disc;
  // With no drive chosen, or when the drive's files cannot be opened, the list is built from no
  // streams at all.
  if (!g_drivePath.empty()) {
    if (auto files = OpenDiscFiles(g_drivePath)) {
      // The audio streams of every title are appended in title order, with repeats kept, before
      // DvdStreamChoiceItems turns them into rows.
      for (const DvdTitleInfo& t : ListDvdTitles(*files)) disc.insert(disc.end(), t.audio.begin(), t.audio.end());
    }
  }
  QStringList items;
  for (const std::string& item : DvdStreamChoiceItems(disc)) items << QString::fromStdString(item);
  return items;
}

DvdPage::DvdPage(QWidget* parent) : SettingsPage(0, parent) {
  preview_ = new QLineEdit(this);
  preview_->setObjectName(QStringLiteral("edit1110"));
  preview_->setAlignment(Qt::AlignCenter);
  // Digits only, and an empty field is allowed; Commit decides whether the number is kept.
  preview_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), preview_));
  preview_->setFixedWidth(64);
  // The rows come from the disc found when this page is constructed.
  stream_ = MakeCombo(1112, StreamItems());
  normal_ = MakeSlider(1114, 1, 100, false);
  inverse_ = MakeSlider(1115, 1, 500, false);
  // The center, rear and LFE sliders share the range 1..900. Normal runs 1..100 and
  // Inverse-Squared runs 1..500.
  center_ = MakeSlider(1116, 1, 900, false);
  rear_ = MakeSlider(1117, 1, 900, false);
  lfe_ = MakeSlider(1118, 1, 900, false);
  centerOn_ = MakeCheck(1119, QString());
  rearOn_ = MakeCheck(1120, QString());
  lfeOn_ = MakeCheck(1121, QString());

  auto* top = new QGridLayout;
  top->addWidget(Label(QStringLiteral("Preview time (1 ~ 120 seconds)"), this), 0, 0);
  top->addWidget(preview_, 0, 1, Qt::AlignLeft);
  top->addWidget(Label(QStringLiteral("Specify decode stream"), this), 1, 0);
  top->addWidget(stream_, 1, 1);
  top->setColumnStretch(0, 1);

  auto* group = new QGroupBox(QStringLiteral("Audio Volume Gain"), this);
  auto* grid = new QGridLayout(group);
  // Column 0 holds an on/off box only for the three channels that can be switched off; the Normal
  // and Inverse-Squared rows pass nullptr.
  auto row = [&](int r, QCheckBox* check, const QString& text, QSlider* slider) {
    if (check != nullptr) grid->addWidget(check, r, 0);
    grid->addWidget(Label(text, group), r, 1);
    grid->addWidget(slider, r, 2);
  };
  row(0, nullptr, QStringLiteral("Normal"), normal_);
  row(1, nullptr, QStringLiteral("Inverse-Squared"), inverse_);
  row(2, centerOn_, QStringLiteral("Center"), center_);
  row(3, rearOn_, QStringLiteral("Rear"), rear_);
  row(4, lfeOn_, QStringLiteral("LFE"), lfe_);
  grid->setColumnStretch(2, 1);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(group);
  // The output group is added before the stretch, so it sits directly under the gain group.
  AddOutputControls(layout);
  layout->addStretch();
  Register();
}

// The clips' output: the rate (44,100 Hz for audio CDs) and whether a WAV
// file keeps every channel of the stream.
void DvdPage::AddOutputControls(QVBoxLayout* layout) {
  // Row 0 is 48000 Hz and row 1 is 44100 Hz; the stored index is the row.
  outputRate_ = MakeCombo(1122, {QStringLiteral("48000 Hz"), QStringLiteral("44100 Hz (audio CD)")});
  keepAll_ = MakeCheck(1123, QStringLiteral("Keep all channels (WAV: 5.1 as six channels, no downmix)"));
  auto* group = new QGroupBox(QStringLiteral("Clip Output"), this);
  auto* grid = new QGridLayout(group);
  grid->addWidget(Label(QStringLiteral("Sample rate"), group), 0, 0);
  grid->addWidget(outputRate_, 0, 1);
  grid->addWidget(keepAll_, 1, 0, 1, 2);
  grid->setColumnStretch(1, 1);
  layout->addWidget(group);
}

void DvdPage::LoadControls() {
  const Settings& s = g_settings;
  preview_->setText(QString::number(s.previewSeconds));
  // The rows depend on the disc, so a stored index past the last row shows row 0.
  stream_->setCurrentIndex(s.dvdStreamIndex < stream_->count() ? s.dvdStreamIndex : 0);
  centerOn_->setChecked(s.centerEnabled);
  rearOn_->setChecked(s.rearEnabled);
  lfeOn_->setChecked(s.lfeEnabled);
  SetSlider(normal_, s.normalGain);
  SetSlider(inverse_, s.inverseSquaredGain);
  // A channel switched off (level 1000) shows the slider at its end, 900.
  SetSlider(center_, s.centerLevel);
  SetSlider(rear_, s.rearLevel);
  SetSlider(lfe_, s.lfeLevel);
  // Only a stored 1 selects 44100 Hz; any other value shows 48000 Hz.
  outputRate_->setCurrentIndex(s.dvdOutputRateIndex == 1 ? 1 : 0);
  keepAll_->setChecked(s.dvdKeepAllChannels);
}

void DvdPage::Commit() {
  Settings& s = g_settings;
  // Digits only; 1..120 is stored, anything else (0, too large, empty)
  // leaves the stored time as it was.
  bool ok = false;
  const qulonglong seconds = preview_->text().toULongLong(&ok);
  // Typing "300" parses but is out of range, and an empty field fails to parse; both leave
  // previewSeconds unchanged.
  if (ok && seconds >= 1 && seconds <= 120) s.previewSeconds = static_cast<uint8_t>(seconds);
  StoreIndex(stream_, s.dvdStreamIndex);
  s.normalGain = static_cast<uint16_t>(normal_->value());
  s.inverseSquaredGain = static_cast<uint16_t>(inverse_->value());
  s.centerLevel = static_cast<uint16_t>(center_->value());
  s.rearLevel = static_cast<uint16_t>(rear_->value());
  s.lfeLevel = static_cast<uint16_t>(lfe_->value());
  // A cleared channel is stored as the "off" level the decoder acts on.
  s.centerEnabled = centerOn_->isChecked();
  // The slider levels were written just above, so for a cleared channel the off level replaces the
  // slider's value. A checked channel keeps its slider's level.
  if (!s.centerEnabled) s.centerLevel = kChannelOffLevel;
  s.rearEnabled = rearOn_->isChecked();
  if (!s.rearEnabled) s.rearLevel = kChannelOffLevel;
  s.lfeEnabled = lfeOn_->isChecked();
  if (!s.lfeEnabled) s.lfeLevel = kChannelOffLevel;
  StoreIndex(outputRate_, s.dvdOutputRateIndex);
  s.dvdKeepAllChannels = keepAll_->isChecked();
}

// ---------------------------------------------------------------- CD

CdPage::CdPage(QWidget* parent) : SettingsPage(1, parent) {
  // Rows are in the order of the stored values: access mode 0 is Auto, and jitter mode 0 is
  // Always.
  access_ = MakeCombo(1055, {QStringLiteral("Auto"), QStringLiteral("ASPI"), QStringLiteral("Normal")});
  jitter_ = MakeCombo(1056, {QStringLiteral("Always"), QStringLiteral("Never"), QStringLiteral("On Error")});
  auto* group = new QGroupBox(QStringLiteral("CD Configuration"), this);
  auto* grid = new QGridLayout(group);
  grid->addWidget(Label(QStringLiteral("CD Access Mode"), group), 0, 0);
  grid->addWidget(access_, 0, 1);
  grid->addWidget(Label(QStringLiteral("Jitter Correction"), group), 1, 0);
  grid->addWidget(jitter_, 1, 1);
  grid->setColumnStretch(1, 1);
  // Proving the rip: read offset, test and copy, the rip log.
  offset_ = new QLineEdit(this);
  offset_->setObjectName(QStringLiteral("edit1301"));
  offset_->setAlignment(Qt::AlignCenter);
  // The validator lets a minus sign and up to four digits through, so "4000" can be typed. Commit
  // keeps only -3000..3000, so 4000 is dropped there.
  offset_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?[0-9]{0,4}")), offset_));
  offset_->setFixedWidth(64);
  offset_->setToolTip(QStringLiteral("Samples the drive reads early (positive) or late (negative), -3000 to 3000"));
  testAndCopy_ = MakeCheck(1302, QStringLiteral("Test and copy (read every track twice)"));
  writeLog_ = MakeCheck(1303, QStringLiteral("Write a rip log beside the files"));
  grid->addWidget(Label(QStringLiteral("Read Offset (samples)"), group), 2, 0);
  grid->addWidget(offset_, 2, 1, Qt::AlignLeft);
  grid->addWidget(testAndCopy_, 3, 0, 1, 2);
  grid->addWidget(writeLog_, 4, 0, 1, 2);
  writeCue_ = MakeCheck(1304, QStringLiteral("Write a CUE sheet beside the files"));
  singleFile_ = MakeCheck(1305, QStringLiteral("Whole disc into one WAV file"));
  grid->addWidget(writeCue_, 5, 0, 1, 2);
  grid->addWidget(singleFile_, 6, 0, 1, 2);
  // Rows in the order of the setting's values: 0 = one encoder per core.
  encoders_ = MakeCombo(1306, {QStringLiteral("Automatic"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                               QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"),
                               QStringLiteral("8")});
  encoders_->setToolTip(QStringLiteral("Tracks encoded at the same time (Automatic: one per processor core, at most 4;\n"
                                       "1: one after another)"));
  grid->addWidget(Label(QStringLiteral("Encoders at once"), group), 7, 0);
  grid->addWidget(encoders_, 7, 1, Qt::AlignLeft);
  // Rows in the order of the setting's values (keep both, replace, ask).
  existing_ = MakeCombo(2401, {QStringLiteral("Keep both (new name)"), QStringLiteral("Replace"),
                               QStringLiteral("Ask each job")});
  auto* files = new QGroupBox(QStringLiteral("Existing Files"), this);
  auto* filesGrid = new QGridLayout(files);
  filesGrid->addWidget(Label(QStringLiteral("When a file exists"), files), 0, 0);
  filesGrid->addWidget(existing_, 0, 1);
  // The pattern files are named by; empty keeps "Track 01" / "DVD Clip 01".
  namePattern_ = new QLineEdit(this);
  namePattern_->setObjectName(QStringLiteral("edit2402"));
  namePattern_->setPlaceholderText(QStringLiteral("Track 01, DVD Clip 01"));
  namePattern_->setToolTip(QStringLiteral(
      "Name the files by their tags, in folders inside the output folder, e.g.\n"
      "%albumartist%/%album%/%track% - %title%\n"
      "Fields: %track% %title% %artist% %albumartist% %album% %year% %genre%;\n"
      "for DVD clips also %title_no% %chapter%. Empty: Track 01, DVD Clip 01."));
  filesGrid->addWidget(Label(QStringLiteral("File names"), files), 1, 0);
  filesGrid->addWidget(namePattern_, 1, 1);
  replayGain_ = MakeCheck(2405, QStringLiteral("ReplayGain tags (track and album loudness)"));
  filesGrid->addWidget(replayGain_, 2, 0, 1, 2);
  coverFile_ = MakeCheck(2406, QStringLiteral("Cover picture also as cover.jpg beside the files"));
  filesGrid->addWidget(coverFile_, 3, 0, 1, 2);
  filesGrid->setColumnStretch(1, 1);
  lookup_ = MakeCheck(2402, QStringLiteral("Look up a chosen CD in MusicBrainz (tags and cover)"));
  auto* online = new QGroupBox(QStringLiteral("Online"), this);
  auto* onlineLayout = new QVBoxLayout(online);
  onlineLayout->addWidget(lookup_);
  accurateRip_ = MakeCheck(1306, QStringLiteral("Check CD rips in the AccurateRip database"));
  accurateRip_->setToolTip(QStringLiteral("After each CD job: are the tracks' checksums those other rips of the disc had?"));
  onlineLayout->addWidget(accurateRip_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addWidget(files);
  layout->addWidget(online);
  layout->addSpacing(8);
  // What actually reads the discs here.
  for (const char* text : {"CD access: libcdio with cd-paranoia",
                           "Drives are read through the kernel's SCSI generic interface (/dev/sr*)",
                           "Disc images: .cue, .toc, .nrg and .iso"}) {
    layout->addWidget(Label(QString::fromLatin1(text), this));
  }
  layout->addStretch();
  Register();
}

void CdPage::LoadControls() {
  // Unknown stored values fall back to Auto for access and to Never (row 1) for jitter correction.
  access_->setCurrentIndex(g_settings.cdAccessMode < 3 ? g_settings.cdAccessMode : 0);
  jitter_->setCurrentIndex(g_settings.cdJitterMode < 3 ? g_settings.cdJitterMode : 1);
  offset_->setText(QString::number(g_settings.cdReadOffset));
  testAndCopy_->setChecked(g_settings.cdTestAndCopy);
  writeLog_->setChecked(g_settings.cdWriteLog);
  writeCue_->setChecked(g_settings.cdWriteCue);
  singleFile_->setChecked(g_settings.cdSingleFile);
  // Values 0..8 map straight to rows, with 0 as Automatic; anything larger shows Automatic.
  encoders_->setCurrentIndex(g_settings.cdEncoders <= 8 ? g_settings.cdEncoders : 0);
  // An unknown stored choice shows as kExistingAsk.
  existing_->setCurrentIndex(g_settings.existingFiles < 3 ? g_settings.existingFiles : kExistingAsk);
  // The pattern is read through ItemNamePattern and written back through SetItemNamePattern, not
  // as a g_settings field.
  namePattern_->setText(QString::fromStdString(ItemNamePattern()));
  replayGain_->setChecked(g_settings.replayGain);
  lookup_->setChecked(g_settings.onlineLookup);
  coverFile_->setChecked(g_settings.coverFile);
  accurateRip_->setChecked(g_settings.cdAccurateRip);
}

void CdPage::Commit() {
  StoreIndex(access_, g_settings.cdAccessMode);
  StoreIndex(jitter_, g_settings.cdJitterMode);
  // An offset outside the range or left empty keeps the one before.
  bool ok = false;
  const int offset = offset_->text().toInt(&ok);
  // A value in -3000..3000 always fits the int16_t it is stored as.
  if (ok && offset >= -3000 && offset <= 3000) g_settings.cdReadOffset = static_cast<int16_t>(offset);
  g_settings.cdTestAndCopy = testAndCopy_->isChecked();
  g_settings.cdWriteLog = writeLog_->isChecked();
  g_settings.cdWriteCue = writeCue_->isChecked();
  g_settings.cdSingleFile = singleFile_->isChecked();
  StoreIndex(encoders_, g_settings.cdEncoders);
  StoreIndex(existing_, g_settings.existingFiles);
  // A pattern that cannot be kept (a control character, too long) keeps
  // the one before.
  const std::string pattern = namePattern_->text().trimmed().toStdString();
  std::string why;
  if (AcceptableNamePattern(pattern, why)) {
    SetItemNamePattern(pattern);
  } else {
    // The refusal is only logged; the page shows nothing, and the old pattern stays.
    LogLine("options: the file name pattern is not kept: %s", why.c_str());
  }
  g_settings.replayGain = replayGain_->isChecked();
  g_settings.onlineLookup = lookup_->isChecked();
  g_settings.coverFile = coverFile_->isChecked();
  g_settings.cdAccurateRip = accurateRip_->isChecked();
}

// ---------------------------------------------------------------- MP3

QStringList Mp3Page::BitrateItems() {
  // One row per kMp3Bitrates entry, in table order, so a stored bit-rate index is a position in
  // that table. Both the bit-rate list and the VBR maximum list use it.
  QStringList items;
  for (uint16_t kbps : kMp3Bitrates) items << QStringLiteral("%1 kbps").arg(kbps);
  return items;
}

QStringList Mp3Page::PresetItems() {
  QStringList items;
  for (const char* name : kMp3PresetNames) items << QString::fromLatin1(name);
  return items;
}

Mp3Page::Mp3Page(QWidget* parent) : SettingsPage(2, parent) {
  rate_ = MakeCombo(1047, kRateItems);
  channels_ = MakeCombo(1048, {QStringLiteral("Mono"), QStringLiteral("Stereo"), QStringLiteral("Joint Stereo")});
  bitrate_ = MakeCombo(1049, BitrateItems());
  quality_ = MakeCombo(1050, PresetItems());
  vbrMax_ = MakeCombo(1051, BitrateItems());
  vbrOn_ = MakeCheck(1052, QStringLiteral("Enable VBR"));
  vbrQuality_ = MakeSlider(1053, 0, 9, true);
  nonlinear_ = MakeCheck(1046, QStringLiteral("Use Non-linear GPSYCHO model"));

  auto* config = new QGroupBox(QStringLiteral("MP3 Configuration"), this);
  auto* grid = new QGridLayout(config);
  // The four label and combo pairs fill rows 0 to 3, with the labels in column 0.
  int r = 0;
  for (auto [text, combo] : {std::pair{"Sample Rate", rate_}, std::pair{"Channels", channels_},
                             std::pair{"Bitrate", bitrate_}, std::pair{"MPEG Quality", quality_}}) {
    grid->addWidget(Label(QString::fromLatin1(text), config), r, 0);
    grid->addWidget(combo, r++, 1);
  }
  grid->setColumnStretch(1, 1);

  auto* vbr = new QGroupBox(QStringLiteral("Variable Bitrate (VBR)"), this);
  auto* vgrid = new QGridLayout(vbr);
  vgrid->addWidget(vbrOn_, 0, 0, 1, 3);
  // The slider's left end (0) is labelled High and its right end (9) Low.
  vgrid->addWidget(Label(QStringLiteral("High"), vbr), 1, 0);
  vgrid->addWidget(vbrQuality_, 1, 1);
  vgrid->addWidget(Label(QStringLiteral("Low"), vbr), 1, 2);
  auto* maxRow = new QHBoxLayout;
  maxRow->addWidget(Label(QStringLiteral("Max"), vbr));
  maxRow->addWidget(vbrMax_, 1);
  vgrid->addLayout(maxRow, 2, 0, 1, 3);
  vgrid->setColumnStretch(1, 1);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(config);
  layout->addWidget(vbr);
  layout->addWidget(nonlinear_);
  layout->addStretch();
  Register();
}

void Mp3Page::LoadControls() {
  const Settings& s = g_settings;
  // Unknown stored values fall back to row 1 for rate (44100Hz) and channels (Stereo), row 8 for
  // bit rate, row 5 for quality and row 10 for the VBR maximum.
  rate_->setCurrentIndex(s.mp3SampleRateIndex < rate_->count() ? s.mp3SampleRateIndex : 1);
  channels_->setCurrentIndex(s.mp3ChannelsIndex < channels_->count() ? s.mp3ChannelsIndex : 1);
  bitrate_->setCurrentIndex(s.mp3BitrateIndex < bitrate_->count() ? s.mp3BitrateIndex : 8);
  quality_->setCurrentIndex(s.mp3QualityIndex < quality_->count() ? s.mp3QualityIndex : 5);
  vbrMax_->setCurrentIndex(s.mp3VbrMaxBitrateIndex < vbrMax_->count() ? s.mp3VbrMaxBitrateIndex : 10);
  // SetSlider clamps a stored quality into 0..9.
  SetSlider(vbrQuality_, s.mp3VbrQuality);
  vbrOn_->setChecked(s.mp3VbrEnabled);
  nonlinear_->setChecked(s.mp3NonlinearPsycho);
}

void Mp3Page::Commit() {
  Settings& s = g_settings;
  StoreIndex(rate_, s.mp3SampleRateIndex);
  StoreIndex(channels_, s.mp3ChannelsIndex);
  StoreIndex(bitrate_, s.mp3BitrateIndex);
  StoreIndex(quality_, s.mp3QualityIndex);
  StoreIndex(vbrMax_, s.mp3VbrMaxBitrateIndex);
  s.mp3VbrEnabled = vbrOn_->isChecked();
  s.mp3NonlinearPsycho = nonlinear_->isChecked();
  // The slider always has a value, so the quality is stored every time; a combo with no row is
  // skipped by StoreIndex.
  s.mp3VbrQuality = vbrQuality_->value();
}

// ---------------------------------------------------------------- OGG

QStringList OggPage::BitrateItems() {
  // One row per kOggBitrates entry, in table order. The nominal, minimum, maximum and constant
  // lists share it, so their stored indexes are positions in that table.
  QStringList items;
  for (uint16_t kbps : kOggBitrates) items << QStringLiteral("%1 kbps").arg(kbps);
  return items;
}

// The label reads OggVbrApproxKbps(step) followed by "kbps" with no space between.
QString OggPage::RateLabel(int step) { return QString::asprintf("%dkbps", OggVbrApproxKbps(step)); }

OggPage::OggPage(QWidget* parent) : SettingsPage(3, parent) {
  bbrOn_ = MakeCheck(1044, QStringLiteral("Burstable Bitrate (BBR)"));
  nominal_ = MakeCombo(1040, BitrateItems());
  min_ = MakeCombo(1041, BitrateItems());
  max_ = MakeCombo(1042, BitrateItems());
  vbrOn_ = MakeCheck(1045, QStringLiteral("Variable Bitrate (VBR)"));
  // Quality steps run 0..20.
  vbrQuality_ = MakeSlider(1043, 0, 20, true);
  rateLabel_ = Label(QString(), this);
  rateLabel_->setObjectName(QStringLiteral("label1046"));
  // The label is kept wide enough for a reading such as "477kbps" plus 4 pixels.
  rateLabel_->setMinimumWidth(rateLabel_->fontMetrics().horizontalAdvance(QStringLiteral("477kbps")) + 4);
  rate_ = MakeCombo(1037, kRateItems);
  channels_ = MakeCombo(1038, {QStringLiteral("Mono"), QStringLiteral("Stereo"), QStringLiteral("5.1")});
  cbr_ = MakeCombo(1039, BitrateItems());
  warning_ = Label(QString(), this);
  warning_->setObjectName(QStringLiteral("ogg_warning"));
  warning_->setWordWrap(true);
  warning_->setStyleSheet(QStringLiteral("color: #e0604a;"));
  // The warning stays hidden until UpdateLimits finds a setting the encoder cannot make.
  warning_->hide();

  auto* bbr = new QGridLayout;
  bbr->addWidget(bbrOn_, 0, 0, 1, 6);
  // The label and combo pairs sit side by side in columns 0 to 5, under the checkbox that spans
  // all six.
  int c = 0;
  for (auto [text, combo] : {std::pair{"Nominal", nominal_}, std::pair{"Min", min_}, std::pair{"Max", max_}}) {
    bbr->addWidget(Label(QString::fromLatin1(text), this), 1, c++);
    bbr->addWidget(combo, 1, c++);
  }
  auto* vbr = new QGridLayout;
  vbr->addWidget(vbrOn_, 0, 0, 1, 2);
  vbr->addWidget(vbrQuality_, 1, 0);
  vbr->addWidget(rateLabel_, 1, 1);
  vbr->setColumnStretch(0, 1);

  auto* config = new QGroupBox(QStringLiteral("OGG Configuration"), this);
  auto* grid = new QGridLayout(config);
  int r = 0;
  for (auto [text, combo] : {std::pair{"OGG Sample", rate_}, std::pair{"Channels", channels_},
                             std::pair{"Constant Bitrate", cbr_}}) {
    grid->addWidget(Label(QString::fromLatin1(text), config), r, 0);
    grid->addWidget(combo, r++, 1);
  }
  grid->setColumnStretch(1, 1);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(bbr);
  layout->addLayout(vbr);
  layout->addWidget(config);
  layout->addWidget(warning_);
  layout->addStretch();

  // The label follows the slider as it moves.
  connect(vbrQuality_, &QSlider::valueChanged, this, [this](int step) {
    rateLabel_->setText(RateLabel(step));
    UpdateLimits();
  });
  // Every control whose value UpdateLimits reads runs it again when that value changes.
  for (QComboBox* combo : {nominal_, min_, max_, rate_, channels_, cbr_}) {
    connect(combo, &QComboBox::currentIndexChanged, this, &OggPage::UpdateLimits);
  }
  for (QCheckBox* check : {bbrOn_, vbrOn_}) connect(check, &QCheckBox::toggled, this, &OggPage::UpdateLimits);
  Register();
}

void OggPage::LoadControls() {
  const Settings& s = g_settings;
  rateLabel_->setText(RateLabel(s.oggVbrQuality));
  // Unknown stored values fall back to row 0 for nominal, minimum and constant, row 3 for the
  // maximum, and row 1 for rate and channels.
  nominal_->setCurrentIndex(s.oggBbrNominalIndex < 5 ? s.oggBbrNominalIndex : 0);
  min_->setCurrentIndex(s.oggBbrMinIndex < 5 ? s.oggBbrMinIndex : 0);
  max_->setCurrentIndex(s.oggBbrMaxIndex < 5 ? s.oggBbrMaxIndex : 3);
  rate_->setCurrentIndex(s.oggSampleRateIndex < 3 ? s.oggSampleRateIndex : 1);
  channels_->setCurrentIndex(s.oggChannelsIndex < 3 ? s.oggChannelsIndex : 1);
  cbr_->setCurrentIndex(s.oggCbrIndex < 5 ? s.oggCbrIndex : 0);
  // Only the slider's signals are blocked, and only until this function returns. The combos and
  // checkboxes above and below still signal.
  const QSignalBlocker block(vbrQuality_);  // the label already shows the stored step
  SetSlider(vbrQuality_, s.oggVbrQuality);
  bbrOn_->setChecked(s.oggBbrEnabled);
  vbrOn_->setChecked(s.oggVbrEnabled);
  // The combos' change signals reached UpdateLimits while rate_ or channels_ still had no row, so
  // those calls returned early. A checkbox signals only when its state changes. This final call
  // makes the greying and the warning match the loaded values.
  UpdateLimits();
}

void OggPage::Commit() {
  Settings& s = g_settings;
  StoreIndex(nominal_, s.oggBbrNominalIndex);
  StoreIndex(min_, s.oggBbrMinIndex);
  StoreIndex(max_, s.oggBbrMaxIndex);
  StoreIndex(rate_, s.oggSampleRateIndex);
  StoreIndex(channels_, s.oggChannelsIndex);
  StoreIndex(cbr_, s.oggCbrIndex);
  s.oggBbrEnabled = bbrOn_->isChecked();
  s.oggVbrEnabled = vbrOn_->isChecked();
  s.oggVbrQuality = vbrQuality_->value();
}

// Greys out the bit rates the encoder has no set-up for at the chosen
// channels and rate, and says so when the choice in effect is one of them.
// A CD track is encoded with the page's channels and rate (a DVD clip always
// as stereo at 48,000 Hz, which takes every choice here).
void OggPage::UpdateLimits() {
  // Before the page is filled these combos have no row, so there is nothing to check.
  if (rate_->currentIndex() < 0 || channels_->currentIndex() < 0) return;
  // A copy: the controls' current values are tried out without touching g_settings, which changes
  // only on Commit.
  Settings s = g_settings;
  s.oggSampleRateIndex = static_cast<uint8_t>(rate_->currentIndex());
  s.oggChannelsIndex = static_cast<uint8_t>(channels_->currentIndex());
  StoreIndex(nominal_, s.oggBbrNominalIndex);
  StoreIndex(min_, s.oggBbrMinIndex);
  StoreIndex(max_, s.oggBbrMaxIndex);
  StoreIndex(cbr_, s.oggCbrIndex);
  s.oggBbrEnabled = bbrOn_->isChecked();
  s.oggVbrEnabled = vbrOn_->isChecked();
  s.oggVbrQuality = vbrQuality_->value();
  // Channels and rate are taken as a CD track would be encoded with these settings.
  const unsigned channels = OggChannelCount(s, kDiscAudioCd);
  const uint32_t rate = OggSampleRate(s, kDiscAudioCd);
  // An empty combo is read as row 0.
  auto kbps = [](const QComboBox* combo) { return static_cast<long>(kOggBitrates[static_cast<size_t>(std::max(0, combo->currentIndex()))]); };
  // Each row is enabled or disabled by testing its own bit rate, and a disabled row cannot be
  // picked. A combo's default model is a QStandardItemModel, so the cast finds it.
  auto grey = [](QComboBox* combo, const std::function<bool(long)>& works) {
    auto* model = qobject_cast<QStandardItemModel*>(combo->model());
    if (model == nullptr) return;
    for (int i = 0; i < model->rowCount(); ++i) model->item(i)->setEnabled(works(kOggBitrates[static_cast<size_t>(i)]));
  };
  // Constant bit rate passes the same value as maximum, nominal and minimum.
  grey(cbr_, [&](long k) { return OggBitratesEncodable(channels, rate, k, k, k); });
  // The arguments go in the order maximum, nominal, minimum. Each list's rows are tested against
  // the other two lists' current choices.
  grey(nominal_, [&](long k) { return OggBitratesEncodable(channels, rate, kbps(max_), k, kbps(min_)); });
  grey(min_, [&](long k) { return OggBitratesEncodable(channels, rate, kbps(max_), kbps(nominal_), k); });
  grey(max_, [&](long k) { return OggBitratesEncodable(channels, rate, k, kbps(nominal_), kbps(min_)); });

  QString problem;
  if (!OggSettingsEncodable(s, channels, rate)) {
    // The message names the mode in effect, checking VBR first, then BBR, then constant bit rate.
    const QString mode = s.oggVbrEnabled ? QStringLiteral("this variable bit rate")
                         : s.oggBbrEnabled ? QStringLiteral("these burstable bit rates")
                                           : QStringLiteral("%1 kbps").arg(kOggBitrates[s.oggCbrIndex]);
    problem = QStringLiteral("The OGG encoder cannot make %1 files at %2 Hz with %3: CD tracks would not be "
                             "encoded. Choose a bit rate that is not greyed out, or another rate or channel setting.")
                  .arg(channels_->currentText().toLower(), QString::number(rate), mode);
  }
  warning_->setText(problem);
  warning_->setVisible(!problem.isEmpty());
  // The signal fires only when the text changes, including the change back to empty once the
  // choice works.
  if (problem != problem_) {
    problem_ = problem;
    emit problemChanged(problem_);
  }
}

// ---------------------------------------------------------------- WAV

WavPage::WavPage(QWidget* parent) : SettingsPage(4, parent) {
  // WAV shares the same three rate rows; the channel and bit-depth rows match the stored indexes 0
  // and 1.
  rate_ = MakeCombo(1029, kRateItems);
  channels_ = MakeCombo(1028, {QStringLiteral("Mono"), QStringLiteral("Stereo")});
  bits_ = MakeCombo(1032, {QStringLiteral("8   bit"), QStringLiteral("16 bit")});
  auto* text = Label(QStringLiteral("Typically, WAV is often made for further usage such as Audio Edit.\n\n"
                                    "Take the property WAV configure will fit for those critical tasks."),
                     this);
  text->setWordWrap(true);
  auto* group = new QGroupBox(QStringLiteral("WAV Configuration"), this);
  auto* grid = new QGridLayout(group);
  int r = 0;
  for (auto [label, combo] : {std::pair{"WAV Sample", rate_}, std::pair{"Channels", channels_},
                              std::pair{"Sample Bits", bits_}}) {
    grid->addWidget(Label(QString::fromLatin1(label), group), r, 0);
    grid->addWidget(combo, r++, 1);
  }
  grid->setColumnStretch(1, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text);
  layout->addWidget(group);
  layout->addStretch();
  Register();
}

void WavPage::LoadControls() {
  // Unknown stored values fall back to row 1 each time: 44100Hz, Stereo and 16 bit.
  rate_->setCurrentIndex(g_settings.wavSampleRateIndex < 3 ? g_settings.wavSampleRateIndex : 1);
  channels_->setCurrentIndex(g_settings.wavChannelsIndex < 2 ? g_settings.wavChannelsIndex : 1);
  bits_->setCurrentIndex(g_settings.wavBitsIndex < 2 ? g_settings.wavBitsIndex : 1);
}

void WavPage::Commit() {
  StoreIndex(rate_, g_settings.wavSampleRateIndex);
  StoreIndex(channels_, g_settings.wavChannelsIndex);
  StoreIndex(bits_, g_settings.wavBitsIndex);
}

// ---------------------------------------------------------------- About

namespace {
// A function-local static that stays empty until SetUrlOpener fills it; StarterSlot below works
// the same way for starting programs.
AboutPage::UrlOpener& UrlOpenerSlot() {
  static AboutPage::UrlOpener opener;
  return opener;
}
AboutPage::ProgramStarter& StarterSlot() {
  static AboutPage::ProgramStarter starter;
  return starter;
}
// A replacement opener, when one is set, is used instead of OpenUrl. The value returned is the
// opener's result code.
int OpenAddress(const std::string& address) {
  if (UrlOpenerSlot()) return UrlOpenerSlot()(address);
  return OpenUrl(address, 1);
}
}  // namespace

void AboutPage::SetUrlOpener(UrlOpener opener) { UrlOpenerSlot() = std::move(opener); }
void AboutPage::SetProgramStarter(ProgramStarter starter) { StarterSlot() = std::move(starter); }

// The credits program is looked for in the directory of the running executable.
std::string AboutPage::CreditsProgram() {
  return (QCoreApplication::applicationDirPath() + QStringLiteral("/rollen")).toStdString();
}

// A file URL for a mail template kept under the program's folder.
std::string AboutPage::MailTemplateAddress() {
  return QUrl::fromLocalFile(QString::fromStdString(g_appFolder) + QStringLiteral("/misc/toa.eml")).toString().toStdString();
}

AboutPage::AboutPage(QWidget* parent) : TabPage(parent) {
  auto* grid = new QGridLayout(this);
  struct Row {
    int id;
    const char* button;
    const char* text;
    // The member function each row's button runs when clicked.
    void (AboutPage::*action)();
  };
  const Row rows[] = {
      {1025, "Tell my friend",
       "If this software satisfies you, please let your friends know about Aurilex.  It's a good idea to write to "
       "them.  Click to begin.",
       &AboutPage::TellFriend},
      {1026, "Feedback",
       "If you have advice on further development or bug report on this software, please click to begin.",
       &AboutPage::Feedback},
      {1027, "Free gifts", "", &AboutPage::FreeGifts},
      {1024, "Credits",
       "Click to see who the developers of this software are.  Thank you for using Aurilex.  We are glad to serve "
       "you.",
       &AboutPage::Credits},
  };
  int r = 0;
  for (const Row& row : rows) {
    auto* text = Label(QString::fromLatin1(row.text), this);
    text->setWordWrap(true);
    auto* button = new QPushButton(QString::fromLatin1(row.button), this);
    button->setObjectName(QStringLiteral("button%1").arg(row.id));
    // With auto-default off, none of these buttons becomes the dialog's default button on gaining
    // focus, so Enter keeps reaching OK.
    button->setAutoDefault(false);
    button->setMinimumWidth(110);
    connect(button, &QPushButton::clicked, this, row.action);
    grid->addWidget(text, r, 0);
    // Each row has its text in column 0, which stretches, and its button beside it in column 1.
    grid->addWidget(button, r++, 1, Qt::AlignVCenter);
  }
  grid->setColumnStretch(0, 1);
}

void AboutPage::TellFriend() { OpenAddress(MailTemplateAddress()); }
void AboutPage::Feedback() { OpenAddress(kFeedbackAddress); }
void AboutPage::FreeGifts() { OpenAddress(kDownloadAddress); }

void AboutPage::Credits() {
  // The float window, when one exists, is sent MSG_FLOAT_STATE with 1 before the credits start.
  if (WindowHandle floatWnd = g_floatWnd.load()) SendMsg(floatWnd, MSG_FLOAT_STATE, 1, 0);
  const std::string program = CreditsProgram();
  const std::vector<std::string> args = {kCreditsArgument};
  // A replacement starter takes the call as it is, with no check that the program exists.
  if (StarterSlot()) {
    StarterSlot()(program, args);
  } else if (!QFileInfo(QString::fromStdString(program)).isExecutable()) {
    LogLine("credits: %s is missing; nothing to start", program.c_str());
  } else if (!StartDetached(program, args)) {
    LogLine("credits: %s could not be started", program.c_str());
  }
  // The dialog closes as with Cancel: nothing changed on the pages is kept.
  window()->close();
}

}  // namespace tavik
