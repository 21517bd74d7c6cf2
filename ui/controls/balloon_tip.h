// SPDX-License-Identifier: GPL-3.0-or-later
// A balloon-shaped tooltip for the controls of a dialog: shown a short
// delay after the mouse stops over a control that has a tool text, with its
// tip exactly at the cursor; hidden when the mouse moves on, leaves, or a
// button is pressed.
#pragma once

#include <QBasicTimer>
#include <QFont>
#include <QHash>
#include <QIcon>
#include <QPainterPath>
#include <QPoint>
#include <QPointer>
#include <QVector>
#include <QWidget>
#include <functional>

namespace tavik {

class BalloonTip : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kShowTimer = 100;
  static constexpr int kWatchTimer = 101;
  static constexpr int kWatchPeriodMs = 500;

  BalloonTip();
  ~BalloonTip() override;

  // Makes the balloon belong to `parent`'s window and relays that window's
  // mouse events to it (RelayEvent) from then on.
  void Create(QWidget* parent);
  // Gives a control a balloon; a second call for it replaces text and icon.
  void AddTool(QWidget* control, const QString& text, const QIcon& icon = {});
  // Feed of the owner's events: mouse moves start the show timer or hide,
  // button presses hide.
  void RelayEvent(QObject* target, QEvent* event);

  // Shows a balloon with its tip at `anchor` (screen coordinates) at once;
  // it stays until a mouse button is pressed or Hide() is called.
  void ShowAt(const QPoint& anchor, const QString& text, const QIcon& icon = {});
  void Hide();

  // A link line under the text of balloons shown with ShowAt: clicking it
  // runs `run` and hides the balloon (a click elsewhere on it just hides
  // it). SetAction makes it the only link (an empty label: none); AddAction
  // puts another line under the links there are. Tool balloons never carry
  // one.
  void SetAction(const QString& label, std::function<void()> run);
  void AddAction(const QString& label, std::function<void()> run);
  // The first link's label (empty: none), the number of links, a link's label.
  QString actionLabel() const { return actions_.isEmpty() ? QString() : actions_.front().label; }
  int actionCount() const { return static_cast<int>(actions_.size()); }
  QString actionLabel(int index) const { return index >= 0 && index < actionCount() ? actions_[index].label : QString(); }
  // Runs the first link of the balloon on screen as a click on it would
  // (the keyboard's way to it). False when no balloon with a link is shown.
  bool RunAction();
  // Where a link is drawn (widget coordinates); empty without one.
  QRect ActionRect(int index = 0) const;
  // Hides a balloon shown with ShowAt after `ms` (0: it stays).
  void HideAfter(int ms);
  bool hideTimerActive() const { return hideTimer_.isActive(); }

  int showDelay = 500;  // ms

  // Current state, for the owner and tests.
  QPoint anchor() const { return anchor_; }
  bool HasTool(const QWidget* control) const { return tools_.contains(const_cast<QWidget*>(control)); }
  int ToolCount() const { return static_cast<int>(tools_.size()); }
  const QString& text() const { return text_; }
  // The balloon's outline for the current text and icon: the rounded box
  // (0, 0, w, h) and its tip, which ends at (w - 12, h + 15).
  QPainterPath Shape(QSize* box = nullptr) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void timerEvent(QTimerEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;

 private:
  struct Tool {
    QString text;
    QIcon icon;
  };
  void SetIcon(const QIcon& icon);
  void ShowNow();
  void HideBalloon();

  QPointer<QWidget> parent_;
  QHash<QWidget*, Tool> tools_;
  QString text_;
  QIcon icon_;
  int iconWidth_ = 0;
  int iconHeight_ = 0;
  QFont font_;
  QPoint anchor_{-1, -1};
  QBasicTimer showTimer_;
  QBasicTimer watchTimer_;
  QBasicTimer hideTimer_;
  struct Action {
    QString label;
    std::function<void()> run;
  };
  QVector<Action> actions_;
  bool actionShown_ = false;  // the balloon on screen carries the links
};

}  // namespace tavik
