// "Output ...": the folder the files are written to. "..." browses for a
// folder, "OK" stores the path, "Go to that folder" stores it and opens the
// folder in the file manager, Cancel changes nothing.
#pragma once

#include <QDialog>
#include <QTimer>
#include <functional>

class QLineEdit;
class QPushButton;

namespace tavik {

class BalloonTip;

class OutputDialog : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kFillTimerMs = 50;  // timer 0
  static constexpr int kBalloonDelayMs = 320;

  explicit OutputDialog(QWidget* parent = nullptr);

  // A browsed folder as it goes into the box: with one trailing separator.
  static QString WithSeparator(const QString& folder);

  QLineEdit* pathEdit() const { return edit_; }
  BalloonTip* balloon() const { return balloon_; }

  // Replaceable for tests: the folder chooser (true and the folder when one
  // was chosen) and the file manager.
  std::function<bool(QWidget*, QString*)> browse;
  std::function<void(const std::string&)> openFolder;

 private:
  void Browse();
  void Store();

  QLineEdit* edit_ = nullptr;
  BalloonTip* balloon_ = nullptr;
  QTimer fillTimer_;
};

}  // namespace tavik
