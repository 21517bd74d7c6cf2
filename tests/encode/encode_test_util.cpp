// SPDX-License-Identifier: GPL-3.0-or-later
#include "encode_test_util.h"

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cmath>
#include <cstring>

#include "core/state.h"
#include "encode/encoders.h"
#include "encode/flac_encoder.h"
#include "encode/opus_encoder.h"
#include "encode/item_file.h"
#include "core/ring_buffer.h"
#include "platform/system.h"
#include "support/key_values.h"
#include "support/test_support.h"

namespace tavik::test {

// Each frame takes four bytes, left then right, each a little-endian signed 16-bit sample of 32767
// × amp × sin; amp 0.5 gives a peak of lround(16383.5) = 16384. The same arguments always give the
// same bytes.
std::vector<uint8_t> StereoSine(uint32_t rate, size_t frames, Tone left, Tone right) {
  std::vector<uint8_t> out(frames * 4);
  const double twoPi = 2 * std::acos(-1.0);
  for (size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    const auto l = static_cast<int16_t>(std::lround(32767 * left.amp * std::sin(twoPi * left.freq * t)));
    const auto r = static_cast<int16_t>(std::lround(32767 * right.amp * std::sin(twoPi * right.freq * t)));
    // Low byte first; the high byte comes from the unsigned view, so -2 (0xFFFE) is stored as FE
    // FF.
    out[4 * i] = static_cast<uint8_t>(l);
    out[4 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(l) >> 8);
    out[4 * i + 2] = static_cast<uint8_t>(r);
    out[4 * i + 3] = static_cast<uint8_t>(static_cast<uint16_t>(r) >> 8);
  }
  return out;
}

void StartJob(int32_t discKind) {
  ResetSharedState();
  ResetItemTags();
  g_discKind = discKind;
  // The ring is allocated on the first job only; later jobs just empty it.
  if (g_pcmRing.storage == nullptr) g_pcmRing.Allocate(kRingMebibytes);
  g_pcmRing.Reset();
  g_jobRunning = 1;
}

RingWriter::RingWriter(std::vector<uint8_t> bytes, std::optional<size_t> stopAfter)
    : bytes_(std::move(bytes)), stopAfter_(stopAfter) {
  // The thread starts in the constructor body, after bytes_ and stopAfter_ are set; the destructor
  // joins it, so the lambda's use of `this` never outlives the object.
  thread_ = std::thread([this] {
    // 26 × 2352 = 61152 bytes per Write; the last block takes what is left, e.g. 100000 bytes go
    // as 61152, then 38848.
    constexpr size_t kBlock = 2352 * 26;
    // With stopAfter, only the first min(stopAfter, size) bytes are offered.
    const size_t total = stopAfter_ ? std::min(*stopAfter_, bytes_.size()) : bytes_.size();
    bool ok = true;
    for (size_t pos = 0; pos < total; pos += kBlock) {
      const size_t len = std::min(kBlock, total - pos);
      // A refused Write ends the feeding at once, so the writer never waits on a reader that has
      // gone; allWritten_ then reports false.
      if (!g_pcmRing.Write(bytes_.data() + pos, static_cast<uint32_t>(len))) {
        ok = false;
        break;
      }
    }
    if (stopAfter_) {
      // Stop once the reader has taken half of it (at most 5 s later).
      for (int waited = 0; waited < 5000 && g_pcmRing.readPos.load() < total / 2 && g_jobRunning.load() != 0;
           ++waited) {
        SleepMs(1);
      }
      g_jobRunning = 0;
    }
    // Set on every path (a full feed, a refused Write or a stop), so the reader always learns the
    // stream has ended.
    g_pcmRing.endOfStream = 1;
    allWritten_ = ok;
  });
}

RingWriter::~RingWriter() { Join(); }

void RingWriter::Join() {
  // The joinable check lets Join run before the destructor without a second join.
  if (thread_.joinable()) thread_.join();
}

namespace {

// Reads a JSON string starting at s[i] == '"'; leaves i after it.
std::string JsonString(const std::string& s, size_t& i) {
  std::string out;
  ++i;
  while (i < s.size() && s[i] != '"') {
    if (s[i] == '\\' && i + 1 < s.size()) {
      const char e = s[++i];
      switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'u': {
          const unsigned cp = static_cast<unsigned>(std::stoul(s.substr(i + 1, 4), nullptr, 16));
          i += 4;
          if (cp < 0x80) {
            out += static_cast<char>(cp);
          } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
          } else {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
          }
          break;
        }
        default: out += e; break;
      }
    } else {
      out += s[i];
    }
    ++i;
  }
  // Steps over the closing quote.
  ++i;
  return out;
}

// Collects the "key": "value" pairs of every "tags" object in ffprobe's JSON.
void CollectTags(const std::string& json, std::map<std::string, std::string>& tags) {
  size_t pos = 0;
  // The literal is 9 characters and matches only this exact spacing; the scan starts just after
  // the brace.
  while ((pos = json.find("\"tags\": {", pos)) != std::string::npos) {
    size_t i = pos + 9;
    // Reads up to the first '}', taking each quoted string as a key and the next quoted string as
    // its value; a key found in several tags objects keeps the last value seen.
    while (i < json.size() && json[i] != '}') {
      if (json[i] == '"') {
        std::string key = JsonString(json, i);
        while (i < json.size() && json[i] != '"') ++i;
        std::string value = JsonString(json, i);
        tags[key] = value;
      } else {
        ++i;
      }
    }
    // Resuming at the closing brace finds the next tags object without reading this one again.
    pos = i;
  }
}

}  // namespace

Decoded DecodeWithFfmpeg(const std::filesystem::path& file) {
  Decoded d;
  // Prints "rate,channels" for the first audio stream, e.g. "44100,2", read by the sscanf below.
  const CommandResult info = RunCommand({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                         "stream=sample_rate,channels", "-of", "csv=p=0", file.string()});
  if (info.exitCode != 0) {
    d.log = info.out;
    return d;
  }
  if (std::sscanf(info.out.c_str(), "%d,%d", &d.rate, &d.channels) != 2) {
    d.log = "unexpected ffprobe output: " + info.out;
    return d;
  }
  // The decoded bytes go to a file beside the input, removed once read.
  const std::string raw = file.string() + ".raw";
  const CommandResult dec =
      RunCommand({"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", file.string(), "-f", "s16le", "-c:a", "pcm_s16le", raw});
  d.log = dec.out;
  if (std::filesystem::exists(raw)) {
    const std::vector<uint8_t> bytes = ReadFileBytes(raw);
    std::filesystem::remove(raw);
    // An odd last byte is dropped by the halving; bytes are copied straight into int16_t, so
    // values come out right on a little-endian host, matching s16le.
    d.samples.resize(bytes.size() / 2);
    std::memcpy(d.samples.data(), bytes.data(), d.samples.size() * 2);
  }
  // ok follows ffmpeg's exit code alone; samples are kept even on failure if the raw file was
  // made.
  d.ok = dec.exitCode == 0;
  return d;
}

double ChannelFrequency(const Decoded& d, int channel, double edgeSeconds) {
  // e.g. edgeSeconds 0.2 at 44100 Hz skips 8820 frames at each end; a signal too short for that
  // gives 0.
  const size_t skip = static_cast<size_t>(edgeSeconds * d.rate);
  if (d.frames() <= 2 * skip + 2) return 0;
  const size_t end = d.frames() - skip;
  size_t first = 0, last = 0, crossings = 0;
  for (size_t i = skip + 1; i < end; ++i) {
    const int16_t a = d.samples[(i - 1) * d.channels + channel];
    const int16_t b = d.samples[i * d.channels + channel];
    // A rising crossing, a step from negative to zero or above, happens once per cycle.
    if (a < 0 && b >= 0) {
      if (crossings == 0) first = i;
      last = i;
      ++crossings;
    }
  }
  if (crossings < 2) return 0;
  // The span from the first to the last crossing holds crossings - 1 cycles: 441 crossings 44100
  // samples apart give 440 × 44100 / 44100 = 440 Hz. Fewer than two crossings give 0, as for
  // silence.
  return static_cast<double>(crossings - 1) * d.rate / static_cast<double>(last - first);
}

double ChannelRms(const Decoded& d, int channel, double edgeSeconds) {
  const size_t skip = static_cast<size_t>(edgeSeconds * d.rate);
  if (d.frames() <= 2 * skip) return 0;
  double sum = 0;
  const size_t end = d.frames() - skip;
  for (size_t i = skip; i < end; ++i) {
    // Scaled by 32768, so full scale is 1.0 and a sine of amplitude 0.5 gives about 0.354.
    const double v = d.samples[i * d.channels + channel] / 32768.0;
    sum += v * v;
  }
  return std::sqrt(sum / static_cast<double>(end - skip));
}

Probe ProbeWithFfprobe(const std::filesystem::path& file) {
  Probe p;
  // The duration and tags are taken from the JSON text by search, not by a full parser.
  const CommandResult r = RunCommand({"ffprobe", "-v", "error", "-show_entries", "format=duration:format_tags:stream_tags",
                                      "-of", "json", file.string()});
  if (r.exitCode != 0) return p;
  CollectTags(r.out, p.tags);
  const size_t at = r.out.find("\"duration\": \"");
  // 13 is the length of "duration": " including its opening quote; atof stops at the closing
  // quote.
  if (at != std::string::npos) p.duration = std::atof(r.out.c_str() + at + 13);
  // ok only means ffprobe ran; missing tags or duration leave the map empty and duration at 0.
  p.ok = true;
  return p;
}

Mp3Scan ScanMp3(const std::vector<uint8_t>& b) {
  Mp3Scan scan;
  size_t pos = 0;
  if (b.size() >= 10 && std::memcmp(b.data(), "ID3", 3) == 0) {
    // The ID3v2 size is four 7-bit bytes (28 bits) that exclude the 10-byte header, hence the
    // added 10; the footer flag in byte 5 adds 10 more.
    pos = 10 + ((b[6] & 0x7Fu) << 21 | (b[7] & 0x7Fu) << 14 | (b[8] & 0x7Fu) << 7 | (b[9] & 0x7Fu));
    if (b[5] & 0x10) pos += 10;
    scan.tagBytes = pos;
  }
  // Indexed by the header's 4-bit bitrate index; indexes 0 and 15 end the scan before these are
  // read.
  static const int kV1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, -1};
  static const int kV2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, -1};
  // Rows are MPEG-1, MPEG-2 and MPEG-2.5; columns are the 2-bit sample-rate index.
  static const int kRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
  while (pos + 4 <= b.size()) {
    // Each frame starts with 11 set sync bits; anything else ends the scan and counts as trailing
    // bytes.
    if (b[pos] != 0xFF || (b[pos + 1] & 0xE0) != 0xE0) break;
    const int v = (b[pos + 1] >> 3) & 3;
    const int layer = (b[pos + 1] >> 1) & 3;
    const int bi = b[pos + 2] >> 4;
    const int ri = (b[pos + 2] >> 2) & 3;
    // Version 1 and rate index 3 are reserved, and layer bits 01 mean Layer III; any other layer
    // also ends the scan.
    if (v == 1 || layer != 1 || ri == 3 || bi == 0 || bi == 15) break;
    Mp3Frame f;
    f.version = v == 3 ? 1 : v == 2 ? 2 : 25;
    f.kbps = f.version == 1 ? kV1[bi] : kV2[bi];
    f.rate = kRates[f.version == 1 ? 0 : f.version == 2 ? 1 : 2][ri];
    f.mode = b[pos + 3] >> 6;
    // Layer III length: 144 × bitrate / rate for MPEG-1 and 72 × bitrate / rate otherwise, plus
    // the padding bit; 128 kbit/s at 44100 Hz gives 417, or 418 when padded.
    const size_t len = static_cast<size_t>((f.version == 1 ? 144 : 72) * f.kbps * 1000 / f.rate + ((b[pos + 2] >> 1) & 1));
    // Only the first frame is searched for "Xing" or "Info", and only when it lies wholly in the
    // buffer.
    if (scan.frames.empty() && pos + len <= b.size()) {
      const std::string body(b.begin() + static_cast<long>(pos), b.begin() + static_cast<long>(pos + len));
      f.info = body.find("Xing") != std::string::npos || body.find("Info") != std::string::npos;
    }
    // A frame running past the end is not counted; its bytes stay trailing.
    if (pos + len > b.size()) break;
    scan.frames.push_back(f);
    pos += len;
  }
  scan.trailingBytes = b.size() - pos;
  return scan;
}

namespace {
uint32_t Le32At(const std::vector<uint8_t>& b, size_t p) {
  // The top byte is widened to uint32_t before the shift by 24, so a set high bit cannot shift
  // into an int's sign.
  return b[p] | b[p + 1] << 8 | b[p + 2] << 16 | static_cast<uint32_t>(b[p + 3]) << 24;
}
}  // namespace

OggScan ScanOgg(const std::vector<uint8_t>& b) {
  OggScan scan;
  size_t pos = 0;
  std::vector<uint8_t> packet;
  // A page header is 27 bytes: "OggS", flags at 5, the 64-bit granule at 6, the serial at 14 and
  // the segment count at 26, followed by that many lacing values.
  while (pos + 27 <= b.size()) {
    if (std::memcmp(&b[pos], "OggS", 4) != 0) return scan;
    const uint8_t flags = b[pos + 5];
    int64_t granule = 0;
    for (int i = 7; i >= 0; --i) granule = granule << 8 | b[pos + 6 + static_cast<size_t>(i)];
    scan.serials.push_back(Le32At(b, pos + 14));
    const size_t segments = b[pos + 26];
    // A lacing table or body running past the buffer returns with ok still false.
    if (pos + 27 + segments > b.size()) return scan;
    size_t body = pos + 27 + segments;
    for (size_t i = 0; i < segments; ++i) {
      const size_t len = b[pos + 27 + i];
      if (body + len > b.size()) return scan;
      // Bytes build up across lacing values and across pages; a lacing value under 255 ends the
      // packet, so a packet spanning pages comes out whole.
      packet.insert(packet.end(), b.begin() + static_cast<long>(body), b.begin() + static_cast<long>(body + len));
      body += len;
      if (len < 255) {
        if (scan.headerPackets.size() < 3) scan.headerPackets.push_back(packet);
        packet.clear();
      }
    }
    ++scan.pages;
    // Overwritten on every page, so after the loop these describe the last page; flag bit 4 marks
    // end of stream.
    scan.lastPageEos = (flags & 4) != 0;
    scan.lastGranule = granule;
    pos = body;
  }
  // Trailing bytes too short for a header leave ok false.
  scan.ok = pos == b.size();
  return scan;
}

std::optional<VorbisIdHeader> ParseVorbisId(const std::vector<uint8_t>& p) {
  // After type byte 1 and "vorbis" come a version at 7 to 10, channels at 11, then the rate and
  // the maximum, nominal and minimum bitrates as little-endian 32-bit fields at 12, 16, 20 and 24.
  if (p.size() < 30 || p[0] != 1 || std::memcmp(&p[1], "vorbis", 6) != 0) return std::nullopt;
  VorbisIdHeader h;
  h.channels = p[11];
  h.rate = Le32At(p, 12);
  h.bitrateMax = static_cast<int32_t>(Le32At(p, 16));
  h.bitrateNominal = static_cast<int32_t>(Le32At(p, 20));
  h.bitrateMin = static_cast<int32_t>(Le32At(p, 24));
  return h;
}

std::optional<std::vector<std::string>> ParseVorbisComments(const std::vector<uint8_t>& p) {
  if (p.size() < 11 || p[0] != 3 || std::memcmp(&p[1], "vorbis", 6) != 0) return std::nullopt;
  size_t pos = 7;
  const uint32_t vendor = Le32At(p, pos);
  // Skips the length-prefixed vendor string to reach the entry count.
  pos += 4 + vendor;
  if (pos + 4 > p.size()) return std::nullopt;
  const uint32_t count = Le32At(p, pos);
  pos += 4;
  std::vector<std::string> out;
  // Each entry is a 32-bit length followed by that many bytes; one running past the packet fails
  // the whole parse rather than returning part of the list.
  for (uint32_t i = 0; i < count; ++i) {
    if (pos + 4 > p.size()) return std::nullopt;
    const uint32_t len = Le32At(p, pos);
    pos += 4;
    if (pos + len > p.size()) return std::nullopt;
    out.emplace_back(p.begin() + static_cast<long>(pos), p.begin() + static_cast<long>(pos + len));
    pos += len;
  }
  return out;
}

FileSizeLimit::FileSizeLimit(uint64_t bytes) {
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  oldCur_ = old.rlim_cur;
  oldMax_ = old.rlim_max;
  // SIGXFSZ ends the process by default; ignored, a write past the limit fails with an error
  // instead, as on a full disk.
  oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit changes; the hard limit stays, so the destructor can raise the soft limit
  // back.
  rlimit lim{static_cast<rlim_t>(bytes), old.rlim_max};
  setrlimit(RLIMIT_FSIZE, &lim);
}

FileSizeLimit::~FileSizeLimit() {
  rlimit lim{static_cast<rlim_t>(oldCur_), static_cast<rlim_t>(oldMax_)};
  setrlimit(RLIMIT_FSIZE, &lim);
  std::signal(SIGXFSZ, oldHandler_);
}

void EncoderTest::SetUp() {
  // A skip in SetUp keeps the test body from running.
  if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg/ffprobe missing";
  // The encoders are run again and again into one file name, each run's
  // file read back from that name.
  SetReplaceExistingFiles(true);
  // The encoder may log from its own thread, so lines are appended under logMutex_; the replaced
  // sink is kept for TearDown.
  oldSink_ = SetLogSink([this](const std::string& line) {
    std::lock_guard<std::mutex> lock(logMutex_);
    log_ += line + "\n";
  });
}

void EncoderTest::TearDown() {
  SetReplaceExistingFiles(false);
  SetLogSink(oldSink_);
}

void EncoderTest::Encode(std::vector<uint8_t> pcm, bool ownThread, std::optional<size_t> stopAfter) {
  // The writer starts feeding before the encoder runs, as a job's source thread would.
  RingWriter writer(std::move(pcm), stopAfter);
  if (ownThread) {
    std::thread encoder([this] { RunEncoder(); });
    while (g_encoderDone.load() == 0) SleepMs(10);
    // g_encoderDone comes last: the file is complete now.
    doneFile_ = ReadFileBytes(JobPath());
    encoder.join();
  } else {
    RunEncoder();
  }
  // Joined after the encoder has returned, so allWritten() is final when it is read.
  writer.Join();
  writerFinished_ = writer.allWritten();
}

bool EncoderTest::ReportedEnd() {
  const auto messages = window_.Messages();
  // No messages at all counts as not reported.
  return !messages.empty() && messages.back().msg == MSG_PROGRESS && messages.back().wParam == 100;
}

std::string EncoderTest::Log() {
  std::lock_guard<std::mutex> lock(logMutex_);
  return log_;
}

std::string SoundCaseName(const ::testing::TestParamInfo<SoundCase>& info) { return info.param.name; }

void ExpectChannels(const Decoded& d, const std::vector<std::pair<double, double>>& expect) {
  // expect needs an entry for each decoded channel; e.g. {440, 0.354} accepts 435.6 to 444.4 Hz
  // and RMS 0.326 to 0.382.
  for (int ch = 0; ch < d.channels; ++ch) {
    const auto [freq, rms] = expect[static_cast<size_t>(ch)];
    if (freq == 0) {
      EXPECT_LT(ChannelRms(d, ch), 0.002) << "channel " << ch;
      continue;
    }
    EXPECT_NEAR(ChannelFrequency(d, ch), freq, freq * 0.01) << "channel " << ch;
    EXPECT_NEAR(ChannelRms(d, ch), rms, rms * 0.08) << "channel " << ch;
  }
}

// /usr/bin/python3 when it is executable, else whatever "python3" PATH finds.
std::string SystemPython() { return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

bool HavePythonModule(const std::string& module) {
  return RunCommand({SystemPython(), "-c", "import " + module}).exitCode == 0;
}

std::map<std::string, std::string> PythonKeyValues(const std::string& script, const std::vector<std::string>& args) {
  // The script runs through -c, so args become sys.argv[1] onward.
  std::vector<std::string> argv = {SystemPython(), "-c", script};
  argv.insert(argv.end(), args.begin(), args.end());
  const CommandResult r = RunCommand(argv);
  // A non-fatal failure; the output is still parsed.
  EXPECT_EQ(r.exitCode, 0) << r.out;
  return KeyValueLines(r.out);
}

const char* FormatExtension(uint8_t format) {
  switch (format) {
    case kFormatFlac: return ".flac";
    case kFormatOpus: return ".opus";
    case kFormatMp3: return ".mp3";
    default: return ".ogg";
  }
}

void AnyFormatEncoderTest::SetUp() {
  EncoderTest::SetUp();
  // A skip in the base SetUp returns here before the mutagen check.
  if (IsSkipped()) return;
  if (!HavePythonModule("mutagen")) {
    TAVIK_SKIP_OR_FAIL("python3-mutagen missing");
  }
}

void AnyFormatEncoderTest::RunEncoder() {
  switch (format_) {
    case kFormatFlac: EncodeFlac(&window_, g_flacJob); break;
    case kFormatOpus: EncodeOpus(&window_, g_opusJob); break;
    case kFormatMp3: EncodeMp3(&window_, g_mp3Job); break;
    default:
      // On failure ASSERT_TRUE returns from RunEncoder, so EncodeOgg is not run without its work
      // block.
      ASSERT_TRUE(AllocateOggWorkBlock(g_oggJob));
      EncodeOgg(&window_, g_oggJob);
      break;
  }
}

ItemOutcome* AnyFormatEncoderTest::BeginItem(int item, uint8_t format, const std::string& path) {
  format_ = format;
  // item counts from 1; g_itemFormat is indexed from 0.
  g_itemFormat[static_cast<size_t>(item - 1)] = format;
  g_currentItem = static_cast<uint8_t>(item);
  // Only the ring and the running flag are reset; tags and other shared state carry over between
  // items.
  g_pcmRing.Reset();
  g_jobRunning = 1;
  path_ = path;
  // path_ is what JobPath returns; only the chosen format's job gets the path, and the pointer
  // returned points into that global job.
  switch (format) {
    case kFormatFlac: g_flacJob.path = path_; return &g_flacJob.outcome;
    case kFormatOpus: g_opusJob.path = path_; return &g_opusJob.outcome;
    case kFormatMp3: g_mp3Job.path = path_; return &g_mp3Job.outcome;
    default: g_oggJob.path = path_; return &g_oggJob.outcome;
  }
}

}  // namespace tavik::test
