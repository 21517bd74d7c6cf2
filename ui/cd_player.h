// SPDX-License-Identifier: GPL-3.0-or-later
// CD playback for the main window's transport: a track is read through the
// project's CD access layer (so disc images play as drives do) on a thread
// of its own and handed to Qt Multimedia's audio output. Without a sound
// device nothing is played, but the track's length is still reported, so the
// main window's elapsed-time display runs as usual.
#pragma once

#include <QIODevice>
#include <QObject>
#include <QPointer>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace tavik {

// Track position read from a disc's table of contents.
struct CdTrackExtent {
  uint32_t startSector = 0;
  uint32_t sectors = 0;
  bool audio = false;
};
// The extent of `track` on `drive`; false when the drive or the track
// cannot be read.
bool ReadCdTrackExtent(const std::string& drive, int track, CdTrackExtent* out);

class CdPcmQueue;

class CdTrackPlayer : public QObject {
  Q_OBJECT
 public:
  explicit CdTrackPlayer(QObject* parent = nullptr);
  ~CdTrackPlayer() override;

  // Stops what plays and starts `track` of `drive`. Returns the track's
  // length in whole seconds, 0 when it cannot be played.
  uint32_t Play(const std::string& drive, int track);
  void Stop();
  bool playing() const { return reader_.joinable(); }
  // Bytes of audio handed to the output so far (tests).
  uint64_t bytesPlayed() const;
  // Whether a sound device takes the audio.
  bool hasOutput() const { return sink_ != nullptr; }

 private:
  void ReadLoop(std::string drive, uint32_t start, uint32_t sectors);

  std::thread reader_;
  std::atomic<bool> stop_{false};
  CdPcmQueue* queue_ = nullptr;
  QObject* sink_ = nullptr;
};

}  // namespace tavik
