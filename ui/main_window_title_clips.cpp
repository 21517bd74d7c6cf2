// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's commands that list a whole title, or every chapter of
// it, as clips.
#include <QAction>
#include <QKeySequence>

#include "core/log.h"
#include "core/messages.h"
#include "core/state.h"
#include "dvd/chapter_clips.h"
#include "ui/list_window.h"
#include "ui/main_window.h"

namespace tavik {

// Adds the two commands as window actions. Their shortcuts are application-wide, so Ctrl+Shift+A
// and Ctrl+Shift+W work while any window of the program has focus, not only this one.
void MainWindow::InstallTitleCommands() {
  struct Command {
    const char* name;
    const char* text;
    QKeySequence key;
    bool whole;
  };
  const Command commands[] = {
      {"add_every_chapter", "Add every chapter of this title", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A), false},
      {"add_whole_title", "Add the whole title", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_W), true},
  };
  for (const Command& c : commands) {
    auto* action = new QAction(QString::fromLatin1(c.text), this);
    action->setObjectName(QString::fromLatin1(c.name));
    action->setShortcut(c.key);
    action->setShortcutContext(Qt::ApplicationShortcut);
    // `c` is a reference into the local array, so only its flag is copied into the slot, which
    // outlives this loop.
    const bool whole = c.whole;
    connect(action, &QAction::triggered, this, [this, whole] { AddTitleClips(whole); });
    addAction(action);
  }
  // A right click on the window offers them.
  setContextMenuPolicy(Qt::ActionsContextMenu);
}

int MainWindow::AddEveryChapterOfTitle() { return AddTitleClips(false); }
int MainWindow::AddWholeTitle() { return AddTitleClips(true); }

// Every refusal goes through `note`, which keeps the reason, logs it, shows it in the list window
// when that is a ListWindow, and returns 0 clips. `titleNote_` is cleared first, so a success
// leaves it empty.
int MainWindow::AddTitleClips(bool wholeTitle) {
  titleNote_.clear();
  auto note = [this](const QString& text) {
    titleNote_ = text;
    LogLine("%s", text.toStdString().c_str());
    if (auto* list = dynamic_cast<ListWindow*>(g_listWnd.load())) list->ShowNote(text);
    return 0;
  };
  if (!DvdMode()) return note(QStringLiteral("Titles and chapters come from a DVD: choose one with Drive."));
  if (g_jobRunning.load() != 0) return note(QStringLiteral("A job is running: add clips once it has ended."));
  DvdPreviewPlayer* p = player_.get();
  // A shown menu or title 0 counts as no title playing, because the clips need the number of a
  // played title.
  if (p == nullptr || p->menuShown() || p->currentTitle() == 0) {
    return note(QStringLiteral("No title plays: play the title whose chapters you want."));
  }
  const auto title = static_cast<uint16_t>(p->currentTitle());
  std::vector<ClipMark> clips;
  std::string error;
  if (!ReadDvdTitleClips(g_drivePath, title, wholeTitle, &clips, &error)) {
    return note(QStringLiteral("Nothing added: %1.").arg(QString::fromStdString(error)));
  }
  const int listed = g_clipCount.load();
  // For example, with 5 clips already listed, room is kMaxItems − 5, and a title with more
  // chapters than that adds none of them.
  const int room = kMaxItems - listed;
  // All or nothing: a list that silently lacked the last chapters would rip
  // as if complete.
  if (static_cast<int>(clips.size()) > room) {
    return note(QStringLiteral("Title %1 has %2 chapters, and the list has room for %3 more clips (at most %4): "
                               "nothing added. Rip the title in parts with tavik-rip --chapters.")
                    .arg(title)
                    .arg(clips.size())
                    .arg(room)
                    .arg(kMaxItems));
  }
  // Each clip goes into the next free slot n with MP3 as its format. The track list window, or the
  // list window when there is none, is told to append it, and only then is the count raised to n +
  // 1.
  for (const ClipMark& c : clips) {
    const uint8_t n = g_clipCount.load();
    g_clips[n] = c;
    g_itemFormat[n] = kFormatMp3;
    SendMsg(g_trackListWnd.load() != nullptr ? g_trackListWnd.load() : g_listWnd.load(), MSG_LIST_FILL, 0,
            kListFillAppendClip);
    g_clipCount = static_cast<uint8_t>(n + 1);
  }
  // The current marks start afresh once the title's clips are listed.
  ResetCurrentClip();
  return static_cast<int>(clips.size());
}

}  // namespace tavik
