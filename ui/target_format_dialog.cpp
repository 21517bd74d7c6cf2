// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/target_format_dialog.h"

#include <algorithm>
#include <iterator>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QStandardPaths>
#include <QTextEdit>

#include "ui/window_skins.h"
#include "core/log.h"
#include "core/state.h"
#include "dvd/clip_streams.h"
#include "dvd/staging_buffer.h"
#include "encode/cover_picture.h"
#include "encode/genres.h"
#include "pipeline/item_names.h"
#include "ui/controls/balloon_tip.h"
#include "ui/dialog_units.h"
#include "ui/list_window.h"
#include "ui/resources.h"

namespace tavik {

namespace {
// Format list rows and the codes they stand for; a DVD item also offers
// the disc's own stream, copied (before the last row).
constexpr uint8_t kFormatOfRow[] = {kFormatMp3, kFormatOgg, kFormatWav, kFormatFlac, kFormatOpus, kFormatNone};
constexpr int kFormatRows = static_cast<int>(std::size(kFormatOfRow));
const char* const kFormatRowText[] = {"MP3", "OGG", "WAV", "FLAC", "OPUS", "(DO NOT encode this track)"};
}  // namespace

namespace {
// A field no lower than its font needs (descenders included), grown about
// its row's centre.
void FitHeightToFont(QWidget* field) {
  // The needed height is the larger of the size hint and the font height plus 6. For example, a
  // field at y 100 that is 12 tall, with a font 16 tall, grows to 22 with its top at 94, keeping
  // its centre near 105.
  const int needed = std::max(field->sizeHint().height(), field->fontMetrics().height() + 6);
  // A field is never shrunk.
  if (field->height() >= needed) return;
  const QRect r = field->geometry();
  field->setGeometry(r.x(), r.center().y() - needed / 2, r.width(), needed);
}
}  // namespace

TargetFormatDialog::TargetFormatDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("target_format_dialog"));
  setWindowTitle(QStringLiteral("Target Music Format"));
  setFont(DialogFont());
  const DialogUnits du(font());

  auto label = [&](const char* text, int x, int y, int w) {
    auto* l = new QLabel(QString::fromLatin1(text), this);
    l->setGeometry(du.Rect(x, y, w, 10));
    return l;
  };
  auto edit = [&](const char* name, int y) {
    auto* e = new QLineEdit(this);
    e->setObjectName(QString::fromLatin1(name));
    e->setGeometry(du.Rect(56, y, 130, 12));
    FitHeightToFont(e);
    // The filter lets eventFilter clear this edit when the user moves focus into it.
    e->installEventFilter(this);
    return e;
  };

  label("Target Format", 10, 12, 46);
  format_ = new QComboBox(this);  // 1070
  format_->setObjectName(QStringLiteral("format"));
  // Rows are built again in Fill, because the disc kind may change.
  FillFormatRows();
  format_->setGeometry(du.Rect(56, 10, 130, 14));

  auto* tags = new QGroupBox(QStringLiteral("Tags"), this);
  tags->setGeometry(du.Rect(6, 30, 188, 216));
  label("Title", 12, 44, 40);
  title_ = edit("title", 42);    // 1071
  label("Artist", 12, 60, 40);
  artist_ = edit("artist", 58);  // 1072
  label("Album", 12, 76, 40);
  album_ = edit("album", 74);    // 1073
  label("Track", 12, 92, 40);
  track_ = edit("track", 90);    // 1074
  label("Year", 12, 108, 40);
  year_ = edit("year", 106);     // 1075
  label("Genre", 12, 124, 40);
  genre_ = new QComboBox(this);  // 1076
  genre_->setObjectName(QStringLiteral("genre"));
  genre_->setGeometry(du.Rect(56, 122, 130, 14));
  genre_->setMaxVisibleItems(16);
  label("Comment", 12, 140, 40);
  comment_ = new QTextEdit(this);  // 1077
  comment_->setObjectName(QStringLiteral("comment"));
  comment_->setAcceptRichText(false);
  comment_->setGeometry(du.Rect(56, 140, 130, 62));

  // The cover picture: shown small, chosen from a file, or cleared.
  label("Picture", 12, 208, 40);
  pictureView_ = new QLabel(this);
  pictureView_->setObjectName(QStringLiteral("picture_view"));
  pictureView_->setFrameShape(QFrame::StyledPanel);
  pictureView_->setAlignment(Qt::AlignCenter);
  pictureView_->setGeometry(du.Rect(56, 206, 32, 32));
  pictureButton_ = new QPushButton(QStringLiteral("&Picture\u2026"), this);
  pictureButton_->setObjectName(QStringLiteral("picture"));
  pictureButton_->setAutoDefault(false);
  pictureButton_->setToolTip(QStringLiteral("Choose a JPEG or PNG picture as the front cover of the file"));
  pictureButton_->setGeometry(du.Rect(94, 206, 52, 14));
  clearPicture_ = new QPushButton(QStringLiteral("C&lear"), this);
  clearPicture_->setObjectName(QStringLiteral("clear_picture"));
  clearPicture_->setAutoDefault(false);
  clearPicture_->setToolTip(QStringLiteral("No cover picture in the file"));
  clearPicture_->setGeometry(du.Rect(150, 206, 36, 14));
  pictureInfo_ = new QLabel(this);
  pictureInfo_->setObjectName(QStringLiteral("picture_info"));
  pictureInfo_->setWordWrap(true);
  pictureInfo_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  pictureInfo_->setGeometry(du.Rect(94, 222, 92, 20));
  pictureView_->setAccessibleName(QStringLiteral("Cover picture"));
  connect(pictureButton_, &QPushButton::clicked, this, &TargetFormatDialog::ChoosePicture);
  // Clear passes take = true, so the held path is dropped as well as the shown picture.
  connect(clearPicture_, &QPushButton::clicked, this, [this] { ShowPicture(QString(), true); });

  // The file the item would become, under the fields (read only).
  label("File", 10, 254, 44);
  namePreview_ = new QLineEdit(this);
  namePreview_->setObjectName(QStringLiteral("name_preview"));
  namePreview_->setReadOnly(true);
  // NoFocus keeps Tab from stopping on the preview.
  namePreview_->setFocusPolicy(Qt::NoFocus);
  namePreview_->setGeometry(du.Rect(56, 252, 130, 12));
  FitHeightToFont(namePreview_);
  // The preview follows the title, artist, album, year, genre and format. Track and comment edits
  // do not refresh it.
  for (QLineEdit* e : {title_, artist_, album_, year_}) {
    connect(e, &QLineEdit::textChanged, this, &TargetFormatDialog::UpdateNamePreview);
  }
  connect(genre_, &QComboBox::currentIndexChanged, this, &TargetFormatDialog::UpdateNamePreview);
  connect(format_, &QComboBox::currentIndexChanged, this, &TargetFormatDialog::UpdateNamePreview);

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("ok"));
  ok->setDefault(true);
  ok->setGeometry(du.Rect(40, 270, 50, 14));
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("cancel"));
  cancel->setGeometry(du.Rect(110, 270, 50, 14));
  connect(ok, &QPushButton::clicked, this, &TargetFormatDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &TargetFormatDialog::reject);
  setFixedSize(du.Size(200, 290));

  if (g_commonSkin) g_commonSkin->AttachWindow(this);
  // The fields are filled by a single-shot timer, not here. accept calls Fill itself if OK comes
  // first.
  fillTimer_.setSingleShot(true);
  connect(&fillTimer_, &QTimer::timeout, this, &TargetFormatDialog::Fill);
  fillTimer_.start(kFillTimerMs);

  balloon_ = new BalloonTip;
  balloon_->Create(this);
  balloon_->AddTool(format_, QStringLiteral("Select output file format here."), ResourceIcon(kResBalloonPath));
  balloon_->showDelay = kBalloonDelayMs;
}

TargetFormatDialog::~TargetFormatDialog() = default;  // the balloon is a child of the dialog

void TargetFormatDialog::FillFormatRows() {
  format_->clear();
  rowFormats_.clear();
  for (int row = 0; row < kFormatRows; ++row) {
    // On a DVD, the AC3 and DTS rows are inserted just before the last row. rowFormats_ maps each
    // shown row to its code, so on a DVD rows 5 and 6 are the stream copies and row 7 is the
    // do-not-encode row.
    if (kFormatOfRow[row] == kFormatNone && g_discKind == kDiscDvd) {
      format_->addItem(QStringLiteral("AC3 (the disc's own stream)"));
      rowFormats_.push_back(kFormatAc3);
      format_->addItem(QStringLiteral("DTS (the disc's own stream)"));
      rowFormats_.push_back(kFormatDts);
    }
    format_->addItem(QString::fromLatin1(kFormatRowText[row]));
    rowFormats_.push_back(kFormatOfRow[row]);
  }
}

uint8_t TargetFormatDialog::ChosenFormat() const {
  const int row = format_->currentIndex();
  // No selection, or a row beyond rowFormats_, reads as kFormatNone.
  return row >= 0 && row < static_cast<int>(rowFormats_.size()) ? rowFormats_[static_cast<size_t>(row)]
                                                                : static_cast<uint8_t>(kFormatNone);
}

QString TargetFormatDialog::refusal() const {
  const uint8_t format = ChosenFormat();
  // Only AC3 and DTS copies can be refused. An empty result means the format is allowed.
  if (format != kFormatAc3 && format != kFormatDts) return {};
  return QString::fromStdString(StreamCopyRefusal(format, SubstreamIdForIndex(g_settings.dvdStreamIndex)));
}

void TargetFormatDialog::Fill() {
  fillTimer_.stop();
  const unsigned item = g_currentItem.load();
  // g_currentItem is 1-based, so item 3 gives index_ 2. A value of 0, or one above kMaxItems,
  // gives -1, which means no item.
  index_ = (item >= 1 && item <= static_cast<unsigned>(kMaxItems)) ? static_cast<int>(item) - 1 : -1;
  FillFormatRows();  // the disc may have changed since the dialog was made
  // The format, genre list and picture are reset before the item check. The line edits keep
  // whatever they held.
  format_->setCurrentIndex(0);
  genre_->clear();
  // The blank first row shifts each GenreName(n) to row n + 1. genreIndex is stored as that row
  // index.
  genre_->addItem(QString());
  for (size_t n = 0; n < GenreCount(); ++n) genre_->addItem(QString::fromLatin1(GenreName(n)));
  ShowPicture(QString(), true);
  if (index_ < 0) return;
  // The box shows the item's own format, so OK without touching it keeps it.
  for (size_t row = 0; row < rowFormats_.size(); ++row) {
    // If several rows carry the item's code, the last one is selected. If none does, row 0 stays
    // selected.
    if (rowFormats_[row] == g_itemFormat[static_cast<size_t>(index_)]) format_->setCurrentIndex(static_cast<int>(row));
  }
  const ItemTags& tags = g_itemTags[static_cast<size_t>(index_)];
  album_->setText(QString::fromStdString(tags.album));
  artist_->setText(QString::fromStdString(tags.artist));
  comment_->setPlainText(QString::fromStdString(tags.comment));
  title_->setText(QString::fromStdString(tags.title));
  year_->setText(QString::fromStdString(tags.year));
  // An out-of-range genreIndex falls back to the blank row.
  genre_->setCurrentIndex(tags.genreIndex < genre_->count() ? tags.genreIndex : 0);
  track_->setText(QString::number(static_cast<int>(tags.trackNumber)));
  // The item's picture is held as it is, also when it cannot be used now
  // (the job then says so); the text beside it tells.
  picturePath_ = QString::fromStdString(tags.coverPath);
  // take = false shows the stored path without replacing it, even when it cannot be loaded.
  ShowPicture(picturePath_, false);
  UpdateNamePreview();
}

namespace {
TargetFormatDialog::PictureChooser& Chooser() {
  // This is a function-local static, built on first use. An empty chooser makes ChoosePicture use
  // QFileDialog.
  static TargetFormatDialog::PictureChooser chooser;
  return chooser;
}
}  // namespace

void TargetFormatDialog::SetPictureChooser(PictureChooser chooser) { Chooser() = std::move(chooser); }

void TargetFormatDialog::ChoosePicture() {
  QString start = picturePath_.isEmpty() ? QString() : QFileInfo(picturePath_).absolutePath();
  // The file dialog starts in the held picture's folder. It starts in the user's Pictures folder
  // when there is no picture or the folder no longer exists.
  if (start.isEmpty() || !QFileInfo(start).isDir()) {
    start = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  }
  const QString chosen =
      Chooser() ? Chooser()(this, start)
                : QFileDialog::getOpenFileName(this, QStringLiteral("Choose a Picture"), start,
                                               QStringLiteral("Pictures (*.jpg *.jpeg *.png *.JPG *.JPEG *.PNG)"));
  // An empty result, as from a cancelled dialog, changes nothing.
  if (!chosen.isEmpty()) ShowPicture(chosen, true);
}

void TargetFormatDialog::ShowPicture(const QString& path, bool take) {
  // An empty path clears the view and disables Clear. With take set, it also drops the held path.
  if (path.isEmpty()) {
    if (take) picturePath_.clear();
    pictureView_->clear();
    pictureInfo_->setText(QStringLiteral("(none)"));
    pictureInfo_->setToolTip(QString());
    clearPicture_->setEnabled(false);
    return;
  }
  CoverPicture picture;
  std::string why;
  const QString absolute = QFileInfo(path).absoluteFilePath();
  if (!LoadCoverPicture(absolute.toStdString(), picture, why)) {
    // A file chosen now that cannot be used is not taken.
    const QString text = QStringLiteral("%1 not used: %2").arg(QFileInfo(path).fileName(), QString::fromStdString(why));
    pictureInfo_->setText(text);
    pictureInfo_->setToolTip(absolute);
    // For a held path that cannot be loaded, the view is emptied but Clear stays enabled, so the
    // path can still be dropped. A newly chosen file that fails leaves the previous picture and
    // path in place.
    if (!take) {
      pictureView_->clear();
      clearPicture_->setEnabled(true);
    }
    return;
  }
  if (take) picturePath_ = absolute;
  QPixmap pixmap;
  // If the bytes do not decode to a pixmap, the view stays empty while the info line still gives
  // the type and size.
  pixmap.loadFromData(picture.bytes.data(), static_cast<uint>(picture.bytes.size()));
  const QSize box = pictureView_->contentsRect().size();
  pictureView_->setPixmap(pixmap.isNull() ? QPixmap()
                                          : pixmap.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  pictureInfo_->setText(QStringLiteral("%1, %2 \u00d7 %3")
                            .arg(picture.png() ? QStringLiteral("PNG") : QStringLiteral("JPEG"))
                            .arg(picture.width)
                            .arg(picture.height));
  pictureInfo_->setToolTip(absolute);
  clearPicture_->setEnabled(true);
}

QString TargetFormatDialog::pictureInfo() const { return pictureInfo_->text(); }

QString TargetFormatDialog::namePreview() const { return namePreview_->text(); }

void TargetFormatDialog::UpdateNamePreview() {
  if (index_ < 0) {
    namePreview_->clear();
    return;
  }
  // The preview works on a copy of the stored tags with the edited fields laid over it, so stored
  // tags are never changed here.
  ItemTags tags = g_itemTags[static_cast<size_t>(index_)];
  tags.title = title_->text().toStdString();
  tags.artist = artist_->text().toStdString();
  tags.album = album_->text().toStdString();
  tags.year = year_->text().toStdString();
  // No genre selection (-1) becomes 0.
  tags.genreIndex = static_cast<uint16_t>(std::max(genre_->currentIndex(), 0));
  const uint8_t format = ChosenFormat();
  if (format == kFormatNone) {
    namePreview_->setText(QStringLiteral("(no file)"));
    return;
  }
  if (const QString why = refusal(); !why.isEmpty()) {
    namePreview_->setText(why);
    namePreview_->setCursorPosition(0);  // the start names the stream; the tip shows all
    namePreview_->setToolTip(why);
    return;
  }
  const bool dvd = g_discKind == kDiscDvd;
  // index_ + 1 turns the index back into the 1-based item number.
  const QString name = QString::fromStdString(ItemBaseName(dvd, index_ + 1, tags) + FormatExtension(format));
  namePreview_->setText(name);
  namePreview_->setToolTip(name);  // a long path shows its end; the tip shows all
}

uint16_t TargetFormatDialog::ParseTrackNumber(const QString& text) {
  const QString t = text.trimmed();
  // More than nine characters are refused, which keeps toULong in range. For example, " 12 " gives
  // 12, while "70000" and "1a" give 0.
  if (t.isEmpty() || t.size() > 9) return 0;
  for (QChar c : t) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return 0;
  }
  const unsigned long value = t.toULong();
  // Values above 65535 become 0 instead of wrapping.
  return value > 65535 ? 0 : static_cast<uint16_t>(value);
}

void TargetFormatDialog::accept() {
  if (fillTimer_.isActive()) Fill();  // OK before the fields were filled
  // With no current item, or while a job blocks rip commands, nothing is stored and the dialog
  // closes as rejected.
  if (index_ < 0 || RipCommandsBlocked()) {
    LogLine("tag dialog: nothing stored (%s)", index_ < 0 ? "no current item" : "a job runs");
    QDialog::reject();
    return;
  }
  // A copy the chosen stream cannot give: the dialog stays, the reason on
  // its file line.
  if (const QString why = refusal(); !why.isEmpty()) {
    LogLine("tag dialog: %s", why.toStdString().c_str());
    // The preview is refreshed so its line shows the reason, and the beep signals the refusal. The
    // dialog stays open.
    UpdateNamePreview();
    QApplication::beep();
    return;
  }
  // This writes straight into the item's global tags.
  ItemTags& tags = g_itemTags[static_cast<size_t>(index_)];
  tags.album = album_->text().toStdString();
  tags.artist = artist_->text().toStdString();
  tags.comment = comment_->toPlainText().toStdString();
  tags.title = title_->text().toStdString();
  tags.year = year_->text().toStdString();
  tags.genreIndex = static_cast<uint16_t>(std::max(genre_->currentIndex(), 0));
  tags.trackNumber = ParseTrackNumber(track_->text());
  // The held path is stored as it is, even when it failed to load.
  tags.coverPath = picturePath_.toStdString();
  if (format_->currentIndex() >= 0) g_itemFormat[static_cast<size_t>(index_)] = ChosenFormat();
  // The track list is told to redraw this item's icon.
  SendMsg(g_trackListWnd.load(), MSG_LIST_OP, kListOpRedrawIcon, index_);
  QDialog::accept();
}

bool TargetFormatDialog::eventFilter(QObject* watched, QEvent* event) {
  // A box the user moves into (by mouse, Tab or a shortcut) starts empty;
  // focus coming back from another window or a closing pop-up keeps the text.
  if (event->type() == QEvent::FocusIn) {
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    const bool byUser = reason == Qt::MouseFocusReason || reason == Qt::TabFocusReason ||
                        reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
    if (byUser) {
      // The filter is installed only on the tag line edits, and only QLineEdits are cleared.
      if (auto* e = qobject_cast<QLineEdit*>(watched)) e->clear();
    }
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace tavik
