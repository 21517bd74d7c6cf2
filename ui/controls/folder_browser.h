// SPDX-License-Identifier: GPL-3.0-or-later
// Lets the user pick a folder (the output folder) in Qt's folder dialog.
#pragma once

#include <QString>

class QWidget;

namespace tavik {

class FolderBrowser {
 public:
  static constexpr const char* kDefaultTitle = "Please select the output folder ...";

  virtual ~FolderBrowser() = default;

  QString caption;        // window title; empty: the title below
  QString path;           // on return: the chosen folder
  QString rootFolder;     // where the dialog starts browsing when there is no initial folder
  QString initialFolder;  // folder selected when the dialog opens; empty: none
  QString title;          // text shown to the user; empty: kDefaultTitle
  int imageIndex = 0;     // kept for callers; always 0 here
  bool showStatusText = false;

  // Opens the dialog (modal to `owner`, or to no window). True when a folder
  // was chosen; `path` then holds it.
  bool Browse(QWidget* owner);

  // Asked for every folder the user selects; the OK button is enabled by
  // the answer. `status` is shown when showStatusText is set.
  virtual bool AcceptFolder(const QString& folder, QString* status);

  // Trailing blanks off, then one trailing slash off (the root stays "/").
  static QString TrimFolder(QString folder);
};

}  // namespace tavik
