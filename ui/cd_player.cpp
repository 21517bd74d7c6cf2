// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/cd_player.h"

#include <algorithm>

#if TAVIK_HAVE_MULTIMEDIA
#include <QAudioFormat>
#include <QAudioSink>
#include <QAudioDevice>
#include <QMediaDevices>
#endif

#include "core/log.h"
#include "platform/cd_access.h"

namespace tavik {

namespace {
constexpr uint32_t kFramesPerRead = 26;
// 44100 frames per second × 4 bytes (two 16-bit channels) × 2 seconds = 352800 bytes; Push waits
// while the queue is at or above this size.
constexpr size_t kQueueLimit = 2 * 44100 * 4;  // two seconds of CD audio
}  // namespace

// The bytes between the reading thread and the audio output, which pulls
// them on the GUI thread.
class CdPcmQueue : public QIODevice {
 public:
  explicit CdPcmQueue(QObject* parent) : QIODevice(parent) {}
  // Sequential, so the audio output reads the queue as a stream and never seeks in it.
  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    // Adds the bytes QIODevice has already buffered to those still queued here.
    return static_cast<qint64>(bytes_.size()) + QIODevice::bytesAvailable();
  }
  // Writer side (reading thread): waits while the queue is full; false when
  // told to stop.
  bool Push(const uint8_t* data, size_t len, const std::atomic<bool>& stop) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The size check happens before the insert, so one push can take the queue past the limit by
    // up to len bytes.
    cv_.wait(lock, [&] { return stop.load() || bytes_.size() < kQueueLimit; });
    if (stop.load()) return false;
    bytes_.insert(bytes_.end(), data, data + len);
    return true;
  }
  // Wakes a writer blocked in Push so that it sees the stop flag.
  void WakeAll() { cv_.notify_all(); }
  uint64_t taken() const { return taken_.load(); }

 protected:
  qint64 readData(char* data, qint64 maxlen) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // Copies at most maxlen bytes, treating a negative maxlen as 0; an empty queue yields 0 bytes.
    const size_t n = std::min(bytes_.size(), static_cast<size_t>(std::max<qint64>(0, maxlen)));
    std::copy_n(bytes_.begin(), n, data);
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(n));
    taken_ += n;
    // Reading frees room, so a writer waiting for space is woken.
    cv_.notify_all();
    return static_cast<qint64>(n);
  }
  // The device is read-only: writing always fails.
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<uint8_t> bytes_;
  std::atomic<uint64_t> taken_{0};
};

// Reads the TOC and takes the track's length from where the next entry starts; the drive handle is
// closed before the entries are examined.
bool ReadCdTrackExtent(const std::string& drive, int track, CdTrackExtent* out) {
  CdAccess& cd = CurrentCdAccess();
  const CdHandle h = cd.GetCDHandle(drive);
  if (h == 0) return false;
  CdToc toc{};
  const bool read = cd.ReadTOC(h, toc) == kCdOk;
  cd.CloseCDHandle(h);
  if (!read) return false;
  for (int i = 0; i + 1 < kCdTocMaxEntries; ++i) {
    const CdTocEntry e = TocEntryAt(toc, i);
    if (e.track != track) continue;
    const CdTocEntry next = TocEntryAt(toc, i + 1);
    // The track must be followed by a real entry that starts later: a start of 150 followed by
    // 16000 gives 15850 sectors.
    if (next.track == 0 || next.startSector <= e.startSector) return false;
    out->startSector = e.startSector;
    out->sectors = next.startSector - e.startSector;
    // A clear data-track bit marks an audio track.
    out->audio = (e.adrControl & kTocDataTrackBit) == 0;
    return true;
  }
  return false;
}

CdTrackPlayer::CdTrackPlayer(QObject* parent) : QObject(parent) {}

// Stop joins the reading thread before the sink and the queue are deleted.
CdTrackPlayer::~CdTrackPlayer() { Stop(); }

uint64_t CdTrackPlayer::bytesPlayed() const { return queue_ != nullptr ? queue_->taken() : 0; }

uint32_t CdTrackPlayer::Play(const std::string& drive, int track) {
  Stop();
  CdTrackExtent extent;
  if (!ReadCdTrackExtent(drive, track, &extent) || !extent.audio) return 0;
  // 75 sectors per second: 15850 sectors gives 211 seconds.
  const uint32_t seconds = extent.sectors / 75;
#if TAVIK_HAVE_MULTIMEDIA
  const QAudioDevice device = QMediaDevices::defaultAudioOutput();
  if (!device.isNull()) {
    QAudioFormat format;
    format.setSampleRate(44100);
    format.setChannelCount(2);
    format.setSampleFormat(QAudioFormat::Int16);
    // 44.1 kHz stereo 16-bit is the CD audio layout; if the device does not support it, sink_
    // stays null.
    if (device.isFormatSupported(format)) {
      queue_ = new CdPcmQueue(this);
      queue_->open(QIODevice::ReadOnly);
      auto* sink = new QAudioSink(device, format, this);
      sink_ = sink;
      stop_ = false;
      // The reading thread starts before the sink, so the queue it pushes into already exists and
      // is open.
      reader_ = std::thread(&CdTrackPlayer::ReadLoop, this, drive, extent.startSector, extent.sectors);
      sink->start(queue_);
    }
  }
#endif
  // Even without a sound device, the track length is still returned so the caller can time the
  // track.
  if (sink_ == nullptr) LogLine("CD playback: no sound device; the track is timed but not heard");
  return seconds;
}

void CdTrackPlayer::ReadLoop(std::string drive, uint32_t start, uint32_t sectors) {
  CdAccess& cd = CurrentCdAccess();
  const CdHandle h = cd.GetCDHandle(drive);
  if (h == 0) return;
  CdReadBlockPtr block = NewCdReadBlock(kFramesPerRead);
  // Reads in chunks until the track is done, stop is set, or a read or push fails; the last chunk
  // is shorter, so 100 sectors are read as 26, 26, 26 and 22.
  for (uint32_t done = 0; block && done < sectors && !stop_.load();) {
    const uint32_t n = std::min(kFramesPerRead, sectors - done);
    block->startFrame = start + done;
    block->frameCount = n;
    // Reset before each read; the read fills in the data length and offset.
    block->dataLength = 0;
    block->dataOffset = 0;
    if (cd.ReadCDAudioLBA(h, *block) != kCdOk) break;
    // Push waits while the queue is full and returns false once stop is set.
    if (!queue_->Push(block->data + block->dataOffset, block->dataLength, stop_)) break;
    done += n;
  }
  cd.CloseCDHandle(h);
}

void CdTrackPlayer::Stop() {
  stop_ = true;
  // The flag is set first and the blocked Push is woken before the join; otherwise the join could
  // wait forever on a full queue.
  if (queue_ != nullptr) queue_->WakeAll();
  if (reader_.joinable()) reader_.join();
#if TAVIK_HAVE_MULTIMEDIA
  // The sink is stopped and deleted before the queue it reads from.
  if (auto* sink = qobject_cast<QAudioSink*>(sink_)) sink->stop();
#endif
  delete sink_;
  sink_ = nullptr;
  delete queue_;
  queue_ = nullptr;
}

}  // namespace tavik
