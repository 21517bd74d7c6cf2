// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers for the encoder tests: known PCM, a writer thread that feeds
// g_pcmRing as a job's source thread would, and ffmpeg/ffprobe to read the
// results back.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/log.h"
#include "core/state.h"
#include "encode/item_file.h"
#include "support/test_support.h"

namespace tavik::test {

// Interleaved 16-bit stereo: a sine on each side.
struct Tone {
  double freq = 440;
  double amp = 0.5;  // of full scale
};
std::vector<uint8_t> StereoSine(uint32_t rate, size_t frames, Tone left, Tone right);

// Resets the shared state for a job of this kind, allocates g_pcmRing if it
// has no storage, resets it and sets g_jobRunning.
void StartJob(int32_t discKind);

// Feeds bytes into g_pcmRing from its own thread in 26-frame blocks.
// Normally it sets endOfStream at the end. With stopAfter set it writes that
// many bytes, waits until the reader has taken half of them, then stops the job
// (g_jobRunning 0) and marks the end, as the progress dialog's Stop does.
class RingWriter {
 public:
  explicit RingWriter(std::vector<uint8_t> bytes, std::optional<size_t> stopAfter = std::nullopt);
  ~RingWriter();
  void Join();
  // True when every Write was accepted.
  bool allWritten() const { return allWritten_.load(); }

 private:
  std::vector<uint8_t> bytes_;
  std::optional<size_t> stopAfter_;
  std::atomic<bool> allWritten_{false};
  std::thread thread_;
};

// The first audio stream of a file, decoded by ffmpeg.
struct Decoded {
  bool ok = false;           // ffmpeg decoded the file without error
  std::string log;          // ffmpeg's messages
  int rate = 0;
  int channels = 0;
  std::vector<int16_t> samples;  // interleaved, ffmpeg's channel order
  size_t frames() const { return channels > 0 ? samples.size() / static_cast<size_t>(channels) : 0; }
};
Decoded DecodeWithFfmpeg(const std::filesystem::path& file);

// Frequency (from rising zero crossings) and RMS (of full scale) of one
// channel, over the middle of the signal (skipping `edgeSeconds` each end).
double ChannelFrequency(const Decoded& d, int channel, double edgeSeconds = 0.2);
double ChannelRms(const Decoded& d, int channel, double edgeSeconds = 0.2);

// A sound case of a lossy encoder: the settings changed, the tones fed in,
// the rate and channels the file must have, and per decoded channel
// (ffmpeg's order: FL FR FC LFE BL BR) frequency and RMS of full scale;
// frequency 0 = silent.
struct SoundCase {
  const char* name;
  int32_t discKind;
  std::function<void(Settings&)> change;
  Tone left, right;
  int rate, channels;
  std::vector<std::pair<double, double>> expect;
};
std::string SoundCaseName(const ::testing::TestParamInfo<SoundCase>& info);

// Every decoded channel at its expected frequency (within 1 %) and RMS
// (within 8 %); a silent one below 0.002 of full scale.
void ExpectChannels(const Decoded& d, const std::vector<std::pair<double, double>>& expect);

// ffprobe's view of a file: container and stream tags (keys lower-cased as
// ffprobe gives them) and the container duration in seconds.
struct Probe {
  bool ok = false;
  std::map<std::string, std::string> tags;
  double duration = 0;
};
Probe ProbeWithFfprobe(const std::filesystem::path& file);

// The MPEG audio frames of an MP3 file (after an ID3v2 tag), read from
// their headers; the scan stops at the first byte that starts no frame.
struct Mp3Frame {
  int version = 0;  // 1 = MPEG-1, 2 = MPEG-2, 25 = MPEG-2.5
  int kbps = 0;
  int rate = 0;
  int mode = 0;     // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
  bool info = false;  // the info frame ("Xing" / "Info") that starts the audio
};
struct Mp3Scan {
  size_t tagBytes = 0;      // ID3v2 tag at the start
  std::vector<Mp3Frame> frames;
  size_t trailingBytes = 0; // bytes after the last frame
};
Mp3Scan ScanMp3(const std::vector<uint8_t>& bytes);

// The pages of an Ogg file, read from their headers: the first packets
// (the three Vorbis headers) and how the stream ends.
struct OggScan {
  bool ok = false;                // every byte belongs to a page
  size_t pages = 0;
  std::vector<uint32_t> serials;  // of every page
  std::vector<std::vector<uint8_t>> headerPackets;  // the first three packets
  bool lastPageEos = false;
  int64_t lastGranule = -1;
};
OggScan ScanOgg(const std::vector<uint8_t>& bytes);

// Fields of the Vorbis identification header (packet 1).
struct VorbisIdHeader {
  int channels = 0;
  uint32_t rate = 0;
  int32_t bitrateMax = 0, bitrateNominal = 0, bitrateMin = 0;
};
std::optional<VorbisIdHeader> ParseVorbisId(const std::vector<uint8_t>& packet);
// "KEY=value" entries of the Vorbis comment header (packet 2), in order.
std::optional<std::vector<std::string>> ParseVorbisComments(const std::vector<uint8_t>& packet);

// Sets RLIMIT_FSIZE for the scope (SIGXFSZ ignored), so writes beyond
// `bytes` fail as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(uint64_t bytes);
  ~FileSizeLimit();

 private:
  uint64_t oldCur_ = 0;
  uint64_t oldMax_ = 0;
  void (*oldHandler_)(int) = nullptr;
};

// A job's view of one encoder: feeds PCM from a writer thread and runs the
// encoder in this thread (as the CD job does) or in a thread of its own,
// waiting for g_encoderDone (as the DVD job does). Collects the log.
class EncoderTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The encoder under test, on its job's path.
  virtual void RunEncoder() = 0;
  virtual std::string JobPath() const = 0;

  void Encode(std::vector<uint8_t> pcm, bool ownThread = false, std::optional<size_t> stopAfter = std::nullopt);
  // The last message to the progress window was MSG_PROGRESS 100.
  bool ReportedEnd();
  std::string Log();

  TempDir dir_;
  RecordingWindow window_;
  std::vector<uint8_t> doneFile_;  // the file when g_encoderDone was seen (own thread)
  bool writerFinished_ = false;    // every Write was accepted

 private:
  LogSink oldSink_;
  std::mutex logMutex_;
  std::string log_;
};

// The Debian interpreter, which has python3-mutagen (a version manager's
// python3 earlier on PATH may not).
std::string SystemPython();
// True when that interpreter can import `module` (e.g. "mutagen").
bool HavePythonModule(const std::string& module);
// Runs `script` with that interpreter and `args`; its "KEY=value" lines
// (the first '=' splits). Records a test failure when the script fails.
std::map<std::string, std::string> PythonKeyValues(const std::string& script, const std::vector<std::string>& args);

// ".flac", ".opus", ".mp3" or ".ogg" (any other format).
const char* FormatExtension(uint8_t format);

// An encoder test whose items may be FLAC, Opus, MP3 or Ogg Vorbis, read
// back with mutagen (skipped, or failed under CI, without it): the encoder
// of the item's format on its job's path.
class AnyFormatEncoderTest : public EncoderTest {
 protected:
  void SetUp() override;
  void RunEncoder() override;
  std::string JobPath() const override { return path_; }

  // The shared state an item's encoding starts from: item `item` as
  // `format` into `path`, the ring emptied, the job running. The outcome
  // the item's encoder reports into.
  ItemOutcome* BeginItem(int item, uint8_t format, const std::string& path);

  uint8_t format_ = kFormatFlac;
  std::string path_;
};

}  // namespace tavik::test
