// SPDX-License-Identifier: GPL-3.0-or-later
#include "encode/ogg_limits.h"

#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>

namespace tavik {
namespace {

// Turns a settings index into kbps through kOggBitrates; an index past the table's end reads entry
// 0 instead.
long Kbps(uint8_t index) { return kOggBitrates[index < kOggBitrates.size() ? index : 0]; }

}  // namespace

bool OggBitratesEncodable(unsigned channels, uint32_t rate, long maxKbps, long nominalKbps, long minKbps) {
  vorbis_info vi;
  // Each vorbis_info_init is matched by vorbis_info_clear whatever the set-up returned, so the
  // check leaves nothing allocated.
  vorbis_info_init(&vi);
  // The set-up alone answers; nothing is allocated for encoding.
  const int rc = vorbis_encode_setup_managed(&vi, static_cast<long>(channels), static_cast<long>(rate),
                                             maxKbps * 1000, nominalKbps * 1000, minKbps * 1000);
  vorbis_info_clear(&vi);
  return rc == 0;
}

bool OggSettingsEncodable(const Settings& s, unsigned channels, uint32_t rate) {
  if (s.oggVbrEnabled) {
    // The quality step is held to 0..20 and scaled by 0.05 into libvorbis's -0.1..1.0 quality
    // range, using only 0.0..1.0; e.g. step 10 gives 0.5 and step 25 is held to 20, giving 1.0.
    int32_t step = s.oggVbrQuality;
    if (step < 0) step = 0;
    if (step > 20) step = 20;
    vorbis_info vi;
    vorbis_info_init(&vi);
    const int rc = vorbis_encode_setup_vbr(&vi, static_cast<long>(channels), static_cast<long>(rate),
                                           static_cast<float>(step) * 0.05f);
    vorbis_info_clear(&vi);
    return rc == 0;
  }
  if (s.oggBbrEnabled) {
    return OggBitratesEncodable(channels, rate, Kbps(s.oggBbrMaxIndex), Kbps(s.oggBbrNominalIndex),
                                Kbps(s.oggBbrMinIndex));
  }
  // Constant bit rate is checked as managed mode with one rate given as maximum, nominal and
  // minimum.
  const long cbr = Kbps(s.oggCbrIndex);
  return OggBitratesEncodable(channels, rate, cbr, cbr, cbr);
}

}  // namespace tavik
