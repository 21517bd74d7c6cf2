// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/tavik_app.h"

#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QMessageBox>
#include <QStandardPaths>
#include <cstdio>
#include <cstdlib>

#include "app/agent_window.h"
#include "app/instance_beacon.h"
#include "app/instance_lock_path.h"
#include "ui/output_folder.h"
#include "ui/settings_store.h"
#include "core/log.h"
#include "core/state.h"
#include "disc/drives.h"
#include "core/ring_buffer.h"
#include "ui/window_factory.h"
#include "ui/skinned_window.h"

namespace tavik {

namespace {
TavikApp* g_instance = nullptr;

// The process's last words before EndProcess ends it: the instance lock goes back.
void GiveBackInstanceLock() {
  if (g_instance != nullptr) g_instance->ReleaseInstanceLock();
}
}  // namespace

StartMode ParseStartSwitch(const std::string& tail) {
  StartMode mode;
  if (tail == kSwitchSafeMode) {
    mode.safeMode = true;
    mode.useRing501 = true;
  } else if (tail == kSwitchRing501) {
    mode.useRing501 = true;
  }
  return mode;
}

std::string CommandTail(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  return tail;
}

TavikApp::TavikApp() {
  ResetSharedState();
  g_instance = this;
  SetLastWords(&GiveBackInstanceLock);
}

TavikApp::~TavikApp() {
  agent_.reset();
  ReleaseInstanceLock();
  ExitInstance();
  if (g_instance == this) g_instance = nullptr;
}

TavikApp* TavikApp::Instance() { return g_instance; }

QString TavikApp::InstanceLockPath() { return TavikInstanceLockPath(); }

bool TavikApp::HoldsInstanceLock() const { return lock_ != nullptr && lock_->isLocked(); }

void TavikApp::ReleaseInstanceLock() {
  beacon_.reset();
  if (lock_ != nullptr) lock_->unlock();
  lock_.reset();
}

QString TavikApp::EnterProgramFolder() {
  auto holdsData = [](const QString& dir) { return QFileInfo(dir + QStringLiteral("/skui")).isDir(); };
  const QString current = QDir::currentPath();
  if (holdsData(current)) return current;
  // The program's own folder, from the running executable.
  const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
  if (!exe.isEmpty()) {
    const QString dir = QFileInfo(exe).absolutePath();
    // Build tree: bin/ itself. Installed: bin/../share/tavik, or, for the
    // programs kept in lib/tavik/, lib/tavik/../../share/tavik.
    for (const QString& candidate : {dir, QDir::cleanPath(dir + QStringLiteral("/../share/tavik")),
                                     QDir::cleanPath(dir + QStringLiteral("/../../share/tavik"))}) {
      if (holdsData(candidate) && QDir::setCurrent(candidate)) return candidate;
    }
  }
  LogLine("no data folder (skui, guide, misc, bgfx) found; running in %s", qPrintable(current));
  return current;
}

bool TavikApp::Startup(const std::string& tail) {
  // The current folder is the program folder; every data path builds on it.
  g_appFolder = QDir::currentPath().toStdString();
  while (g_appFolder.size() > 1 && g_appFolder.back() == '/') g_appFolder.pop_back();

  const StartMode mode = ParseStartSwitch(tail);
  LogLine("start: %s", mode.safeMode     ? "safe mode, ring buffers in 5.01 locking mode"
                       : mode.useRing501 ? "ring buffers in 5.01 locking mode"
                                         : "normal");
  g_safeMode = mode.safeMode;
  g_useRing501 = mode.useRing501;
  g_pcmRing.SetLockingMode(g_useRing501);
  g_sectorRing.SetLockingMode(g_useRing501);

  // A build-tree copy writes beside itself; an installed copy files the
  // music where users look for it, in their music folder.
  g_outputFolder = DefaultOutputFolder(g_appFolder);

  // One instance per user. A lock left by a process that died is taken over.
  auto lock = std::make_unique<QLockFile>(InstanceLockPath());
  if (!lock->tryLock(0)) {
    // The first instance's windows come to the front, under this notice.
    if (!InstanceBeacon::Knock(InstanceSocketPath(InstanceLockPath()))) LogLine("instance: the first one did not answer");
    QMessageBox box(QMessageBox::Information, QString::fromLatin1(kSecondInstanceCaption),
                    QString::fromLatin1(kSecondInstanceText), QMessageBox::Ok);
    box.exec();
    return false;
  }
  lock_ = std::move(lock);
  beacon_ = std::make_unique<InstanceBeacon>();
  beacon_->Listen(InstanceSocketPath(InstanceLockPath()));

  for (ClipMark& clip : g_clips) clip.chapter = 1;

  // The sample discs beside the program are offered as drives, so there is
  // something to rip on a machine without an optical drive.
  const std::string samples = g_appFolder + "/samples";
  if (QFileInfo(QString::fromStdString(samples)).isDir()) g_discSources.push_back(samples);
  return true;
}

int TavikApp::Run(const std::string& tail, const std::vector<std::string>& discNames) {
  if (!Startup(tail)) return 0;
  LoadUserSettings();  // before any window opens; safe mode keeps the defaults
  // Disc images and DVD folders named on the command line are offered as
  // drives too.
  for (const std::string& name : discNames) g_discSources.push_back(name);
  // The agent window runs the program; the process normally ends through
  // the quit sequence, which never returns here.
  QApplication::setQuitOnLastWindowClosed(false);
  agent_ = std::make_unique<AgentWindow>(DefaultWindowFactories(), AgentWindow::Options{});
  agent_->show();
  const int code = QApplication::exec();
  agent_.reset();
  const int exitCode = ExitInstance();
  return code != 0 ? code : exitCode;
}

int TavikApp::ExitInstance() {
  for (SkinHandle* slot : {&g_mainSkin, &g_listSkin, &g_guideSkin, &g_commonSkin}) {
    SkinHandle held = std::move(*slot);
    slot->reset();
    held.reset();
  }
  return 0;
}

}  // namespace tavik
