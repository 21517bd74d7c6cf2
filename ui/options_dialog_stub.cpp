// Stand-in until the options dialog exists: changes nothing.
#include "core/log.h"
#include "ui/options_dialog.h"

namespace tavik {

bool RunOptionsDialog(QWidget*) {
  LogLine("options dialog not available yet");
  return false;
}

}  // namespace tavik
