// The main and guide windows in their first form: skinned, placed and
// registered, with the commands of the shell (quit, minimise, guide, web
// page) working. The disc list, player and guide browser come later and
// replace these through the factories.
#pragma once

#include <QPointer>
#include <memory>

#include "app/agent_window.h"
#include "ui/skinned_window.h"

class QTextBrowser;

namespace tavik {

class KeepDisplayAwake;

class PlaceholderMainWindow : public SkinnedWindow {
  Q_OBJECT
 public:
  PlaceholderMainWindow();
  ~PlaceholderMainWindow() override;
  std::vector<FallbackObject> FallbackObjects() const override;
  MsgResult HandleMessage(uint32_t msg, WParam wParam, LParam lParam) override;

 protected:
  void OnObjectClicked(const QString& name) override;
  void changeEvent(QEvent* e) override;

 private:
  void MinimiseAll();
  std::unique_ptr<KeepDisplayAwake> keepAwake_;
};

class PlaceholderGuideWindow : public SkinnedWindow {
  Q_OBJECT
 public:
  PlaceholderGuideWindow();
  std::vector<FallbackObject> FallbackObjects() const override;
  MsgResult HandleMessage(uint32_t msg, WParam wParam, LParam lParam) override;
  QString HomePage() const;

 protected:
  void OnObjectClicked(const QString& name) override;

 private:
  QTextBrowser* page_ = nullptr;
};

// Makers of the three windows (the list window and the two above), for the
// agent window.
AgentWindow::Factories DefaultWindowFactories();

}  // namespace tavik
