// SPDX-License-Identifier: GPL-3.0-or-later
// "Target Music Format": the target format and the tags of the current item.
// OK stores them into the item table and redraws the item's row; Cancel
// stores nothing. The format list opens on "MP3" whatever the item has.
// Under the fields a read-only line shows the file name the item would get.
// "Picture..." chooses a JPEG or PNG file as the item's cover picture (shown
// small beside the button), "Clear" removes it.
// A DVD item may also be a copy of the disc's own AC-3 or DTS stream; a
// copy the chosen stream cannot give is refused, the reason on that line.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QDialog>
#include <QString>
#include <QTimer>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;

namespace tavik {

class BalloonTip;

class TargetFormatDialog : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kFillTimerMs = 64;  // timer 0
  static constexpr int kBalloonDelayMs = 320;

  explicit TargetFormatDialog(QWidget* parent = nullptr);
  ~TargetFormatDialog() override;

  // The Track box's text as stored: decimal digits only, 0..65535; anything
  // else (letters, a sign, a number that does not fit in 16 bits) gives 0.
  static uint16_t ParseTrackNumber(const QString& text);

  // Index (item number - 1) being edited; -1 before the fields are filled
  // or when there is no valid current item.
  int itemIndex() const { return index_; }
  BalloonTip* balloon() const { return balloon_; }
  // The read-only line under the fields: the file name the item would get
  // with the tags as they stand in the dialog.
  QString namePreview() const;
  // Why OK cannot take the format chosen (a copy of a stream of the other
  // codec); empty when it can.
  QString refusal() const;

  // The picture the dialog holds for the item (stored into coverPath on
  // OK); empty for none.
  QString picturePath() const { return picturePath_; }
  // The text beside the picture: "JPEG, 500 x 500", "(none)", or why the
  // picture cannot be used.
  QString pictureInfo() const;
  // What "Picture..." asks for a file with: by default a file dialog
  // (JPEG and PNG files); tests set their own. Returns the file chosen,
  // empty when the user cancelled.
  using PictureChooser = std::function<QString(QWidget* parent, const QString& startFolder)>;
  static void SetPictureChooser(PictureChooser chooser);

 public slots:
  void accept() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Fill();
  void UpdateNamePreview();
  void ChoosePicture();
  // Shows `path` (empty: none) and holds it when it is a usable picture;
  // an unusable one keeps what was held and says why.
  void ShowPicture(const QString& path, bool take);
  void FillFormatRows();
  uint8_t ChosenFormat() const;

  QComboBox* format_ = nullptr;
  QLineEdit* title_ = nullptr;
  QLineEdit* artist_ = nullptr;
  QLineEdit* album_ = nullptr;
  QLineEdit* track_ = nullptr;
  QLineEdit* year_ = nullptr;
  QComboBox* genre_ = nullptr;
  QTextEdit* comment_ = nullptr;
  QLineEdit* namePreview_ = nullptr;  // read-only
  QLabel* pictureView_ = nullptr;      // the picture, small
  QLabel* pictureInfo_ = nullptr;
  QPushButton* pictureButton_ = nullptr;
  QPushButton* clearPicture_ = nullptr;
  QString picturePath_;
  BalloonTip* balloon_ = nullptr;
  QTimer fillTimer_;
  int index_ = -1;
  std::vector<uint8_t> rowFormats_;  // the format code of each row of format_
};

}  // namespace tavik
