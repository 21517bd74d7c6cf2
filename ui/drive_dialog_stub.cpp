// Stand-in until the drive dialog exists: reports that nothing was chosen.
#include "core/log.h"
#include "ui/drive_dialog.h"

namespace tavik {

bool RunDriveDialog(QWidget*) {
  LogLine("drive dialog not available yet");
  return false;
}

}  // namespace tavik
