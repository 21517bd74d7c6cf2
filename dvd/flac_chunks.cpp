// SPDX-License-Identifier: GPL-3.0-or-later
#include "dvd/flac_chunks.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#include <endian.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/md5.h"

// Exported by libFLAC beside its public setters but declared only in its
// private headers: whether an encoder sums its input with MD5. A chunk's
// own sum is of no use (the stream's is made over all chunks in order).
// NOLINTNEXTLINE(bugprone-reserved-identifier): libFLAC's own name
extern "C" FLAC_API FLAC__bool FLAC__stream_encoder_set_do_md5(FLAC__StreamEncoder* encoder, FLAC__bool value);

namespace tavik {

namespace {

// FLAC's frame CRC-16 (polynomial 0x8005, most significant bit first, start
// 0), eight bytes at a time: table k holds the sum of a byte followed by k
// zero bytes.
struct Crc16Tables {
  std::array<std::array<uint16_t, 256>, 8> t{};
  Crc16Tables() {
    for (unsigned b = 0; b < 256; ++b) {
      unsigned crc = b << 8;
      for (int i = 0; i < 8; ++i) crc = (crc & 0x8000) != 0 ? (crc << 1) ^ 0x8005 : crc << 1;
      t[0][b] = static_cast<uint16_t>(crc);
    }
    for (size_t k = 1; k < 8; ++k) {
      for (unsigned b = 0; b < 256; ++b) {
        const unsigned prev = t[k - 1][b];
        t[k][b] = static_cast<uint16_t>((prev << 8) ^ t[0][prev >> 8]);
      }
    }
  }
};

const Crc16Tables kCrc16;

uint16_t FlacCrc16(const uint8_t* p, size_t n) {
  const auto& t = kCrc16.t;
  unsigned crc = 0;
  for (; n >= 8; n -= 8, p += 8) {
    crc = t[7][p[0] ^ (crc >> 8)] ^ t[6][p[1] ^ (crc & 0xFF)] ^ t[5][p[2]] ^ t[4][p[3]] ^ t[3][p[4]] ^
          t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
  }
  for (; n > 0; --n, ++p) crc = ((crc << 8) ^ t[0][(crc >> 8) ^ *p]) & 0xFFFF;
  return static_cast<uint16_t>(crc);
}

// The frame header's CRC-8 (polynomial 0x07, start 0).
uint8_t FlacCrc8(const uint8_t* p, size_t n) {
  unsigned crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int b = 0; b < 8; ++b) crc = (crc & 0x80) != 0 ? ((crc << 1) ^ 0x07) & 0xFF : (crc << 1) & 0xFF;
  }
  return static_cast<uint8_t>(crc);
}

// Bytes of the UTF-8-like number that starts with `lead`; 0 when invalid.
size_t CodedNumberLength(uint8_t lead) {
  if ((lead & 0x80) == 0) return 1;
  for (size_t n = 2; n <= 7; ++n) {
    const unsigned mask = 0xFFu << (7 - n) & 0xFF;  // n ones then a zero
    if ((lead & mask) == (0xFEu << (7 - n) & 0xFF)) return n;
  }
  return 0;
}

void AppendCodedNumber(uint32_t v, std::vector<uint8_t>& out) {
  if (v < 0x80) {
    out.push_back(static_cast<uint8_t>(v));
    return;
  }
  size_t n = 2;
  while (n < 6 && v >= (1u << (5 * n + 1))) ++n;
  out.push_back(static_cast<uint8_t>(((0xFF00u >> n) & 0xFF) | (v >> (6 * (n - 1)))));
  for (size_t i = n - 1; i > 0; --i) out.push_back(static_cast<uint8_t>(0x80 | ((v >> (6 * (i - 1))) & 0x3F)));
}

std::string StateText(const FLAC__StreamEncoder* encoder) {
  const FLAC__StreamEncoderState state = FLAC__stream_encoder_get_state(encoder);
  if (state == FLAC__STREAM_ENCODER_VERIFY_MISMATCH_IN_AUDIO_DATA) {
    return "the FLAC encoder's check found the encoded audio different from its input";
  }
  return std::string("the FLAC encoder failed (") + FLAC__StreamEncoderStateString[state] + ")";
}

void Configure(FLAC__StreamEncoder* e, const FlacPcmFormat& format, unsigned level, bool verify) {
  FLAC__stream_encoder_set_verify(e, verify);
  FLAC__stream_encoder_set_compression_level(e, std::min(level, 8u));
  FLAC__stream_encoder_set_channels(e, format.channels);
  FLAC__stream_encoder_set_bits_per_sample(e, format.bits);
  FLAC__stream_encoder_set_sample_rate(e, format.rate);
}

// libFLAC takes an unsigned count; large buffers go in parts.
bool Process(FLAC__StreamEncoder* e, const int32_t* samples, size_t frames, unsigned channels) {
  constexpr size_t kPart = 1u << 20;
  for (size_t done = 0; done < frames;) {
    const size_t n = std::min(kPart, frames - done);
    if (!FLAC__stream_encoder_process_interleaved(e, samples + done * channels, static_cast<uint32_t>(n))) return false;
    done += n;
  }
  return true;
}

struct Chunk {
  std::unique_ptr<int32_t[]> samples;  // filled before it is read: not zeroed
  size_t frames = 0;
  uint32_t firstFrame = 0;     // number of its first FLAC frame in the stream
  std::vector<uint8_t> bytes;  // its frames, renumbered
  uint32_t minFrameBytes = UINT32_MAX;
  uint32_t maxFrameBytes = 0;
  std::string error;
  bool done = false;  // guarded by State::m
};

// What a chunk's encoder writes: metadata (no samples) is dropped, frames
// are renumbered into the chunk.
struct ChunkSink {
  Chunk* chunk = nullptr;
  uint32_t frame = 0;
  bool bad = false;
};

FLAC__StreamEncoderWriteStatus ChunkWrite(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                          uint32_t samples, uint32_t, void* client) {
  auto& sink = *static_cast<ChunkSink*>(client);
  if (samples == 0) return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
  Chunk& c = *sink.chunk;
  const size_t before = c.bytes.size();
  if (c.firstFrame == 0) {
    c.bytes.insert(c.bytes.end(), buffer, buffer + bytes);
  } else if (!RenumberFlacFrame(buffer, bytes, c.firstFrame + sink.frame, c.bytes)) {
    sink.bad = true;
    return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
  }
  const auto size = static_cast<uint32_t>(c.bytes.size() - before);
  c.minFrameBytes = std::min(c.minFrameBytes, size);
  c.maxFrameBytes = std::max(c.maxFrameBytes, size);
  ++sink.frame;
  return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

// The stream's header, as an encoder writes it while it starts.
struct HeaderSink {
  std::vector<uint8_t> bytes;
  bool open = true;
};

FLAC__StreamEncoderWriteStatus HeaderWrite(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                           uint32_t, uint32_t, void* client) {
  auto& sink = *static_cast<HeaderSink*>(client);
  if (sink.open) sink.bytes.insert(sink.bytes.end(), buffer, buffer + bytes);
  return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

// Offsets in the file: "fLaC", the STREAMINFO block's header, then its
// fields.
constexpr size_t kStreamInfo = 8;
constexpr size_t kStreamInfoSize = 34;

}  // namespace

bool RenumberFlacFrame(const uint8_t* frame, size_t size, uint32_t number, std::vector<uint8_t>& out) {
  // Sync code and a fixed block size (the number counts frames, not samples).
  if (size < 8 || frame[0] != 0xFF || frame[1] != 0xF8) return false;
  const unsigned sizeCode = frame[2] >> 4;
  const unsigned rateCode = frame[2] & 0x0F;
  const size_t coded = CodedNumberLength(frame[4]);
  if (coded == 0 || coded > 6) return false;
  const size_t extra = (sizeCode == 6 ? 1 : sizeCode == 7 ? 2 : 0) + (rateCode == 12 ? 1 : rateCode == 13 || rateCode == 14 ? 2 : 0);
  const size_t headerEnd = 4 + coded + extra;  // where the CRC-8 is
  if (headerEnd + 3 > size) return false;
  const size_t start = out.size();
  out.insert(out.end(), frame, frame + 4);
  AppendCodedNumber(number, out);
  out.insert(out.end(), frame + 4 + coded, frame + headerEnd);
  out.push_back(FlacCrc8(out.data() + start, out.size() - start));
  out.insert(out.end(), frame + headerEnd + 1, frame + size - 2);
  const uint16_t crc = FlacCrc16(out.data() + start, out.size() - start);
  out.push_back(static_cast<uint8_t>(crc >> 8));
  out.push_back(static_cast<uint8_t>(crc & 0xFF));
  return true;
}

struct ChunkedFlacWriter::State {
  explicit State(OutputFile& f) : file(f) {}
  OutputFile& file;
  unsigned threads = 2;
  FlacPcmFormat format;
  unsigned level = 5;
  bool verify = true;
  size_t chunkFrames = 0;
  uint32_t framesPerChunk = 0;

  std::mutex m;
  std::condition_variable work;       // a chunk to encode, or stopping
  std::condition_variable done;       // a chunk encoded
  std::deque<Chunk*> queue;           // guarded by m
  bool stopping = false;              // guarded by m
  std::vector<std::thread> workers;

  // The main thread's own: chunks submitted and not yet written, in order.
  std::deque<std::unique_ptr<Chunk>> inOrder;
  std::unique_ptr<Chunk> filling;
  uint32_t nextFrame = 0;
  Md5 md5;
  std::vector<uint8_t> packed;
  uint64_t totalFrames = 0;
  uint32_t minFrameBytes = UINT32_MAX;
  uint32_t maxFrameBytes = 0;
  std::string error;
  bool open = false;
  bool ended = false;

  void Work();
  void Encode(FLAC__StreamEncoder*& encoder, Chunk& chunk) const;
  void AddToSum(const int32_t* samples, size_t count);
  bool Submit();
  bool FrontDone();
  bool WriteFront();  // waits for the oldest chunk, then writes it
  void Stop();
  bool Fail(const std::string& why) {
    if (error.empty()) error = why;
    return false;
  }
};

void ChunkedFlacWriter::State::Work() {
  FLAC__StreamEncoder* encoder = nullptr;
  for (;;) {
    Chunk* chunk;
    {
      std::unique_lock lock(m);
      work.wait(lock, [&] { return stopping || !queue.empty(); });
      if (stopping) break;
      chunk = queue.front();
      queue.pop_front();
    }
    Encode(encoder, *chunk);
    {
      std::lock_guard lock(m);
      chunk->done = true;
    }
    done.notify_all();
  }
  if (encoder != nullptr) FLAC__stream_encoder_delete(encoder);
}

void ChunkedFlacWriter::State::Encode(FLAC__StreamEncoder*& encoder, Chunk& chunk) const {
  if (encoder == nullptr) encoder = FLAC__stream_encoder_new();
  if (encoder == nullptr) {
    chunk.error = "out of memory for the FLAC encoder";
    return;
  }
  // finish() returns the encoder to its defaults: set up again per chunk.
  Configure(encoder, format, level, verify);
  FLAC__stream_encoder_set_do_md5(encoder, false);
  ChunkSink sink;
  sink.chunk = &chunk;
  chunk.bytes.reserve(chunk.frames * format.channels * ((format.bits + 7) / 8) + 1024);
  bool ok = FLAC__stream_encoder_init_stream(encoder, ChunkWrite, nullptr, nullptr, nullptr, &sink) ==
            FLAC__STREAM_ENCODER_INIT_STATUS_OK;
  ok = ok && Process(encoder, chunk.samples.get(), chunk.frames, format.channels);
  if (!ok || !FLAC__stream_encoder_finish(encoder)) {
    chunk.error = sink.bad ? "the FLAC encoder wrote a frame that cannot be placed in the stream" : StateText(encoder);
    // An encoder that failed is not used again.
    FLAC__stream_encoder_delete(encoder);
    encoder = nullptr;
  }
  chunk.samples.reset();
}

// FLAC's MD5 is over the samples as little-endian signed integers of
// (bits + 7) / 8 bytes, interleaved.
void ChunkedFlacWriter::State::AddToSum(const int32_t* samples, size_t count) {
  const size_t width = (format.bits + 7) / 8;
  packed.resize(count * width);
  uint8_t* p = packed.data();
  if (width == 2) {
    for (size_t i = 0; i < count; ++i, p += 2) {
      const auto v = static_cast<uint32_t>(samples[i]);
      p[0] = static_cast<uint8_t>(v);
      p[1] = static_cast<uint8_t>(v >> 8);
    }
  } else {
    for (size_t i = 0; i < count; ++i, p += width) {
      const auto v = static_cast<uint32_t>(samples[i]);
      for (size_t b = 0; b < width; ++b) p[b] = static_cast<uint8_t>(v >> (8 * b));
    }
  }
  md5.Add(packed.data(), packed.size());
}

bool ChunkedFlacWriter::State::FrontDone() {
  std::lock_guard lock(m);
  return inOrder.front()->done;
}

bool ChunkedFlacWriter::State::WriteFront() {
  Chunk& c = *inOrder.front();
  {
    std::unique_lock lock(m);
    done.wait(lock, [&] { return c.done; });
  }
  if (!c.error.empty()) return Fail(c.error);
  if (!c.bytes.empty() && !file.Write(c.bytes.data(), c.bytes.size())) {
    return Fail("cannot write the FLAC file: " + file.error());
  }
  minFrameBytes = std::min(minFrameBytes, c.minFrameBytes);
  maxFrameBytes = std::max(maxFrameBytes, c.maxFrameBytes);
  inOrder.pop_front();
  return true;
}

bool ChunkedFlacWriter::State::Submit() {
  std::unique_ptr<Chunk> chunk = std::move(filling);
  chunk->firstFrame = nextFrame;
  nextFrame += framesPerChunk;
  // Bounded memory: at most two chunks per worker on the way.
  while (inOrder.size() >= 2 * static_cast<size_t>(threads)) {
    if (!WriteFront()) return false;
  }
  Chunk* raw = chunk.get();
  inOrder.push_back(std::move(chunk));
  {
    std::lock_guard lock(m);
    queue.push_back(raw);
  }
  work.notify_one();
  // Whatever is ready goes to the file now, without waiting.
  while (!inOrder.empty() && FrontDone()) {
    if (!WriteFront()) return false;
  }
  return true;
}

void ChunkedFlacWriter::State::Stop() {
  {
    std::lock_guard lock(m);
    stopping = true;
  }
  work.notify_all();
  for (std::thread& t : workers) t.join();
  workers.clear();
}

ChunkedFlacWriter::ChunkedFlacWriter(OutputFile& file, unsigned threads) : state_(std::make_unique<State>(file)) {
  if (threads == 0) threads = std::clamp(std::thread::hardware_concurrency(), 2u, 4u);
  state_->threads = threads;
}

ChunkedFlacWriter::~ChunkedFlacWriter() { state_->Stop(); }

const std::string& ChunkedFlacWriter::error() const { return state_->error; }

void ChunkedFlacWriter::SetVerify(bool on) { state_->verify = on; }

bool ChunkedFlacWriter::Open(const FlacPcmFormat& format, unsigned level, const CommentList& comments) {
  State& s = *state_;
  s.format = format;
  s.level = level;
  FLAC__StreamEncoder* head = FLAC__stream_encoder_new();
  if (head == nullptr) return s.Fail("out of memory for the FLAC encoder");
  Configure(head, format, level, s.verify);
  std::vector<FLAC__StreamMetadata*> metadata;
  auto release = [&] {
    FLAC__stream_encoder_delete(head);
    for (FLAC__StreamMetadata* b : metadata) FLAC__metadata_object_delete(b);
  };
  FLAC__StreamMetadata* tags = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
  if (tags != nullptr) metadata.push_back(tags);
  for (const auto& [key, value] : comments) {
    FLAC__StreamMetadata_VorbisComment_Entry entry;
    if (tags == nullptr ||
        !FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, key.c_str(), value.c_str()) ||
        !FLAC__metadata_object_vorbiscomment_append_comment(tags, entry, false)) {
      release();
      return s.Fail("the FLAC encoder cannot store the tag " + key);
    }
  }
  // Room to change the tags later without rewriting the file.
  if (FLAC__StreamMetadata* padding = FLAC__metadata_object_new(FLAC__METADATA_TYPE_PADDING)) {
    padding->length = 4096;
    metadata.push_back(padding);
  }
  if (!FLAC__stream_encoder_set_metadata(head, metadata.data(), static_cast<uint32_t>(metadata.size()))) {
    release();
    return s.Fail("the FLAC encoder refused the tags");
  }
  HeaderSink sink;
  const FLAC__StreamEncoderInitStatus init =
      FLAC__stream_encoder_init_stream(head, HeaderWrite, nullptr, nullptr, nullptr, &sink);
  const unsigned blocksize = FLAC__stream_encoder_get_blocksize(head);
  // Whatever the encoder would write on its way out is not wanted.
  sink.open = false;
  const std::vector<uint8_t>& header = sink.bytes;
  if (init != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
    release();
    return s.Fail(std::string("the FLAC encoder refused the settings (") + FLAC__StreamEncoderInitStatusString[init] +
                  ", " + std::to_string(format.channels) + " channels, " + std::to_string(format.bits) + " bits, " +
                  std::to_string(format.rate) + " Hz)");
  }
  release();
  if (header.size() < kStreamInfo + kStreamInfoSize) return s.Fail("the FLAC encoder wrote no stream header");
  if (!s.file.Write(header.data(), header.size())) return s.Fail("cannot write the FLAC file: " + s.file.error());
  s.chunkFrames = ChunkFrames(blocksize);
  s.framesPerChunk = 64;
  for (unsigned i = 0; i < s.threads; ++i) {
    try {
      s.workers.emplace_back([&s] { s.Work(); });
    } catch (const std::system_error&) {
      break;  // fewer workers: slower, the same file
    }
  }
  if (s.workers.empty()) return s.Fail("cannot start the FLAC encoder's threads");
  s.open = true;
  return true;
}

// Hands `frames` frames to `fill(destination, first frame, count)` chunk
// by chunk, submitting each chunk as it fills.
template <typename Fill>
bool ChunkedFlacWriter::Append(size_t frames, Fill fill) {
  State& s = *state_;
  const unsigned channels = s.format.channels;
  s.totalFrames += frames;
  for (size_t done = 0; done < frames;) {
    if (s.filling == nullptr) {
      s.filling = std::make_unique<Chunk>();
      s.filling->samples.reset(new int32_t[s.chunkFrames * channels]);
    }
    Chunk& c = *s.filling;
    const size_t take = std::min(frames - done, s.chunkFrames - c.frames);
    fill(c.samples.get() + c.frames * channels, done, take);
    c.frames += take;
    done += take;
    if (c.frames == s.chunkFrames && !s.Submit()) return false;
  }
  return true;
}

bool ChunkedFlacWriter::WriteInt32(const int32_t* interleaved, size_t frames) {
  State& s = *state_;
  if (!s.open || s.ended || !s.error.empty()) return false;
  const unsigned channels = s.format.channels;
  s.AddToSum(interleaved, frames * channels);
  return Append(frames, [&](int32_t* to, size_t first, size_t count) {
    std::copy_n(interleaved + first * channels, count * channels, to);
  });
}

bool ChunkedFlacWriter::WritePacked(const uint8_t* bytes, size_t frames, unsigned width, unsigned shift) {
  State& s = *state_;
  if (!s.open || s.ended || !s.error.empty()) return false;
  const unsigned channels = s.format.channels;
  // Samples already in the shape the sum is taken over are summed as they
  // are; others after their conversion.
  const bool sumBytes = shift == 0 && width == (s.format.bits + 7) / 8;
  if (sumBytes) s.md5.Add(bytes, frames * channels * width);
  return Append(frames, [&](int32_t* to, size_t first, size_t count) {
    const uint8_t* p = bytes + first * channels * width;
    const size_t n = count * channels;
    if (width == 2) {
      for (size_t i = 0; i < n; ++i, p += 2) to[i] = static_cast<int16_t>(p[0] | p[1] << 8) >> shift;
    } else {
      // Sign-extended from the top of 32 bits, then the empty low bits off:
      // four bytes read at once (the fourth is the next sample's; the last
      // sample, which has no next one, is read a byte at a time).
      size_t i = 0;
      for (; i + 1 < n; ++i, p += 3) {
        uint32_t v = 0;
        std::memcpy(&v, p, 4);
        to[i] = static_cast<int32_t>(le32toh(v) << 8) >> (8 + shift);
      }
      for (; i < n; ++i, p += 3) {
        to[i] = static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
                                     static_cast<uint32_t>(p[2]) << 24) >>
                (8 + shift);
      }
    }
    if (!sumBytes) s.AddToSum(to, n);
  });
}

bool ChunkedFlacWriter::Finish() {
  State& s = *state_;
  if (!s.open || s.ended) return false;
  s.ended = true;
  if (!s.error.empty()) return false;
  if (s.filling != nullptr && s.filling->frames > 0 && !s.Submit()) return false;
  while (!s.inOrder.empty()) {
    if (!s.WriteFront()) return false;
  }
  s.Stop();
  // The STREAMINFO's frame sizes (24 bits each), length (the low 36 bits of
  // its 64-bit word) and MD5, as libFLAC fills them in when it ends.
  uint8_t info[kStreamInfoSize - 4];
  // No frame at all leaves the minimum at its start, all ones, as libFLAC
  // leaves it.
  const uint32_t minFrame = std::min<uint32_t>(s.minFrameBytes, 0xFFFFFF);
  for (int i = 0; i < 3; ++i) {
    info[i] = static_cast<uint8_t>(minFrame >> (16 - 8 * i));
    info[3 + i] = static_cast<uint8_t>(s.maxFrameBytes >> (16 - 8 * i));
  }
  const uint64_t word = static_cast<uint64_t>(s.format.rate) << 44 | static_cast<uint64_t>(s.format.channels - 1) << 41 |
                        static_cast<uint64_t>(s.format.bits - 1) << 36 | (s.totalFrames & 0xFFFFFFFFFull);
  for (int i = 0; i < 8; ++i) info[6 + i] = static_cast<uint8_t>(word >> (56 - 8 * i));
  const std::array<uint8_t, 16> sum = s.md5.Finish();
  std::copy(sum.begin(), sum.end(), info + 14);
  if (!s.file.WriteAt(kStreamInfo + 4, info, sizeof info)) return s.Fail("cannot write the FLAC file: " + s.file.error());
  return true;
}

}  // namespace tavik
