// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/cd_lookup.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/log.h"
#include "core/state.h"
#include "online/cover_art.h"
#include "online/disc_lookup.h"
#include "ui/list_window.h"
#include "ui/release_dialog.h"

namespace tavik {
namespace {

constexpr int kTimeoutMs = 10000;

// Lookup threads. Each only computes and posts its result to the
// application object (which outlives every window); it never touches a
// window or the item table itself.
class Workers {
 public:
  ~Workers() { JoinAll(); }
  void Run(std::function<void()> work) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++busy_;
    threads_.emplace_back([this, work = std::move(work)] { work(); });
  }
  void Done() { --busy_; }
  bool Busy() const { return busy_.load() > 0; }
  void JoinAll() {
    std::vector<std::thread> threads;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      threads.swap(threads_);
    }
    for (std::thread& t : threads) {
      if (t.joinable()) t.join();
    }
  }

 private:
  std::mutex mutex_;
  std::vector<std::thread> threads_;
  std::atomic<int> busy_{0};
};

Workers& TheWorkers() {
  static Workers workers;
  return workers;
}

// Counts the choices of a disc: a result of an older choice is dropped.
uint64_t g_generation = 0;

// The result arrives on the GUI thread: is it still wanted?
bool StillWanted(uint64_t generation, const std::string& drivePath) {
  if (generation != g_generation || g_discKind != kDiscAudioCd || g_drivePath != drivePath) {
    LogLine("online lookup: another disc was chosen meanwhile; its result is not used");
    return false;
  }
  if (RipCommandsBlocked()) {
    LogLine("online lookup: a job runs; the tags found are not applied");
    return false;
  }
  return true;
}

void Post(std::function<void()> onGuiThread) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) {
    TheWorkers().Done();
    return;
  }
  QMetaObject::invokeMethod(
      app,
      [f = std::move(onGuiThread)] {
        f();
        TheWorkers().Done();
      },
      Qt::QueuedConnection);
}

void FetchCover(const std::string& mbid, uint64_t generation, const std::string& drivePath) {
  if (mbid.empty()) return;
  TheWorkers().Run([mbid, generation, drivePath] {
    const online::CoverResult cover = online::FetchFrontCover(mbid, kTimeoutMs);
    Post([cover, generation, drivePath] {
      if (!cover.message.empty()) {
        LogLine("online lookup: %s", cover.message.c_str());
        return;
      }
      if (!StillWanted(generation, drivePath)) return;
      online::ApplyCoverPath(cover.path);
      LogLine("online lookup: cover %s", cover.path.c_str());
    });
  });
}

void Handle(const online::DiscLookup& found, uint64_t generation, const std::string& drivePath,
            QPointer<QWidget> parent) {
  if (!found.result.message.empty()) {
    LogLine("online lookup: %s", found.result.message.c_str());
    return;
  }
  if (!StillWanted(generation, drivePath)) return;
  const auto& releases = found.result.releases;
  size_t pick = 0;
  if (releases.size() > 1) {
    const int chosen = ChooseRelease(releases, parent.data());
    if (chosen < 0) {
      LogLine("online lookup: no release chosen; the tags stay as they are");
      return;
    }
    // The dialog ran its own event loop: look again.
    if (!StillWanted(generation, drivePath)) return;
    pick = static_cast<size_t>(chosen);
  }
  online::ApplyRelease(releases[pick], found.firstTrack);
  LogLine("online lookup: tags from MusicBrainz: %s", online::DescribeRelease(releases[pick]).c_str());
  FetchCover(releases[pick].mbid, generation, drivePath);
}

}  // namespace

void StartCdLookup(QWidget* dialogParent) {
  const uint64_t generation = ++g_generation;
  if (!g_settings.onlineLookup || g_discKind != kDiscAudioCd || g_chosenDriveIndex >= g_driveCount) return;
  const CdToc toc = g_drives[g_chosenDriveIndex].toc;
  const std::string drivePath = g_drivePath;
  QPointer<QWidget> parent(dialogParent);
  // The threads need the application object (Qt Network): they are waited
  // for before it goes, at quit and wherever it is destroyed without one.
  static bool joinAtQuit = [] {
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { JoinCdLookups(); });
    qAddPostRoutine([] { JoinCdLookups(); });
    return true;
  }();
  (void)joinAtQuit;
  LogLine("online lookup: asking MusicBrainz about the disc");
  TheWorkers().Run([toc, generation, drivePath, parent] {
    online::LookupOptions options;
    options.timeoutMs = kTimeoutMs;
    const online::DiscLookup found = online::LookUpToc(toc, options);
    Post([found, generation, drivePath, parent] { Handle(found, generation, drivePath, parent); });
  });
}

bool CdLookupBusy() { return TheWorkers().Busy(); }

void JoinCdLookups() { TheWorkers().JoinAll(); }

}  // namespace tavik
