// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers of the DVD tests: generated disc fixtures (cached in the build
// tree), hand-made program-stream sectors, feeding sectors to the parser and
// running one clip's decoder, and reading the results.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dvd/clip_decode.h"

namespace tavik::test {

// A DVD-Video folder made by tools/make-dvd-fixture.sh with these arguments
// (without the output folder). Made once per argument list and script
// version under <build>/fixtures/dvd/ and reused by every test executable.
// Returns the folder holding VIDEO_TS, or an empty string (with the reason
// in *error) when ffmpeg or dvdauthor is missing or the script failed.
std::string DvdFixture(const std::vector<std::string>& args, std::string* error);

// The bytes of all VTS_nn_k.VOB files of title set `titleSet`, in order.
std::vector<uint8_t> ReadTitleSetVobs(const std::string& root, unsigned titleSet);

// What lsdvd lists of a disc (lsdvd -c -a): per title its length, its
// chapters' lengths and its audio streams as "0x80 2 en" (id, channels,
// language; no language when the disc names none).
struct LsdvdTitle {
  double length = 0;
  std::vector<double> chapterLengths;
  std::vector<std::string> audio;
  // Per audio stream lsdvd's format, frequency and quantization words as
  // "lpcm 48000 16bit" (AC-3 and DTS have "drc" for the quantization).
  std::vector<std::string> audioDetail;
};
std::vector<LsdvdTitle> RunLsdvd(const std::string& root);
// Where lsdvd finds each title, in its order (lsdvd -x -Oy): the title set
// and the title's number within the set.
struct LsdvdPlace {
  int titleSet = 0;
  int titleInSet = 0;
  bool operator==(const LsdvdPlace&) const = default;
};
std::vector<LsdvdPlace> RunLsdvdPlaces(const std::string& root);

// ---- hand-made program streams ----
using Bytes = std::vector<uint8_t>;

// A 14-byte MPEG-2 pack header (with `stuffing` 0xFF bytes after it).
Bytes PackHeader(uint8_t stuffing = 0);
// A system header with `entries` stream entries.
Bytes SystemHeader(int entries);
// A PES packet with the MPEG-2 header: optional PTS (flags 2) and extra
// stuffing in the header data; `payload` follows the header. The length
// field is filled in unless `lengthOverride` >= 0.
struct PesOptions {
  bool pts = false;
  uint8_t headerStuffing = 0;
  int lengthOverride = -1;
};
Bytes Pes(uint8_t streamId, const Bytes& payload, const PesOptions& options = {});
// A private-stream-1 packet of sub-stream `substream` carrying `audio`.
Bytes AudioPacket(uint8_t substream, const Bytes& audio, const PesOptions& options = {});
// A packet of a stream without the header extension (padding 0xBE etc.).
Bytes PlainPacket(uint8_t streamId, const Bytes& payload);
// Pads `content` to whole 2048-byte sectors with a padding packet (or zero
// bytes when fewer than 6 bytes are left).
Bytes ToSectors(const Bytes& content);
Bytes Concat(std::initializer_list<Bytes> parts);
// n bytes counting up from `first`.
Bytes Counting(size_t n, uint8_t first = 0);

// ---- running the parser and the decoder ----

// Starts from the defaults with the job running and begins one clip
// (BeginClipDecode, as the DVD job does before it starts the decoder).
void PrepareClip(const ClipDecodeStart& start = {});
// Writes whole sectors into g_sectorRing (allocated once, 8 MiB) and marks
// the end of the stream so the reader can take every byte.
void FeedSectorRing(const Bytes& sectors);
// Hands `sectors` to the parser from memory instead of the ring (for inputs
// larger than the ring); the supplier stays installed until ~MemorySectors.
class MemorySectors {
 public:
  explicit MemorySectors(Bytes sectors);
  ~MemorySectors();
  MemorySectors(const MemorySectors&) = delete;
  MemorySectors& operator=(const MemorySectors&) = delete;

 private:
  static int32_t Supply(void* context, uint8_t* dst, uint32_t len);
  Bytes bytes_;
  size_t pos_ = 0;
};

// Calls ParserStep until the parser reports the end; returns everything it
// pushed (read back out of the staging buffer after every step).
Bytes ParseAll(int maxSteps = 100000);

// The chosen sub-stream of a disc's sectors as one byte string, from its
// first sync word on (fed through the ring and the parser).
Bytes ElementaryStream(const Bytes& sectors);
// An elementary stream in DVD sectors: packets of sub-stream 0x80 of at most
// 2000 bytes, one per sector.
Bytes InSectors(const Bytes& es);

// A WAV file of a DVD clip: its 46-byte header fields and its samples.
struct DvdWav {
  bool ok = false;
  uint32_t riffSize = 0;
  uint32_t sampleRate = 0;
  uint16_t channels = 0;
  uint16_t bits = 0;
  uint32_t dataCount = 0;
  uint64_t fileSize = 0;
  std::vector<int16_t> samples;  // interleaved, left first
};
DvdWav ReadDvdWav(const std::string& path);

// Decodes the first audio stream of a DVD's title set with ffmpeg (dynamic
// range compression off) to interleaved 16-bit samples of all its channels.
// `streamIndex` picks among the audio streams (0 = first).
std::vector<int16_t> FfmpegDecode(const std::string& vobPath, int streamIndex, int* channels, std::string* error);

// Amplitude of frequency `hz` in one channel of interleaved samples (a
// single-bin DFT over [from, from + count) frames), full scale 32768 = 1.0.
double ToneLevel(const std::vector<int16_t>& samples, int channels, int channel, double hz,
                 double rate, size_t from, size_t count);

}  // namespace tavik::test
