// SPDX-License-Identifier: GPL-3.0-or-later
// The drive dialog "First of all ...": one row per drive of the scan (the
// optical drives, then the disc images and DVD folders known to the
// program), with the drive picture; OK makes the selected row the drive in
// use. "Add image ..." adds a disc image or a DVD folder to the list. While
// the list is empty the dialog says so and how to go on, and Enter means
// "Add image ...".
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <string>

class QLabel;
class QPushButton;

namespace tavik {

class ImageComboBox;

class DriveDialog : public QDialog {
  Q_OBJECT
 public:
  explicit DriveDialog(QWidget* parent = nullptr);

  ImageComboBox* combo() const { return combo_; }
  // A DVD was confirmed: the main window is to be told (code 91) once the
  // dialog has returned.
  bool dvdChosen() const { return dvdChosen_; }

  // Adds a disc image or a DVD folder (a VIDEO_TS.IFO names its disc's
  // folder) to the places scanned, scans again and selects it. False when
  // it is not a disc the scan lists.
  bool AddDiscSource(const QString& path);

  // Replaceable for tests: asks the user for an image or DVD folder.
  std::function<QString(QWidget*)> chooseImage;

  // Shown while nothing is listed.
  static constexpr const char* kNothingListed = "No disc found \u2014 insert one, or Add image\u2026";
  QLabel* emptyNotice() const { return emptyNotice_; }

 public slots:
  void accept() override;
  // Cancel: the disc chosen before the dialog opened stays chosen, with its
  // kind and path, whatever the scans of the dialog met meanwhile.
  void reject() override;

 private:
  void Scan();
  void KeepChosenDisc();
  // Shows or hides the empty-list notice after a scan.
  void ShowWhetherEmpty();

  ImageComboBox* combo_ = nullptr;
  QLabel* emptyNotice_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* addImage_ = nullptr;
  int tocReadIndex_ = -1;  // drive whose table of contents the scan read
  bool dvdChosen_ = false;
  // The chosen disc when the dialog opened (kept only when one was chosen).
  struct ChosenDisc {
    bool found = false;
    int32_t kind = 0;
    std::string path;
  } before_;
};

}  // namespace tavik
