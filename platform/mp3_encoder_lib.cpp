// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/mp3_encoder_lib.h"

#include <dlfcn.h>
#include <lame/lame.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "core/log.h"

namespace tavik {

uint32_t GetRecordU32(const Mp3ConfigRecord& r, size_t offset) {
  return static_cast<uint32_t>(r[offset]) | static_cast<uint32_t>(r[offset + 1]) << 8 |
         static_cast<uint32_t>(r[offset + 2]) << 16 | static_cast<uint32_t>(r[offset + 3]) << 24;
}

void PutRecordU32(Mp3ConfigRecord& r, size_t offset, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) r[offset + i] = static_cast<uint8_t>(v >> (8 * i));
}

namespace {

// The library functions the operations use, resolved by name at load time.
struct LameApi {
  decltype(&::lame_init) init;
  decltype(&::lame_close) close;
  decltype(&::lame_set_errorf) setErrorf;
  decltype(&::lame_set_debugf) setDebugf;
  decltype(&::lame_set_msgf) setMsgf;
  decltype(&::lame_set_in_samplerate) setInSamplerate;
  decltype(&::lame_set_out_samplerate) setOutSamplerate;
  decltype(&::lame_set_num_channels) setNumChannels;
  decltype(&::lame_set_mode) setMode;
  decltype(&::lame_set_brate) setBrate;
  decltype(&::lame_set_VBR) setVbr;
  decltype(&::lame_get_VBR) getVbr;
  decltype(&::lame_set_VBR_quality) setVbrQuality;
  decltype(&::lame_set_VBR_max_bitrate_kbps) setVbrMaxBitrate;
  decltype(&::lame_set_VBR_min_bitrate_kbps) setVbrMinBitrate;
  decltype(&::lame_set_preset) setPreset;
  decltype(&::lame_set_quality) setQuality;
  decltype(&::lame_set_lowpassfreq) setLowpass;
  decltype(&::lame_set_copyright) setCopyright;
  decltype(&::lame_set_original) setOriginal;
  decltype(&::lame_set_error_protection) setErrorProtection;
  decltype(&::lame_set_extension) setExtension;
  decltype(&::lame_set_emphasis) setEmphasis;
  decltype(&::lame_set_strict_ISO) setStrictIso;
  decltype(&::lame_set_disable_reservoir) setDisableReservoir;
  decltype(&::lame_set_bWriteVbrTag) setWriteVbrTag;
  decltype(&::lame_init_params) initParams;
  decltype(&::lame_get_framesize) getFramesize;
  decltype(&::lame_encode_buffer_interleaved) encodeInterleaved;
  decltype(&::lame_encode_flush) encodeFlush;
  decltype(&::lame_get_lametag_frame) getLametagFrame;
  decltype(&::get_lame_version) getVersion;
  decltype(&::get_lame_version_numerical) getVersionNumerical;
};

struct Symbol {
  const char* name;
  void** slot;
};

std::mutex g_libMutex;
void* g_handle = nullptr;
LameApi g_api{};
bool g_thoroughPsycho = false;
// Info frame of the last stream the calling thread closed, for
// beWriteVBRHeader. Empty when the library made none (its frames at low
// bitrates are too small for it). One per thread: several encoders may
// close their streams at the same time.
thread_local std::optional<std::vector<uint8_t>> g_pendingInfoFrame;
// The library's set-up fills tables it shares between streams: streams are
// set up one at a time.
std::mutex g_setupMutex;

std::vector<Symbol> SymbolTable(LameApi& a) {
  auto slot = [](auto& fn) { return reinterpret_cast<void**>(&fn); };
  return {
      {"lame_init", slot(a.init)},
      {"lame_close", slot(a.close)},
      {"lame_set_errorf", slot(a.setErrorf)},
      {"lame_set_debugf", slot(a.setDebugf)},
      {"lame_set_msgf", slot(a.setMsgf)},
      {"lame_set_in_samplerate", slot(a.setInSamplerate)},
      {"lame_set_out_samplerate", slot(a.setOutSamplerate)},
      {"lame_set_num_channels", slot(a.setNumChannels)},
      {"lame_set_mode", slot(a.setMode)},
      {"lame_set_brate", slot(a.setBrate)},
      {"lame_set_VBR", slot(a.setVbr)},
      {"lame_get_VBR", slot(a.getVbr)},
      {"lame_set_VBR_quality", slot(a.setVbrQuality)},
      {"lame_set_VBR_max_bitrate_kbps", slot(a.setVbrMaxBitrate)},
      {"lame_set_VBR_min_bitrate_kbps", slot(a.setVbrMinBitrate)},
      {"lame_set_preset", slot(a.setPreset)},
      {"lame_set_quality", slot(a.setQuality)},
      {"lame_set_lowpassfreq", slot(a.setLowpass)},
      {"lame_set_copyright", slot(a.setCopyright)},
      {"lame_set_original", slot(a.setOriginal)},
      {"lame_set_error_protection", slot(a.setErrorProtection)},
      {"lame_set_extension", slot(a.setExtension)},
      {"lame_set_emphasis", slot(a.setEmphasis)},
      {"lame_set_strict_ISO", slot(a.setStrictIso)},
      {"lame_set_disable_reservoir", slot(a.setDisableReservoir)},
      {"lame_set_bWriteVbrTag", slot(a.setWriteVbrTag)},
      {"lame_init_params", slot(a.initParams)},
      {"lame_get_framesize", slot(a.getFramesize)},
      {"lame_encode_buffer_interleaved", slot(a.encodeInterleaved)},
      {"lame_encode_flush", slot(a.encodeFlush)},
      {"lame_get_lametag_frame", slot(a.getLametagFrame)},
      {"get_lame_version", slot(a.getVersion)},
      {"get_lame_version_numerical", slot(a.getVersionNumerical)},
  };
}

void ReportLibraryError(const char* format, va_list ap) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, ap);
  size_t len = std::strlen(text);
  while (len > 0 && (text[len - 1] == '\n' || text[len - 1] == '\r')) text[--len] = '\0';
  if (len > 0) LogLine("mp3 encoder library: %s", text);
}

void DropLibraryMessage(const char*, va_list) {}

}  // namespace

struct Mp3Stream {
  lame_global_flags* gf = nullptr;
  uint32_t samplesPerChunk = 0;
  uint32_t outputBufferSize = 0;
};

bool LoadMp3EncoderLibrary(const std::string& name, bool thoroughPsycho) {
  std::lock_guard<std::mutex> lock(g_libMutex);
  if (g_handle != nullptr) {
    dlclose(g_handle);
    g_handle = nullptr;
    g_api = LameApi{};
  }
  void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    LogLine("mp3 encoder library \"%s\" not loaded: %s", name.c_str(), why ? why : "unknown");
    return false;
  }
  LameApi api{};
  for (const Symbol& s : SymbolTable(api)) {
    dlerror();
    void* fn = dlsym(handle, s.name);
    if (fn == nullptr) {
      LogLine("mp3 encoder library \"%s\" has no %s", name.c_str(), s.name);
      dlclose(handle);
      return false;
    }
    *s.slot = fn;
  }
  g_api = api;
  g_handle = handle;
  g_thoroughPsycho = thoroughPsycho;
  return true;
}

void UnloadMp3EncoderLibrary() {
  std::lock_guard<std::mutex> lock(g_libMutex);
  if (g_handle != nullptr) dlclose(g_handle);
  g_handle = nullptr;
  g_api = LameApi{};
  g_pendingInfoFrame.reset();
}

bool Mp3EncoderLibraryLoaded() {
  std::lock_guard<std::mutex> lock(g_libMutex);
  return g_handle != nullptr;
}

uint32_t beVersion(Mp3LibVersion* version) {
  if (g_handle == nullptr) return kMp3LibNotLoaded;
  if (version == nullptr) return kMp3LibOk;
  lame_version_t v{};
  g_api.getVersionNumerical(&v);
  version->major = v.major;
  version->minor = v.minor;
  const char* text = g_api.getVersion();
  version->text = text ? text : "";
  return kMp3LibOk;
}

namespace {

// How the preset numbers of the configuration record map onto the library.
// The record's own bitrate, VBR switch, VBR quality and maximum are set
// first; the preset then adjusts them. Output rate and channel mode are set
// after the preset, so no preset changes them (a DVD clip stays 48,000 Hz
// stereo). Unknown numbers change nothing.
//
//   number  name           what it sets
//   0       Normal         quality 5
//   1       Low            quality 7 (fast)
//   2       High           quality 3
//   3       Voice          quality 5, lowpass 12 kHz
//   4       R3mix          VBR, library preset R3MIX
//   5       Very high      quality 2 (the thorough psychoacoustic option
//                          raises every preset to quality 0, the slowest)
//   6       Standard       VBR, library preset STANDARD
//   7       Fast standard  VBR, library preset STANDARD_FAST
//   8       Extreme        VBR, library preset EXTREME
//   9       Fast extreme   VBR, library preset EXTREME_FAST
//   10      Insane         library preset INSANE (constant 320 kbps)
//   11      ABR            average bitrate: the record's ABR rate, else its bitrate
//   12      CBR            constant bitrate at the record's bitrate (VBR off)
//   1000    Phone          constant 16 kbps, lowpass 3.2 kHz
//   2000    SW             constant 24 kbps, lowpass 5.5 kHz
//   3000    AM             constant 40 kbps, lowpass 7.5 kHz
//   4000    FM             constant 112 kbps, lowpass 15 kHz
//   5000    Voice (new)    constant 56 kbps, lowpass 12 kHz
//   6000    Radio          constant 112 kbps, lowpass 15 kHz
//   7000    Tape           constant 128 kbps, lowpass 17 kHz
//   8000    HiFi           constant 160 kbps, lowpass 18 kHz
//   9000    CD             constant 192 kbps
//   10000   Studio         constant 256 kbps
// A constant bitrate below the smallest one the output rate allows is
// raised to that one by the library (32 kbps at 32,000 Hz and up).
struct PresetRow {
  uint32_t number;
  enum Kind { kQuality, kLibraryVbr, kLibraryCbr, kAbr, kCbrRecord, kCbrFixed } kind;
  int value;    // quality, library preset or kbps
  int lowpass;  // Hz, 0 = the library's choice
};

constexpr PresetRow kPresetTable[] = {
    {0, PresetRow::kQuality, 5, 0},
    {1, PresetRow::kQuality, 7, 0},
    {2, PresetRow::kQuality, 3, 0},
    {3, PresetRow::kQuality, 5, 12000},
    {4, PresetRow::kLibraryVbr, R3MIX, 0},
    {5, PresetRow::kQuality, 2, 0},
    {6, PresetRow::kLibraryVbr, STANDARD, 0},
    {7, PresetRow::kLibraryVbr, STANDARD_FAST, 0},
    {8, PresetRow::kLibraryVbr, EXTREME, 0},
    {9, PresetRow::kLibraryVbr, EXTREME_FAST, 0},
    {10, PresetRow::kLibraryCbr, INSANE, 0},
    {11, PresetRow::kAbr, 0, 0},
    {12, PresetRow::kCbrRecord, 0, 0},
    {1000, PresetRow::kCbrFixed, 16, 3200},
    {2000, PresetRow::kCbrFixed, 24, 5500},
    {3000, PresetRow::kCbrFixed, 40, 7500},
    {4000, PresetRow::kCbrFixed, 112, 15000},
    {5000, PresetRow::kCbrFixed, 56, 12000},
    {6000, PresetRow::kCbrFixed, 112, 15000},
    {7000, PresetRow::kCbrFixed, 128, 17000},
    {8000, PresetRow::kCbrFixed, 160, 18000},
    {9000, PresetRow::kCbrFixed, 192, 0},
    {10000, PresetRow::kCbrFixed, 256, 0},
};

void ApplyPreset(lame_global_flags* gf, const Mp3ConfigRecord& config) {
  const uint32_t number = GetRecordU32(config, mp3cfg::kPreset);
  const PresetRow* row = nullptr;
  for (const PresetRow& r : kPresetTable) {
    if (r.number == number) row = &r;
  }
  if (row == nullptr) return;
  switch (row->kind) {
    case PresetRow::kQuality:
      g_api.setQuality(gf, row->value);
      break;
    case PresetRow::kLibraryVbr:
      // The library applies a VBR preset only to a VBR stream.
      g_api.setVbr(gf, vbr_default);
      g_api.setPreset(gf, row->value);
      break;
    case PresetRow::kLibraryCbr:
      g_api.setPreset(gf, row->value);
      g_api.setVbr(gf, vbr_off);
      break;
    case PresetRow::kAbr: {
      uint32_t kbps = GetRecordU32(config, mp3cfg::kAbrBps) / 1000;
      if (kbps == 0) kbps = GetRecordU32(config, mp3cfg::kBitrate);
      if (kbps < 8) kbps = 8;
      if (kbps > 320) kbps = 320;
      g_api.setPreset(gf, static_cast<int>(kbps));  // 8..320 = average bitrate
      break;
    }
    case PresetRow::kCbrRecord:
      g_api.setVbr(gf, vbr_off);
      g_api.setBrate(gf, static_cast<int>(GetRecordU32(config, mp3cfg::kBitrate)));
      break;
    case PresetRow::kCbrFixed:
      g_api.setVbr(gf, vbr_off);
      g_api.setBrate(gf, row->value);
      break;
  }
  if (row->lowpass != 0) g_api.setLowpass(gf, row->lowpass);
}

bool ValidRate(uint32_t rate) { return rate >= 8000 && rate <= 192000; }

}  // namespace

uint32_t beInitStream(const Mp3ConfigRecord& config, uint32_t* samplesPerChunk,
                      uint32_t* outputBufferSize, Mp3Stream** stream) {
  if (stream != nullptr) *stream = nullptr;
  {
    // A header left from an earlier file never goes into this one.
    std::lock_guard<std::mutex> lock(g_libMutex);
    g_pendingInfoFrame.reset();
  }
  if (g_handle == nullptr) return kMp3LibNotLoaded;
  if (samplesPerChunk == nullptr || outputBufferSize == nullptr || stream == nullptr) {
    return kMp3LibBadConfig;
  }
  if (GetRecordU32(config, mp3cfg::kKind) != mp3cfg::kKindLame ||
      GetRecordU32(config, mp3cfg::kSize) < kMp3ConfigSize) {
    LogLine("mp3 encoder: configuration record of an unknown kind or size");
    return kMp3LibBadConfig;
  }
  const uint32_t inRate = GetRecordU32(config, mp3cfg::kInRate);
  const uint32_t outRate = GetRecordU32(config, mp3cfg::kOutRate);
  if (!ValidRate(inRate) || !ValidRate(outRate)) {
    LogLine("mp3 encoder: unusable sample rates %u -> %u Hz", inRate, outRate);
    return kMp3LibBadConfig;
  }
  MPEG_mode mode = STEREO;
  switch (GetRecordU32(config, mp3cfg::kMode)) {
    case mp3cfg::kModeMono: mode = MONO; break;
    case mp3cfg::kModeJointStereo: mode = JOINT_STEREO; break;
    default: mode = STEREO; break;
  }

  std::lock_guard<std::mutex> setup(g_setupMutex);
  lame_global_flags* gf = g_api.init();
  if (gf == nullptr) return kMp3LibEncodeFailed;
  g_api.setErrorf(gf, ReportLibraryError);
  g_api.setDebugf(gf, DropLibraryMessage);
  g_api.setMsgf(gf, DropLibraryMessage);

  g_api.setInSamplerate(gf, static_cast<int>(inRate));
  g_api.setNumChannels(gf, 2);
  if (GetRecordU32(config, mp3cfg::kVbrEnabled) != 0) {
    uint32_t q = GetRecordU32(config, mp3cfg::kVbrQuality);
    if (q > 9) q = 9;
    g_api.setVbr(gf, vbr_default);
    g_api.setVbrQuality(gf, static_cast<float>(q));
    const uint32_t maxKbps = GetRecordU32(config, mp3cfg::kMaxBitrate);
    if (maxKbps != 0) g_api.setVbrMaxBitrate(gf, static_cast<int>(maxKbps));
  } else {
    g_api.setVbr(gf, vbr_off);
    g_api.setBrate(gf, static_cast<int>(GetRecordU32(config, mp3cfg::kBitrate)));
  }
  ApplyPreset(gf, config);
  // In a VBR (or average bit rate) stream the record's bit rate is the least
  // a frame gets, after any preset. A minimum above the maximum is taken
  // down to it. The library still lets frames of digital silence go below
  // the minimum (its documented rule, kept).
  if (g_api.getVbr(gf) != vbr_off) {
    uint32_t minKbps = GetRecordU32(config, mp3cfg::kBitrate);
    const uint32_t maxKbps = GetRecordU32(config, mp3cfg::kMaxBitrate);
    if (maxKbps != 0 && minKbps > maxKbps) minKbps = maxKbps;
    if (minKbps != 0) g_api.setVbrMinBitrate(gf, static_cast<int>(minKbps));
  }

  // Rate and mode last: a preset may have chosen others.
  g_api.setOutSamplerate(gf, static_cast<int>(outRate));
  g_api.setMode(gf, mode);
  g_api.setCopyright(gf, GetRecordU32(config, mp3cfg::kCopyright) != 0);
  g_api.setOriginal(gf, GetRecordU32(config, mp3cfg::kOriginal) != 0);
  g_api.setErrorProtection(gf, GetRecordU32(config, mp3cfg::kCrc) != 0);
  g_api.setExtension(gf, GetRecordU32(config, mp3cfg::kPrivate) != 0);
  g_api.setEmphasis(gf, static_cast<int>(GetRecordU32(config, mp3cfg::kEmphasis) & 3));
  g_api.setStrictIso(gf, GetRecordU32(config, mp3cfg::kStrictIso) != 0);
  g_api.setDisableReservoir(gf, GetRecordU32(config, mp3cfg::kNoReservoir) != 0);
  // The first frame is always kept free for the info frame: beWriteVBRHeader
  // fills it once the file is complete.
  g_api.setWriteVbrTag(gf, 1);

  const uint32_t qualityWord = static_cast<uint32_t>(config[mp3cfg::kQuality]) |
                               static_cast<uint32_t>(config[mp3cfg::kQuality + 1]) << 8;
  const uint32_t low = qualityWord & 0xFF;
  const uint32_t high = qualityWord >> 8;
  if (high == (~low & 0xFF) && low <= 9) g_api.setQuality(gf, static_cast<int>(low));
  if (g_thoroughPsycho) g_api.setQuality(gf, 0);

  if (g_api.initParams(gf) < 0) {
    LogLine("mp3 encoder: the library refused the settings (%u -> %u Hz, mode %u, %u kbps, preset %u)",
            inRate, outRate, GetRecordU32(config, mp3cfg::kMode), GetRecordU32(config, mp3cfg::kBitrate),
            GetRecordU32(config, mp3cfg::kPreset));
    g_api.close(gf);
    return kMp3LibBadConfig;
  }

  auto* s = new Mp3Stream;
  s->gf = gf;
  const int frame = g_api.getFramesize(gf);
  const uint32_t framesPerChunk = frame > 0 ? static_cast<uint32_t>(frame) : 1152;
  s->samplesPerChunk = framesPerChunk * 2;
  // The library's worst case for n input frames is 1.25 n + 7200 bytes.
  s->outputBufferSize = framesPerChunk + framesPerChunk / 4 + 7200;
  *samplesPerChunk = s->samplesPerChunk;
  *outputBufferSize = s->outputBufferSize;
  *stream = s;
  return kMp3LibOk;
}

uint32_t beEncodeChunk(Mp3Stream* stream, uint32_t samples, const int16_t* input, uint8_t* output,
                       uint32_t* outputLength) {
  if (outputLength != nullptr) *outputLength = 0;
  if (g_handle == nullptr) return kMp3LibNotLoaded;
  if (stream == nullptr || stream->gf == nullptr || outputLength == nullptr) return kMp3LibBadStream;
  const uint32_t frames = samples / 2;  // a lone last sample is half a frame: dropped
  if (frames == 0) return kMp3LibOk;
  if (input == nullptr || output == nullptr || frames > INT_MAX / 2) return kMp3LibEncodeFailed;
  const uint64_t chunks = (static_cast<uint64_t>(samples) + stream->samplesPerChunk - 1) / stream->samplesPerChunk;
  uint64_t capacity = chunks * stream->outputBufferSize;
  if (capacity > INT_MAX) capacity = INT_MAX;
  const int n = g_api.encodeInterleaved(stream->gf, const_cast<short*>(reinterpret_cast<const short*>(input)),
                                        static_cast<int>(frames), output, static_cast<int>(capacity));
  if (n < 0) {
    LogLine("mp3 encoder: encoding failed (%d)", n);
    return kMp3LibEncodeFailed;
  }
  *outputLength = static_cast<uint32_t>(n);
  return kMp3LibOk;
}

uint32_t beDeinitStream(Mp3Stream* stream, uint8_t* output, uint32_t* outputLength) {
  if (outputLength != nullptr) *outputLength = 0;
  if (g_handle == nullptr) return kMp3LibNotLoaded;
  if (stream == nullptr || stream->gf == nullptr || outputLength == nullptr || output == nullptr) {
    return kMp3LibBadStream;
  }
  const int n = g_api.encodeFlush(stream->gf, output, static_cast<int>(stream->outputBufferSize));
  if (n < 0) {
    LogLine("mp3 encoder: flushing failed (%d)", n);
    return kMp3LibEncodeFailed;
  }
  *outputLength = static_cast<uint32_t>(n);
  return kMp3LibOk;
}

uint32_t beCloseStream(Mp3Stream* stream) {
  if (stream == nullptr) return kMp3LibBadStream;
  if (g_handle == nullptr) {
    delete stream;
    return kMp3LibNotLoaded;
  }
  std::vector<uint8_t> frame(8192);
  const size_t n = g_api.getLametagFrame(stream->gf, frame.data(), frame.size());
  frame.resize(n <= frame.size() ? n : 0);
  g_api.close(stream->gf);
  delete stream;
  std::lock_guard<std::mutex> lock(g_libMutex);
  g_pendingInfoFrame = std::move(frame);
  return kMp3LibOk;
}

uint32_t beWriteVBRHeader(const char* path) {
  std::vector<uint8_t> frame;
  {
    std::lock_guard<std::mutex> lock(g_libMutex);
    if (g_handle == nullptr) return kMp3LibNotLoaded;
    if (!g_pendingInfoFrame) return kMp3LibNoHeader;
    frame.swap(*g_pendingInfoFrame);
    g_pendingInfoFrame.reset();
  }
  if (frame.empty()) return kMp3LibOk;  // this stream has no info frame
  if (frame.size() < 4 || path == nullptr) return kMp3LibNoHeader;
  std::FILE* f = std::fopen(path, "r+b");
  if (f == nullptr) return kMp3LibFileError;
  // Skip an ID3v2 tag at the start; the reserved frame follows it.
  long offset = 0;
  uint8_t head[10] = {};
  if (std::fread(head, 1, sizeof head, f) == sizeof head && std::memcmp(head, "ID3", 3) == 0) {
    offset = 10 + ((head[6] & 0x7F) << 21 | (head[7] & 0x7F) << 14 | (head[8] & 0x7F) << 7 | (head[9] & 0x7F));
    if (head[5] & 0x10) offset += 10;
  }
  uint32_t result = kMp3LibNoHeader;
  std::vector<uint8_t> old(frame.size());
  // The reserved frame must be there, whole, with the same frame header
  // (sync, version, layer, bitrate and rate); otherwise the file is left as it is.
  if (std::fseek(f, offset, SEEK_SET) == 0 && std::fread(old.data(), 1, old.size(), f) == old.size() &&
      old[0] == 0xFF && (old[1] & 0xE0) == 0xE0 && old[1] == frame[1] &&
      (old[2] & 0xFC) == (frame[2] & 0xFC)) {
    result = kMp3LibFileError;
    if (std::fseek(f, offset, SEEK_SET) == 0 && std::fwrite(frame.data(), 1, frame.size(), f) == frame.size()) {
      result = kMp3LibOk;
    }
  }
  if (std::fclose(f) != 0 && result == kMp3LibOk) result = kMp3LibFileError;
  return result;
}

}  // namespace tavik
