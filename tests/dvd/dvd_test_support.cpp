// SPDX-License-Identifier: GPL-3.0-or-later
#include "dvd/dvd_test_support.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <cstring>
#include <sstream>

#include "core/state.h"
#include "dvd/disc_files.h"
#include "dvd/ps_parser.h"
#include "dvd/staging_buffer.h"
#include "core/ring_buffer.h"
#include "support/test_support.h"

namespace tavik::test {

namespace fs = std::filesystem;

namespace {

// One pass of 64-bit FNV-1a: xor each byte in, then multiply by the FNV prime. Callers chain calls
// to fold several strings into one key.
uint64_t Fnv1a(uint64_t h, const std::string& s) {
  for (unsigned char c : s) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

// Builds a DVD folder with the fixture script and caches it under a name hashed from the script
// text and the arguments, so an edited script or other arguments get a new folder. A folder counts
// as ready only when its .complete marker exists. Returns the path, or an empty string with error
// set.
std::string DvdFixture(const std::vector<std::string>& args, std::string* error) {
  // Both tools are required even when a cached fixture exists, because this check runs before the
  // cache lookup.
  for (const char* tool : {"ffmpeg", "dvdauthor"}) {
    if (!HaveTool(tool)) {
      *error = std::string(tool) + " is not installed";
      return {};
    }
  }
  const fs::path script = fs::path(TAVIK_TOOLS_DIR) / "make-dvd-fixture.sh";
  uint64_t key = Fnv1a(0xcbf29ce484222325ull, ReadText(script));
  // A 0x1f separator after each argument keeps {"ab","c"} and {"a","bc"} from hashing alike.
  for (const auto& a : args) key = Fnv1a(Fnv1a(key, a), "\x1f");
  char name[32];
  // 16 hex digits plus the terminator fit in 32 bytes.
  std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(key));
  const fs::path cache = fs::path(TAVIK_BINARY_DIR) / "fixtures" / "dvd";
  const fs::path folder = cache / name;
  const fs::path done = folder / ".complete";
  if (fs::exists(done)) return folder.string();

  std::error_code ec;
  fs::create_directories(cache, ec);
  std::random_device rd;
  // The pid and a random number make the build folder unique per process, so parallel builds of
  // the same key never write into one folder.
  const fs::path tmp = cache / (std::string(name) + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(rd()));
  std::vector<std::string> argv = {"bash", script.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  // The script receives the target folder as its last argument.
  argv.push_back(tmp.string());
  const CommandResult r = RunCommand(argv);
  if (r.exitCode != 0) {
    *error = "make-dvd-fixture.sh failed: " + r.out;
    fs::remove_all(tmp, ec);
    return {};
  }
  // The marker goes into the build folder before the move, so the final name never appears without
  // it.
  std::ofstream(tmp / ".complete") << "ok\n";
  // Another test process may have made the same fixture meanwhile: the first
  // rename wins and the others use its folder.
  if (fs::exists(folder) && !fs::exists(done)) fs::remove_all(folder, ec);
  // The rename can fail when another process's folder is already in place; the leftover build
  // folder is then removed and the existing folder is used.
  fs::rename(tmp, folder, ec);
  if (ec) fs::remove_all(tmp, ec);
  // Success is judged by the marker, whichever process put it there.
  if (!fs::exists(done)) {
    *error = "cannot place the fixture in " + folder.string();
    return {};
  }
  return folder.string();
}

// Concatenates a title set's VOB files in number order and stops at the first number that does not
// open; a root that cannot be opened gives an empty vector.
std::vector<uint8_t> ReadTitleSetVobs(const std::string& root, unsigned titleSet) {
  std::vector<uint8_t> all;
  auto files = OpenDiscFolder(root);
  if (!files) return all;
  for (unsigned n = 1; n <= kMaxVobFileNumber; ++n) {
    auto f = files->Open(TitleSetVobName(titleSet, n));
    if (!f) break;
    const size_t old = all.size();
    all.resize(old + f->Size());
    f->ReadAt(0, all.data() + old, f->Size());
  }
  return all;
}

// Parses lsdvd's text output into titles: length in seconds, chapter lengths, and for each audio
// stream an id-channels-language string plus a format detail string. Lines before the first Title
// line are skipped.
std::vector<LsdvdTitle> RunLsdvd(const std::string& root) {
  std::vector<LsdvdTitle> titles;
  const CommandResult r = RunCommand({"lsdvd", "-c", "-a", root});
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line)) {
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos) continue;
    const char* text = line.c_str() + start;
    int number = 0, hours = 0, minutes = 0;
    double seconds = 0;
    // h:m:s.fraction becomes seconds; for example 0:01:02.5 gives 62.5.
    if (std::sscanf(text, "Title: %d, Length: %d:%d:%lf", &number, &hours, &minutes, &seconds) == 4) {
      titles.push_back({hours * 3600 + minutes * 60 + seconds, {}, {}, {}});
    } else if (titles.empty()) {
      continue;
    } else if (std::sscanf(text, "Chapter: %d, Length: %d:%d:%lf", &number, &hours, &minutes, &seconds) == 4) {
      titles.back().chapterLengths.push_back(hours * 3600 + minutes * 60 + seconds);
    } else if (line.compare(start, 7, "Audio: ") == 0) {
      const size_t lang = line.find("Language: ");
      const size_t channels = line.find("Channels: ");
      const size_t id = line.find("Stream id: ");
      if (lang == std::string::npos || channels == std::string::npos || id == std::string::npos) continue;
      // Two-letter code; xx becomes no language, which leaves a trailing space after the channel
      // count.
      const std::string code = line.substr(lang + 10, 2);
      // The stream id is the four characters after its key, e.g. 0x80; the channel count is read
      // with atoi.
      titles.back().audio.push_back(line.substr(id + 11, 4) + " " + std::to_string(std::atoi(line.c_str() + channels + 10)) +
                                    " " + (code == "xx" ? "" : code));
      // "Format: lpcm , Frequency: 48000, Quantization: 16bit," -> "lpcm 48000 16bit"
      const auto word = [&line](const char* key) {
        // word returns the value after a key up to the next space or comma, or to the end of the
        // line; an absent key gives an empty word.
        const size_t at = line.find(key);
        if (at == std::string::npos) return std::string();
        const size_t from = at + std::strlen(key);
        const size_t to = line.find_first_of(" ,", from);
        return line.substr(from, to == std::string::npos ? std::string::npos : to - from);
      };
      titles.back().audioDetail.push_back(word("Format: ") + " " + word("Frequency: ") + " " + word("Quantization: "));
    }
  }
  return titles;
}

// Parses lsdvd's -Oy output: an 'ix' line opens a new title entry, and later 'vts' and 'ttn' lines
// fill its title set and number within the set.
std::vector<LsdvdPlace> RunLsdvdPlaces(const std::string& root) {
  std::vector<LsdvdPlace> places;
  const CommandResult r = RunCommand({"lsdvd", "-x", "-Oy", root});
  std::istringstream in(r.out);
  std::string line;
  // A title's own keys stand six spaces in; its streams and chapters deeper.
  while (std::getline(in, line)) {
    int value = 0;
    // The leading spaces of a sscanf format match any run of blanks, so line[6] == '\'' pins the
    // key to exactly six spaces and keeps deeper keys out.
    if (std::sscanf(line.c_str(), "      'ix' : %d", &value) == 1 && line[6] == '\'') {
      places.push_back({});
    } else if (!places.empty() && std::sscanf(line.c_str(), "      'vts' : %d", &value) == 1 && line[6] == '\'') {
      places.back().titleSet = value;
    } else if (!places.empty() && std::sscanf(line.c_str(), "      'ttn' : %d", &value) == 1 && line[6] == '\'') {
      places.back().titleInSet = value;
    }
  }
  return places;
}

// The low three bits of stuffing go into the last header byte, and the same count of 0xFF bytes
// follows, so stuffing 9 acts as 1.
Bytes PackHeader(uint8_t stuffing) {
  Bytes b = {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x01, 0x89, 0xC3,
             static_cast<uint8_t>(0xF8 | (stuffing & 7))};
  b.insert(b.end(), stuffing & 7, 0xFF);
  return b;
}

// The length field counts the six fixed bytes after it plus three per entry, and the entries name
// stream ids from 0xBD upward. With two entries the length is 12 and the header is 18 bytes in
// all.
Bytes SystemHeader(int entries) {
  const int length = 6 + 3 * entries;
  Bytes b = {0x00, 0x00, 0x01, 0xBB, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length),
             0x80, 0xC4, 0xE1, 0x04, 0xE1, 0x7F};
  for (int i = 0; i < entries; ++i) {
    b.push_back(static_cast<uint8_t>(0xBD + i));
    b.push_back(0xE0);
    b.push_back(0x3A);
  }
  return b;
}

// The length field counts everything after it: three header bytes, an optional 5-byte PTS, the
// stuffing and the payload. With a PTS, no stuffing and a 10-byte payload that is 18.
// lengthOverride changes only the field, not the bytes written.
Bytes Pes(uint8_t streamId, const Bytes& payload, const PesOptions& options) {
  const int headerData = (options.pts ? 5 : 0) + options.headerStuffing;
  const int length = options.lengthOverride >= 0 ? options.lengthOverride
                                                 : 3 + headerData + static_cast<int>(payload.size());
  const uint8_t head[9] = {0x00, 0x00, 0x01, streamId, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length),
                           0x81, static_cast<uint8_t>(options.pts ? 0x80 : 0x00), static_cast<uint8_t>(headerData)};
  static const uint8_t kPts[5] = {0x21, 0x00, 0x01, 0x00, 0x01};
  Bytes b(head, head + 9);
  b.reserve(9 + static_cast<size_t>(headerData) + payload.size());
  if (options.pts) b.insert(b.end(), kPts, kPts + 5);
  b.resize(b.size() + options.headerStuffing, 0xFF);
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

// A 0xBD packet whose payload starts with the sub-stream number and three more header bytes, then
// the audio.
Bytes AudioPacket(uint8_t substream, const Bytes& audio, const PesOptions& options) {
  Bytes payload = {substream, 0x01, 0x00, 0x01};
  payload.insert(payload.end(), audio.begin(), audio.end());
  return Pes(0xBD, payload, options);
}

// A six-byte header whose 16-bit length equals the payload size, with no further header fields.
Bytes PlainPacket(uint8_t streamId, const Bytes& payload) {
  const size_t n = payload.size();
  Bytes b = {0x00, 0x00, 0x01, streamId, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

// Pads content to whole sectors with a 0xBE packet. That packet's own header takes six bytes, so a
// gap under six is widened by one sector. For example, a 4-byte gap becomes a packet of 4 + sector
// size bytes. Content that already fills whole sectors is returned unchanged.
Bytes ToSectors(const Bytes& content) {
  Bytes b = content;
  size_t rest = (kDvdSectorSize - b.size() % kDvdSectorSize) % kDvdSectorSize;
  if (rest == 0) return b;
  if (rest < 6) rest += kDvdSectorSize;
  return Concat({b, PlainPacket(0xBE, Bytes(rest - 6, 0xFF))});
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Bytes first, first+1 and so on, wrapping past 255.
Bytes Counting(size_t n, uint8_t first) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(first + i);
  return b;
}

// Shared state is reset before the running flag and sub-stream 0x80 are set, so both hold when
// BeginClipDecode runs.
void PrepareClip(const ClipDecodeStart& start) {
  ResetSharedState();
  g_jobRunning = 1;
  g_audioSubstreamId = 0x80;
  BeginClipDecode(start);
}

void FeedSectorRing(const Bytes& sectors) {
  // The ring is allocated on first use and reused afterwards; each call resets it, which drops any
  // earlier contents.
  if (g_sectorRing.storage == nullptr) g_sectorRing.Allocate(kRingMebibytes);
  g_sectorRing.Reset();
  for (size_t at = 0; at < sectors.size(); at += kDvdSectorSize) {
    // Written one sector at a time; the last piece may be shorter.
    const size_t n = std::min<size_t>(kDvdSectorSize, sectors.size() - at);
    g_sectorRing.Write(sectors.data() + at, static_cast<uint32_t>(n));
  }
  // Set only after all writes, so end of stream is signalled once every byte is in the ring.
  g_sectorRing.endOfStream = 1;
}

// Registers this object as the sector supplier for its lifetime; the destructor clears the
// registration.
MemorySectors::MemorySectors(Bytes sectors) : bytes_(std::move(sectors)) { SetSectorSupplier(Supply, this); }

MemorySectors::~MemorySectors() { SetSectorSupplier(nullptr, nullptr); }

// Copies up to len bytes from the current position and advances it; returns 0 once every byte has
// been handed out.
int32_t MemorySectors::Supply(void* context, uint8_t* dst, uint32_t len) {
  auto* self = static_cast<MemorySectors*>(context);
  const size_t n = std::min<size_t>(len, self->bytes_.size() - self->pos_);
  std::copy_n(self->bytes_.data() + self->pos_, n, dst);
  self->pos_ += n;
  return static_cast<int32_t>(n);
}

// Runs the parser up to maxSteps times and drains the staging buffer after each step in 4096-byte
// reads. A -1 result ends the loop only after that step's output has been collected.
Bytes ParseAll(int maxSteps) {
  Bytes out;
  for (int i = 0; i < maxSteps; ++i) {
    const int32_t r = ParseProgramStream();
    StagingBuffer* b = g_stagingBuffer;
    while (b->fill > 0) {
      uint8_t chunk[4096];
      const int32_t n = b->Read(chunk, sizeof chunk);
      out.insert(out.end(), chunk, chunk + n);
    }
    if (r == -1) break;
  }
  return out;
}

// Parses the sectors and drops everything before the first AC-3 sync word 0x0B 0x77.
Bytes ElementaryStream(const Bytes& sectors) {
  FeedSectorRing(sectors);
  Bytes es = ParseAll();
  size_t at = 0;
  while (at + 1 < es.size() && !(es[at] == 0x0B && es[at + 1] == 0x77)) ++at;
  return Bytes(es.begin() + static_cast<long>(at), es.end());
}

// Cuts the stream into 2000-byte pieces, each in its own pack with a sub-stream 0x80 audio packet
// padded to whole sectors; the last piece may be shorter.
Bytes InSectors(const Bytes& es) {
  Bytes sectors;
  for (size_t at = 0; at < es.size(); at += 2000) {
    const Bytes part(es.begin() + static_cast<long>(at), es.begin() + static_cast<long>(std::min(es.size(), at + 2000)));
    const Bytes sector = ToSectors(Concat({PackHeader(), AudioPacket(0x80, part)}));
    sectors.insert(sectors.end(), sector.begin(), sector.end());
  }
  return sectors;
}

// Reads fields from fixed little-endian offsets of the 46-byte header and samples from byte 46 on,
// ignoring an odd last byte. ok needs WAVEfmt and data at their places. Files under 46 bytes or
// without RIFF return with only fileSize set.
DvdWav ReadDvdWav(const std::string& path) {
  DvdWav w;
  const Bytes b = ReadFileBytes(path);
  w.fileSize = b.size();
  if (b.size() < 46 || std::string(b.begin(), b.begin() + 4) != "RIFF") return w;
  auto le32 = [&](size_t o) { return uint32_t{b[o]} | uint32_t{b[o + 1]} << 8 | uint32_t{b[o + 2]} << 16 | uint32_t{b[o + 3]} << 24; };
  auto le16 = [&](size_t o) { return static_cast<uint16_t>(b[o] | b[o + 1] << 8); };
  w.riffSize = le32(4);
  w.channels = le16(22);
  w.sampleRate = le32(24);
  w.bits = le16(34);
  w.dataCount = le32(42);
  const size_t n = (b.size() - 46) / 2;
  w.samples.resize(n);
  for (size_t i = 0; i < n; ++i) w.samples[i] = static_cast<int16_t>(le16(46 + 2 * i));
  w.ok = std::string(b.begin() + 8, b.begin() + 16) == "WAVEfmt " && std::string(b.begin() + 38, b.begin() + 42) == "data";
  return w;
}

// Probes the channel count of audio stream streamIndex with ffprobe, then decodes that stream with
// ffmpeg to raw 16-bit little-endian samples. -drc_scale 0 turns off dynamic range compression. On
// any failure it returns an empty vector and sets error.
std::vector<int16_t> FfmpegDecode(const std::string& vobPath, int streamIndex, int* channels, std::string* error) {
  std::vector<int16_t> samples;
  if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) {
    *error = "ffmpeg is not installed";
    return samples;
  }
  char spec[32];
  std::snprintf(spec, sizeof spec, "a:%d", streamIndex);
  const CommandResult probe = RunCommand({"ffprobe", "-v", "error", "-select_streams", spec, "-show_entries",
                                          "stream=channels", "-of", "csv=p=0", vobPath});
  *channels = std::atoi(probe.out.c_str());
  if (probe.exitCode != 0 || *channels <= 0) {
    *error = "ffprobe: " + probe.out;
    return samples;
  }
  TempDir dir;
  const std::string raw = (dir / "out.raw").string();
  const CommandResult r = RunCommand({"ffmpeg", "-nostdin", "-v", "error", "-drc_scale", "0", "-i", vobPath, "-map",
                                      std::string("0:") + spec, "-f", "s16le", "-c:a", "pcm_s16le", "-y", raw});
  if (r.exitCode != 0) {
    *error = "ffmpeg: " + r.out;
    return samples;
  }
  const Bytes b = ReadFileBytes(raw);
  samples.resize(b.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(b[2 * i] | b[2 * i + 1] << 8);
  return samples;
}

// Correlates one channel with a cosine and a sine at hz over the frames from..from+count that
// exist, and returns 2 * |sum| / used. A sine of amplitude 0.3 at that frequency over the range
// gives about 0.3. With no frame in range the result is 0.
double ToneLevel(const std::vector<int16_t>& samples, int channels, int channel, double hz, double rate,
                 size_t from, size_t count) {
  double re = 0;
  double im = 0;
  const size_t frames = samples.size() / static_cast<size_t>(channels);
  size_t used = 0;
  for (size_t i = from; i < from + count && i < frames; ++i, ++used) {
    const double x = samples[i * channels + channel] / 32768.0;
    // The phase uses the absolute frame index; a shifted start changes only the phase, not the
    // magnitude.
    const double phase = 2 * M_PI * hz * static_cast<double>(i) / rate;
    re += x * std::cos(phase);
    im += x * std::sin(phase);
  }
  if (used == 0) return 0;
  return 2 * std::sqrt(re * re + im * im) / static_cast<double>(used);
}

}  // namespace tavik::test
