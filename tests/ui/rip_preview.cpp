// SPDX-License-Identifier: GPL-3.0-or-later
// A review tool (not a test): the ripping windows side by side with sample
// content, for tools/screenshot-skins.sh. Run from the program folder.
#include <QApplication>
#include <QDir>
#include <QStyleFactory>
#include <QTimer>

#include <thread>

#include "app/tavik_app.h"
#include "core/state.h"
#include "disc/drives.h"
#include "pipeline/cd_job.h"
#include "pipeline/item_names.h"
#include "ui/drive_dialog_impl.h"
#include "ui/job_events.h"
#include "ui/list_window.h"
#include "ui/output_dialog.h"
#include "ui/progress_dialog.h"
#include "ui/resources.h"
#include "ui/rip_results.h"
#include "ui/target_format_dialog.h"

using namespace tavik;

int main(int argc, char** argv) {
  TavikApp::EnterProgramFolder();
  QApplication app(argc, argv);
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  TavikApp tavik;
  g_appFolder = QDir::currentPath().toStdString();
  g_outputFolder = g_appFolder + "/output/";
  g_discSources.push_back(g_appFolder + "/samples");
  NewSkin(g_commonSkin)->LoadSkin(QStringLiteral("skui/common.ui"));
  if (g_commonSkin->HasPalette()) QApplication::setPalette(g_commonSkin->Palette());
  ResetItemTags();

  auto* list = new ListWindow;
  list->move(10, 10);
  list->show();

  auto* drives = new DriveDialog;  // scans: the sample CD fills the list
  drives->move(10, 560);
  drives->show();

  g_currentItem = 2;
  g_itemTags[1].title = "Evening Lights";
  // The tag dialog's file line shows a name made by a pattern.
  SetItemNamePattern("%albumartist%/%album%/%track% - %title%");
  // A cover picture, shown small beside "Picture...".
  g_itemTags[1].coverPath = g_appFolder + "/credits/tavik_disc.png";
  auto* tags = new TargetFormatDialog;
  tags->move(330, 10);
  tags->show();

  auto* output = new OutputDialog;
  output->move(420, 560);
  output->show();

  auto* progress = new ProgressDialog(list->guiJob());
  progress->autoStart = false;
  progress->move(700, 10);
  progress->show();
  const std::string path = g_outputFolder + "Track 02";
  g_itemFormat[1] = kFormatOgg;
  // As a job's thread reports: through the events the dialog listens to.
  auto* events = new JobEvents(progress);
  progress->Listen(*events);
  std::thread([events, path] {
    events->ItemStarted(2, path);
    events->ItemProgress(2, 42);
  }).join();
  // The end of a CD job with the AccurateRip check, over the rows: each
  // row's result and the balloon with its two links.
  QTimer::singleShot(1500, list, [list] {
    CdJobSummary summary;
    const AccurateRipVerdict verdicts[] = {AccurateRipVerdict::kAccurate, AccurateRipVerdict::kNotAccurate,
                                           AccurateRipVerdict::kNotInDatabase};
    for (int item = 1; item <= 3; ++item) {
      CdTrackRecord r;
      r.item = item;
      r.accurateRip.verdict = verdicts[item - 1];
      r.accurateRip.confidence = 12;
      r.accurateRip.v2 = true;
      r.accurateRip.disagreeing = 3;
      summary.tracks.push_back(r);
      ItemOutcome o;
      o.item = item;
      o.status = ItemStatus::kComplete;
      summary.report.items.push_back(o);
    }
    ShowCdJobResults(*list->trackList()->box(), summary);
    list->ShowJobEndNote(QStringLiteral("3 files complete, 1 accurately ripped, 1 not accurate"), g_outputFolder,
                         g_outputFolder + "Tavik rip.log");
  });
  return QApplication::exec();
}
