// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/rip_results.h"

#include "pipeline/accuraterip_db.h"
#include "ui/list_window.h"

namespace tavik {

namespace {

// The row's own text ends where the result words begin. The list is
// narrow: the words are short (about ten characters fit after "CD Track 01"
// at every scale) and the tool tip has the whole result.
const QString kResultSeparator = QStringLiteral("  ");

bool PassesDiffer(const CdTrackRecord& r) { return r.tested && r.testCrc != r.copyCrc; }

}  // namespace

QString TrackResultWords(const CdTrackRecord& r) {
  if (PassesDiffer(r)) return QStringLiteral("suspicious");
  switch (r.accurateRip.verdict) {
    case AccurateRipVerdict::kAccurate:
      return QStringLiteral("\u2714 (%1)").arg(r.accurateRip.confidence);
    case AccurateRipVerdict::kNotAccurate:
      return QStringLiteral("suspicious");
    case AccurateRipVerdict::kNotInDatabase:
      return QStringLiteral("unknown");
    case AccurateRipVerdict::kNotChecked:
      break;
  }
  // The check was on but the database could not be asked.
  return r.accurateRip.reason.empty() ? QString() : QStringLiteral("unchecked");
}

QString TrackResultToolTip(const CdTrackRecord& r, const ItemOutcome* outcome) {
  QStringList lines;
  lines << QStringLiteral("AccurateRip: ") + QString::fromStdString(AccurateRipText(r.accurateRip));
  if (r.tested) {
    lines << (PassesDiffer(r) ? QStringLiteral("Test and copy differ (test CRC %1, copy CRC %2)")
                                    .arg(QString::fromStdString(HexWord(r.testCrc)),
                                         QString::fromStdString(HexWord(r.copyCrc)))
                              : QStringLiteral("Test and copy agree (CRC %1)").arg(QString::fromStdString(HexWord(r.copyCrc))));
  }
  if (outcome != nullptr) lines << QStringLiteral("Outcome: ") + QString::fromStdString(ItemStatusText(*outcome));
  return lines.join(QLatin1Char('\n'));
}

void ShowCdJobResults(TrackListBox& box, const CdJobSummary& summary) {
  for (int row = 0; row < box.count(); ++row) {
    QListWidgetItem* item = box.item(row);
    QString text = item->text();
    const int cut = text.indexOf(kResultSeparator);
    if (cut >= 0) text.truncate(cut);
    QString tip;
    const int number = box.ItemOfRow(row);
    for (const CdTrackRecord& r : summary.tracks) {
      if (r.item != number || number < 1) continue;
      const QString words = TrackResultWords(r);
      if (!words.isEmpty()) text += kResultSeparator + words;
      const ItemOutcome* outcome = nullptr;
      for (const ItemOutcome& o : summary.report.items) {
        if (o.item == number) outcome = &o;
      }
      tip = TrackResultToolTip(r, outcome);
    }
    item->setText(text);
    item->setToolTip(tip);
  }
}

}  // namespace tavik
