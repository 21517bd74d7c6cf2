// The three visible windows in their first form: skinned, placed and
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

class IconListBox;
class KeepDisplayAwake;

class PlaceholderListWindow : public SkinnedWindow {
  Q_OBJECT
 public:
  PlaceholderListWindow();
  std::vector<FallbackObject> FallbackObjects() const override;
  IconListBox* list() const { return list_; }

 protected:
  void OnObjectClicked(const QString& name) override;

 private:
  IconListBox* list_ = nullptr;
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

// Makers of the three windows above, for the agent window.
AgentWindow::Factories DefaultWindowFactories();

}  // namespace tavik
