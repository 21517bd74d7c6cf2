// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/settings_fields.h"

#include <iterator>

namespace tavik {

// Builds one entry. #field gives the name exactly as written, and the two captureless lambdas
// convert to the plain function pointers get and set. get widens the field to int64_t. set casts
// back to the field's own type with no range check, so a caller tests Accepts first.
#define TAVIK_FIELD(field, lo, hi, flag, off)                                                        \
  SettingsField {                                                                                    \
    #field, lo, hi, flag, off, [](const Settings& s) { return static_cast<int64_t>(s.field); },       \
        [](Settings& s, int64_t v) { s.field = static_cast<decltype(Settings::field)>(v); }          \
  }
// An index into a list of count entries allows 0 to count - 1. For example, a count of 3 allows 0,
// 1 and 2.
#define TAVIK_INDEX(field, count) TAVIK_FIELD(field, 0, (count) - 1, false, false)
// A bool is stored as 0 or 1 and marked isFlag.
#define TAVIK_FLAG(field) TAVIK_FIELD(field, 0, 1, true, false)
// A channel level allows 1..900. Because allowsOffLevel is set, Accepts also takes
// kChannelOffLevel.
#define TAVIK_LEVEL(field) TAVIK_FIELD(field, 1, 900, false, true)

// The table is a function-local static: it is built once on the first call, which C++ makes
// thread-safe, and the same vector is returned by reference afterwards. Entries follow the
// declaration order of Settings, so a new Settings field needs its entry here as well.
const std::vector<SettingsField>& SettingsFields() {
  static const std::vector<SettingsField> fields = {
      TAVIK_INDEX(wavSampleRateIndex, kSampleRates.size()),
      TAVIK_INDEX(wavChannelsIndex, 2),
      TAVIK_INDEX(wavBitsIndex, 2),
      TAVIK_INDEX(oggCbrIndex, kOggBitrates.size()),
      TAVIK_INDEX(oggChannelsIndex, 3),
      TAVIK_INDEX(oggSampleRateIndex, kSampleRates.size()),
      TAVIK_FIELD(oggVbrQuality, 0, 20, false, false),
      TAVIK_FLAG(oggVbrEnabled),
      TAVIK_INDEX(oggBbrMaxIndex, kOggBitrates.size()),
      TAVIK_INDEX(oggBbrMinIndex, kOggBitrates.size()),
      TAVIK_INDEX(oggBbrNominalIndex, kOggBitrates.size()),
      TAVIK_FLAG(oggBbrEnabled),
      TAVIK_FLAG(mp3NonlinearPsycho),
      TAVIK_INDEX(mp3VbrMaxBitrateIndex, kMp3Bitrates.size()),
      TAVIK_FIELD(mp3VbrQuality, 0, 9, false, false),
      TAVIK_FLAG(mp3VbrEnabled),
      TAVIK_INDEX(mp3QualityIndex, std::size(kMp3PresetNames)),
      TAVIK_INDEX(mp3BitrateIndex, kMp3Bitrates.size()),
      TAVIK_INDEX(mp3ChannelsIndex, 3),
      TAVIK_INDEX(mp3SampleRateIndex, kSampleRates.size()),
      TAVIK_INDEX(cdJitterMode, 3),
      TAVIK_INDEX(cdAccessMode, 3),
      TAVIK_FLAG(lfeEnabled),
      TAVIK_FLAG(rearEnabled),
      TAVIK_FLAG(centerEnabled),
      TAVIK_FIELD(previewSeconds, 1, 120, false, false),
      TAVIK_LEVEL(lfeLevel),
      TAVIK_FIELD(normalGain, 1, 100, false, false),
      TAVIK_INDEX(dvdStreamIndex, 25),
      TAVIK_LEVEL(rearLevel),
      TAVIK_FIELD(inverseSquaredGain, 1, 500, false, false),
      TAVIK_LEVEL(centerLevel),
      TAVIK_FLAG(cdWriteLog),
      TAVIK_FLAG(cdTestAndCopy),
      TAVIK_FIELD(cdReadOffset, -3000, 3000, false, false),
      TAVIK_FLAG(cdWriteCue),
      TAVIK_FLAG(cdSingleFile),
      TAVIK_INDEX(existingFiles, 3),
      TAVIK_FIELD(flacCompressionLevel, 0, 8, false, false),
      TAVIK_FIELD(opusBitrate, kOpusMinBitrate, kOpusMaxBitrate, false, false),
      TAVIK_INDEX(opusRateMode, 3),
      TAVIK_FLAG(replayGain),
      TAVIK_FLAG(dvdKeepAllChannels),
      TAVIK_INDEX(dvdOutputRateIndex, 2),
      TAVIK_FLAG(onlineLookup),
      TAVIK_FLAG(coverFile),
      TAVIK_FLAG(cdAccurateRip),
      TAVIK_FIELD(cdEncoders, 0, 8, false, false),
      TAVIK_FLAG(flacVerify),
  };
  return fields;
}

}  // namespace tavik
