// SPDX-License-Identifier: GPL-3.0-or-later
#include "encode/replay_gain.h"

#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include <utility>

#include "core/log.h"
#include "core/state.h"
#include "encode/job_values.h"

namespace tavik {

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Opus gets the two R128 fields and every other format the four REPLAYGAIN fields. Write and
// ReadBack receive the same list, so the check reads back exactly what was written.
Fields FieldsFor(uint8_t format, const ReplayGain& g) {
  if (format == kFormatOpus) {
    return {{"R128_TRACK_GAIN", R128GainText(g.track.lufs)}, {"R128_ALBUM_GAIN", R128GainText(g.album.lufs)}};
  }
  return {{"REPLAYGAIN_TRACK_GAIN", ReplayGainText(g.track.lufs)},
          {"REPLAYGAIN_TRACK_PEAK", PeakText(g.track.peak)},
          {"REPLAYGAIN_ALBUM_GAIN", ReplayGainText(g.album.lufs)},
          {"REPLAYGAIN_ALBUM_PEAK", PeakText(g.album.peak)}};
}

TagLib::String Utf8(const std::string& s) { return TagLib::String(s, TagLib::String::UTF8); }

// Every field replaced (never a second copy of a key).
void PutFields(TagLib::Ogg::XiphComment* tag, const Fields& fields) {
  // The third argument, true, replaces any fields already under the key instead of adding another.
  for (const auto& [key, value] : fields) tag->addField(Utf8(key), Utf8(value), true);
}

// True only when each key holds exactly one value equal to the written text; a missing key, a
// duplicate or a null tag gives false.
bool HasFields(TagLib::Ogg::XiphComment* tag, const Fields& fields) {
  if (tag == nullptr) return false;
  const TagLib::Ogg::FieldListMap& map = tag->fieldListMap();
  for (const auto& [key, value] : fields) {
    const auto it = map.find(Utf8(key));
    if (it == map.end() || it->second.size() != 1 || it->second.front() != Utf8(value)) return false;
  }
  return true;
}

TagLib::ID3v2::UserTextIdentificationFrame* FindTxxx(TagLib::ID3v2::Tag* tag, const std::string& key) {
  // TXXX frames are matched by their description, which is where Write puts the field name.
  return TagLib::ID3v2::UserTextIdentificationFrame::find(tag, Utf8(key));
}

bool Write(const std::string& path, uint8_t format, const Fields& fields) {
  const char* name = path.c_str();
  switch (format) {
    case kFormatFlac: {
      // The false argument skips reading audio properties, which tagging does not need.
      TagLib::FLAC::File file(name, false);
      if (!file.isValid()) return false;
      // The true argument creates the Vorbis comment block when the file has none.
      PutFields(file.xiphComment(true), fields);
      return file.save();
    }
    case kFormatOgg: {
      TagLib::Ogg::Vorbis::File file(name, false);
      // A valid Ogg file whose tag is null cannot be tagged and counts as a failed write.
      if (!file.isValid() || file.tag() == nullptr) return false;
      PutFields(file.tag(), fields);
      return file.save();
    }
    case kFormatOpus: {
      TagLib::Ogg::Opus::File file(name, false);
      if (!file.isValid() || file.tag() == nullptr) return false;
      PutFields(file.tag(), fields);
      return file.save();
    }
    case kFormatMp3: {
      TagLib::MPEG::File file(name, false);
      if (!file.isValid()) return false;
      TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
      for (const auto& [key, value] : fields) {
        while (auto* old = FindTxxx(tag, key)) tag->removeFrame(old);
        auto* frame = new TagLib::ID3v2::UserTextIdentificationFrame(TagLib::String::Latin1);
        frame->setDescription(Utf8(key));
        frame->setText(Utf8(value));
        // The tag takes ownership of the frame added to it.
        tag->addFrame(frame);
      }
      // The encoder writes ID3v2.3 and no ID3v1; so does this.
      return file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v3);
    }
    default:
      return false;
  }
}

bool ReadBack(const std::string& path, uint8_t format, const Fields& fields) {
  const char* name = path.c_str();
  switch (format) {
    case kFormatFlac: {
      TagLib::FLAC::File file(name, false);
      return file.isValid() && HasFields(file.xiphComment(false), fields);
    }
    case kFormatOgg: {
      TagLib::Ogg::Vorbis::File file(name, false);
      return file.isValid() && HasFields(file.tag(), fields);
    }
    case kFormatOpus: {
      TagLib::Ogg::Opus::File file(name, false);
      return file.isValid() && HasFields(file.tag(), fields);
    }
    case kFormatMp3: {
      TagLib::MPEG::File file(name, false);
      if (!file.isValid() || file.ID3v2Tag(false) == nullptr) return false;
      for (const auto& [key, value] : fields) {
        auto* frame = FindTxxx(file.ID3v2Tag(false), key);
        // In a TXXX frame's field list entry 0 is the description and entry 1 the first text
        // value, so fewer than two entries means no value.
        if (frame == nullptr || frame->fieldList().size() < 2 || frame->fieldList()[1] != Utf8(value)) return false;
      }
      return true;
    }
    default:
      return false;
  }
}

// WAV and any other format code hold no tags here.
bool Taggable(uint8_t format) {
  return format == kFormatMp3 || format == kFormatOgg || format == kFormatFlac || format == kFormatOpus;
}

}  // namespace

bool WriteReplayGainTags(const std::string& path, uint8_t format, const ReplayGain& gain, std::string& error) {
  if (!Taggable(format)) {
    error = "the format holds no ReplayGain tags";
    return false;
  }
  const Fields fields = FieldsFor(format, gain);
  if (!Write(path, format, fields)) {
    error = "the file could not be opened or saved";
    return false;
  }
  // The tag library does not report every failed write: what the file holds
  // now is read back.
  if (!ReadBack(path, format, fields)) {
    error = "the file does not hold the tags written";
    return false;
  }
  return true;
}

bool WriteTextTags(const std::string& path, uint8_t format, const Fields& fields, std::string& error) {
  if (!Taggable(format)) {
    error = "the format holds no such tags";
    return false;
  }
  if (!Write(path, format, fields)) {
    error = "the file could not be opened or saved";
    return false;
  }
  if (!ReadBack(path, format, fields)) {
    error = "the file does not hold the tags written";
    return false;
  }
  return true;
}

// Two passes over the same filter: the first collects the items that have a track measurement, the
// album loudness is taken over just those, and the second writes both values. Without an album
// value nothing is written and 0 is returned.
int WriteJobReplayGain(std::vector<ItemOutcome>& items, const JobValues* job) {
  LoudnessTable& meters = LoudnessOf(job);
  std::vector<int> measured;
  for (const ItemOutcome& o : items) {
    // Only complete items with a path and a number in 1..kMaxItems; the second pass repeats this
    // test so the album covers exactly the files that get tagged.
    if (o.status != ItemStatus::kComplete || o.path.empty() || o.item < 1 || o.item > kMaxItems) continue;
    if (!Taggable(FormatOf(job, o.item))) continue;
    if (meters.Item(o.item)) measured.push_back(o.item);
  }
  const std::optional<Loudness> album = meters.Album(measured);
  if (!album) return 0;
  int tagged = 0;
  for (ItemOutcome& o : items) {
    if (o.status != ItemStatus::kComplete || o.path.empty() || o.item < 1 || o.item > kMaxItems) continue;
    const uint8_t format = FormatOf(job, o.item);
    if (!Taggable(format)) continue;
    const std::optional<Loudness> track = meters.Item(o.item);
    if (!track) continue;
    std::string error;
    if (WriteReplayGainTags(o.path, format, ReplayGain{*track, *album}, error)) {
      ++tagged;
      continue;
    }
    LogLine("ReplayGain tags of %s not written: %s", o.path.c_str(), error.c_str());
    const std::string note = "ReplayGain tags not written (" + error + ")";
    // The note joins any earlier reason; e.g. a reason "x" becomes "x; ReplayGain tags not written
    // (...)". The status is left as it was.
    o.reason = o.reason.empty() ? note : o.reason + "; " + note;
  }
  return tagged;
}

void FinishJobReplayGain(JobReport& report, const JobValues* job) {
  // With the setting off nothing is written or logged, but the meters are still reset below.
  if (SettingsOf(job).replayGain) {
    if (report.stopped || report.aborted) {
      LogLine("ReplayGain: the job did not run to its end; no ReplayGain tags written");
    } else {
      const int tagged = WriteJobReplayGain(report.items, job);
      LogLine("ReplayGain: tags written into %d file(s)", tagged);
    }
  }
  // Runs in every case, whether the tags were written, skipped or the setting is off, so the next
  // job's album starts from empty meters.
  LoudnessOf(job).Reset();
}

}  // namespace tavik
