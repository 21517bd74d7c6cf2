// SPDX-License-Identifier: GPL-3.0-or-later
// The file dialog behind "Add image ...": starts in the home folder and
// takes a disc image file, a DVD's VIDEO_TS.IFO, or a DVD folder itself (the
// folder holding VIDEO_TS, or VIDEO_TS), chosen as a folder with Open.
#pragma once

#include <QFileDialog>

namespace tavik {

// True for a DVD-Video folder: one holding VIDEO_TS/VIDEO_TS.IFO, or a
// VIDEO_TS folder holding VIDEO_TS.IFO (names compared ignoring case).
bool IsDvdFolderChoice(const QString& folder);

class DiscImageChooser : public QFileDialog {
  Q_OBJECT
 public:
  static constexpr const char* kCaption = "Add a disc image or a DVD folder";
  static constexpr const char* kFilters =
      "Discs and DVD folders (*.cue *.toc *.nrg *.iso VIDEO_TS.IFO video_ts.ifo);;All files (*)";

  explicit DiscImageChooser(QWidget* owner = nullptr, const QString& startFolder = {});

  // The chosen image, VIDEO_TS.IFO or DVD folder; empty until accepted.
  QString chosen() const { return chosen_; }

  // Asks the user; empty when cancelled.
  static QString Choose(QWidget* owner);

 public slots:
  void accept() override;

 private:
  QString chosen_;
};

}  // namespace tavik
