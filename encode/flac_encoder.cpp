// SPDX-License-Identifier: GPL-3.0-or-later
#include "encode/flac_encoder.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <vector>

#include "core/log.h"
#include "core/state.h"
#include "encode/encoder_common.h"
#include "encode/encoders.h"
#include "encode/ring_encoder.h"

namespace tavik {

FlacJob g_flacJob;

// Kept behind a pointer so the header needs no libFLAC types. Every metadata block pushed here is
// owned by this struct until its destructor runs, whether or not Open got as far as handing the
// blocks to the encoder.
struct FlacWriter::State {
  FLAC__StreamEncoder* encoder = nullptr;
  std::vector<FLAC__StreamMetadata*> metadata;
  // Reused across WritePacked calls, so it grows to the largest frames × channels seen and is not
  // reallocated after that.
  std::vector<int32_t> samples;  // WritePacked's conversion
  bool initialised = false;
  bool finished = false;

  ~State() {
    if (encoder != nullptr) {
      // An unfinished stream is ended here only to free libFLAC's state:
      // the file is being discarded anyway.
      FLAC__stream_encoder_delete(encoder);
    }
    // The blocks are freed only after the encoder, because libFLAC reads them through the pointers
    // given to FLAC__stream_encoder_set_metadata rather than copying them.
    for (FLAC__StreamMetadata* m : metadata) FLAC__metadata_object_delete(m);
  }
};

namespace {

// `client` is the FlacWriter passed as client data to init_stream in Open. A fatal status makes
// the pending process or finish call of libFLAC return false.
FLAC__StreamEncoderWriteStatus WriteCallback(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                             uint32_t, uint32_t, void* client) {
  return static_cast<FlacWriter*>(client)->WriteBytes(buffer, bytes) ? FLAC__STREAM_ENCODER_WRITE_STATUS_OK
                                                                      : FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
}

FLAC__StreamEncoderSeekStatus SeekCallback(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* client) {
  return static_cast<FlacWriter*>(client)->Seek(offset) ? FLAC__STREAM_ENCODER_SEEK_STATUS_OK
                                                         : FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
}

// Reports the writer's own position, not the file size: after a seek back to rewrite STREAMINFO
// the two differ.
FLAC__StreamEncoderTellStatus TellCallback(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* client) {
  *offset = static_cast<FlacWriter*>(client)->position();
  return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

std::string StateText(const FLAC__StreamEncoder* encoder) {
  const FLAC__StreamEncoderState state = FLAC__stream_encoder_get_state(encoder);
  if (state == FLAC__STREAM_ENCODER_VERIFY_MISMATCH_IN_AUDIO_DATA) {
    return "the FLAC encoder's check found the encoded audio different from its input";
  }
  // The libFLAC string table is indexed by the state value, giving the name of the state.
  return std::string("the FLAC encoder failed (") + FLAC__StreamEncoderStateString[state] + ")";
}

}  // namespace

FlacWriter::FlacWriter(OutputFile& file) : file_(file), state_(std::make_unique<State>()) {}

FlacWriter::~FlacWriter() = default;

bool FlacWriter::WriteBytes(const uint8_t* data, size_t len) {
  // libFLAC appends, except for the final STREAMINFO, which it writes again
  // over the start of the file.
  const uint64_t size = file_.size();
  bool ok;
  // Three cases: the position is at the end (plain append), the whole write falls inside the file
  // (overwrite), or the write straddles the end. Example: size 1000, position 990, len 20 gives 10
  // bytes written over offset 990 and 10 appended.
  if (position_ == size) {
    ok = file_.Write(data, len);
  } else if (position_ + len <= size) {
    ok = file_.WriteAt(position_, data, len);
  } else {
    const size_t inside = static_cast<size_t>(size - position_);
    ok = file_.WriteAt(position_, data, inside) && file_.Write(data + inside, len - inside);
  }
  // On failure position_ is left where it was, so a later Tell still matches what was written.
  if (!ok) return false;
  position_ += len;
  return true;
}

bool FlacWriter::Seek(uint64_t offset) {
  // Seeking exactly to the end is allowed; only offsets past the file's current size are refused.
  if (offset > file_.size()) return false;
  position_ = offset;
  return true;
}

bool FlacWriter::Open(const FlacPcmFormat& format, unsigned level, const CommentList& comments,
                      const CoverPicture* picture) {
  State& s = *state_;
  s.encoder = FLAC__stream_encoder_new();
  if (s.encoder == nullptr) {
    error_ = "out of memory for the FLAC encoder";
    return false;
  }
  // Stored for later calls: WriteInt32 strides the input by channels_, and WritePacked derives the
  // byte width from bits_.
  channels_ = format.channels;
  bits_ = format.bits;
  // libFLAC takes this setting only before init, so SetVerify has effect only when called before
  // Open.
  FLAC__stream_encoder_set_verify(s.encoder, verify_);
  // Levels above 8 become 8, for example 12 gives 8.
  FLAC__stream_encoder_set_compression_level(s.encoder, std::min(level, 8u));
  FLAC__stream_encoder_set_channels(s.encoder, format.channels);
  FLAC__stream_encoder_set_bits_per_sample(s.encoder, format.bits);
  FLAC__stream_encoder_set_sample_rate(s.encoder, format.rate);

  // If this block cannot be made, an empty comment list still succeeds (the stream has no
  // VORBIS_COMMENT block), but any comment fails Open.
  FLAC__StreamMetadata* tags = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
  if (tags != nullptr) s.metadata.push_back(tags);
  for (const auto& [key, value] : comments) {
    // libFLAC allocates the entry; appending with copy false hands that memory to the tags block.
    FLAC__StreamMetadata_VorbisComment_Entry entry;
    if (tags == nullptr ||
        !FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, key.c_str(), value.c_str()) ||
        !FLAC__metadata_object_vorbiscomment_append_comment(tags, entry, false)) {
      error_ = "the FLAC encoder cannot store the tag " + key;
      return false;
    }
  }
  // A picture libFLAC will not take leaves the file without it, never
  // without its audio.
  if (picture != nullptr && !AddPicture(*picture)) LogLine("flac encoder: the cover picture is not embedded");
  // Room to change the tags later without rewriting the file.
  if (FLAC__StreamMetadata* padding = FLAC__metadata_object_new(FLAC__METADATA_TYPE_PADDING)) {
    padding->length = 4096;
    s.metadata.push_back(padding);
  }
  // The blocks follow STREAMINFO in vector order: comments, then the picture when accepted, then
  // 4096 bytes of padding.
  if (!FLAC__stream_encoder_set_metadata(s.encoder, s.metadata.data(), static_cast<uint32_t>(s.metadata.size()))) {
    error_ = "the FLAC encoder refused the tags";
    return false;
  }
  // No metadata callback is given: with seek and tell available, libFLAC seeks back itself at
  // finish and rewrites STREAMINFO, which reaches WriteBytes' overwrite case.
  const FLAC__StreamEncoderInitStatus init = FLAC__stream_encoder_init_stream(
      s.encoder, WriteCallback, SeekCallback, TellCallback, nullptr, this);
  if (init != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
    error_ = std::string("the FLAC encoder refused the settings (") + FLAC__StreamEncoderInitStatusString[init] +
             ", " + std::to_string(format.channels) + " channels, " + std::to_string(format.bits) + " bits, " +
             std::to_string(format.rate) + " Hz)";
    return false;
  }
  s.initialised = true;
  return true;
}

bool FlacWriter::AddPicture(const CoverPicture& picture) {
  FLAC__StreamMetadata* block = FLAC__metadata_object_new(FLAC__METADATA_TYPE_PICTURE);
  if (block == nullptr) return false;
  block->data.picture.type = FLAC__STREAM_METADATA_PICTURE_TYPE_FRONT_COVER;
  block->data.picture.width = picture.width;
  block->data.picture.height = picture.height;
  block->data.picture.depth = picture.depth;
  block->data.picture.colors = picture.colors;
  // With `copy` set libFLAC only reads through these pointers.
  FLAC__byte noDescription[1] = {0};
  const char* violation = nullptr;
  if (!FLAC__metadata_object_picture_set_mime_type(block, const_cast<char*>(picture.mime.c_str()), true) ||
      !FLAC__metadata_object_picture_set_description(block, noDescription, true) ||
      !FLAC__metadata_object_picture_set_data(block, const_cast<FLAC__byte*>(picture.bytes.data()),
                                              static_cast<FLAC__uint32>(picture.bytes.size()), true) ||
      !FLAC__metadata_object_picture_is_legal(block, &violation)) {
    // A block that any setter or the legality check rejects is freed here and never joins the
    // metadata list.
    FLAC__metadata_object_delete(block);
    return false;
  }
  state_->metadata.push_back(block);
  return true;
}

bool FlacWriter::WriteInt32(const int32_t* interleaved, size_t frames) {
  State& s = *state_;
  // Writing is refused before a successful Open and after Finish.
  if (!s.initialised || s.finished) return false;
  // libFLAC takes an unsigned count; large buffers go in parts.
  constexpr size_t kPart = 1u << 20;
  for (size_t done = 0; done < frames;) {
    const size_t n = std::min(kPart, frames - done);
    if (!FLAC__stream_encoder_process_interleaved(s.encoder, interleaved + done * channels_,
                                                  static_cast<uint32_t>(n))) {
      // Only the first error is kept, so a write failure recorded earlier is not replaced by the
      // encoder's state text.
      if (error_.empty()) error_ = StateText(s.encoder);
      return false;
    }
    done += n;
  }
  return true;
}

bool FlacWriter::WritePacked(const uint8_t* bytes, size_t frames) {
  State& s = *state_;
  // Bytes per sample, rounded up: 16 bits gives 2 and 24 gives 3.
  const size_t width = (bits_ + 7) / 8;
  const size_t count = frames * channels_;
  s.samples.resize(count);
  for (size_t i = 0; i < count; ++i, bytes += width) {
    uint32_t v = 0;
    for (size_t b = 0; b < width; ++b) v |= static_cast<uint32_t>(bytes[b]) << (8 * b);
    const unsigned shift = 32 - static_cast<unsigned>(width) * 8;
    // Shifting the top byte up to bit 31 and back sign-extends it. Example at 24 bits: bytes FF FF
    // FF make v = 0x00FFFFFF; shifted left by 8 this is -256 as int32, and shifted right by 8 it
    // is -1.
    s.samples[i] = static_cast<int32_t>(v << shift) >> shift;
  }
  return WriteInt32(s.samples.data(), frames);
}

bool FlacWriter::Finish() {
  State& s = *state_;
  if (!s.initialised || s.finished) return false;
  // Marked finished before libFLAC runs, so a failed finish cannot be repeated and later writes
  // are refused.
  s.finished = true;
  // Encodes the remaining buffered samples, then rewrites STREAMINFO at the file's start through
  // SeekCallback and WriteBytes.
  if (!FLAC__stream_encoder_finish(s.encoder)) {
    if (error_.empty()) error_ = StateText(s.encoder);
    return false;
  }
  return true;
}

void EncodeFlac(WindowHandle progressWnd, FlacJob& job) {
  std::unique_ptr<FlacWriter> writer;
  std::string failure = "the FLAC encoder failed";
  RingEncoderSteps steps;
  steps.name = "flac encoder";
  // The writer is created only inside this step; the other steps capture it by reference, and
  // failure checks for null because open may not have run.
  steps.open = [&](OutputFile& file) -> std::string {
    writer = std::make_unique<FlacWriter>(file);
    FlacPcmFormat format;
    const Settings& settings = SettingsOf(job.feed.job);
    writer->SetVerify(settings.flacVerify);
    format.rate = PcmRingRate(DiscKindOf(job.feed.job), settings);
    const std::optional<ItemTags> tags = FeedTags(job.feed);
    // The picture is fetched only when the feed has tags. AddPicture has libFLAC copy the bytes,
    // so the shared pointer may be dropped once Open returns.
    const std::shared_ptr<const CoverPicture> picture = tags ? ItemCoverPicture(*tags) : nullptr;
    if (!writer->Open(format, settings.flacCompressionLevel, tags ? VorbisCommentFields(*tags) : CommentList{},
                      picture.get())) {
      LogLine("flac encoder: %s; %s not encoded", writer->error().c_str(), job.path.c_str());
      return writer->error();
    }
    return {};
  };
  steps.write = [&](const uint8_t* pcm, size_t frames) { return writer->WritePacked(pcm, frames); };
  steps.finish = [&] { return writer->Finish(); };
  steps.failure = [&] {
    // Prefers the writer's own error, falling back to the generic text when there is no writer or
    // it recorded none.
    std::string why = writer && !writer->error().empty() ? writer->error() : failure;
    LogLine("flac encoder: %s; %s not kept", why.c_str(), job.path.c_str());
    return why;
  };
  steps.release = [&] { writer.reset(); };
  const std::string path = job.path;
  RunRingEncoder(progressWnd, path, job.source, steps, job.outcome, job.feed);
}

}  // namespace tavik
