// The three visible windows in their first form: skinned, placed and
// registered, with the commands of the shell (quit, minimise, guide, web
// page) working. The disc list, player and guide browser come later and
// replace these through the factories.
#pragma once

#include <QPointer>
#include <memory>

#include "app/agent_window.h"
#include "ui/skinned_window.h"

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

// Makers of the three windows above, for the agent window.
AgentWindow::Factories DefaultWindowFactories();

}  // namespace tavik
