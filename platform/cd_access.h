// SPDX-License-Identifier: GPL-3.0-or-later
// The CD access layer: lists the places a disc can be read from, and reads a
// CD's table of contents and its audio frames, over libcdio (drives and disc
// images) and libcdio-paranoia (jitter and overlap verification).
//
// A "drive" is named by its identity, a path: an optical device ("/dev/sr0"),
// a disc image that libcdio opens as a drive (BIN/CUE, cdrdao TOC, NRG), or a
// folder or ISO image holding a DVD-Video (listed so the drive table can show
// it; it has no CD handle).
//
// Calls return 1 (kCdOk) on success. Everything runs through the layer
// installed with SetCdAccess (the libcdio layer unless a test installed its
// own), so the job's retry policy can be exercised with a layer that fails
// on purpose.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/cd_text.h"

namespace tavik {

inline constexpr uint32_t kCdFrameBytes = 2352;  // 588 stereo 16-bit samples at 44,100 Hz
inline constexpr int kCdOk = 1;
inline constexpr int kCdError = 4;

// ---- table of contents ----
// 804 bytes: bytes 0-1 data length (big-endian, 2 + 8 x entries), byte 2
// first track, byte 3 last track, then one 8-byte entry per track and one for
// the lead-out (track number 0xAA). In an entry, byte 1 is the address-and-
// control byte (0x10 | control; control bit 4 = data track), byte 2 the
// track number and bytes 4-7 the start sector, big-endian. Sectors are
// counted as the drive counts them: the first track usually starts at 0
// (MSF 00:02:00).
inline constexpr size_t kCdTocBytes = 804;
inline constexpr int kCdTocMaxEntries = 100;  // 99 tracks and the lead-out
inline constexpr uint8_t kTocDataTrackBit = 0x04;
inline constexpr uint8_t kTocLeadOutTrack = 0xAA;
using CdToc = std::array<uint8_t, kCdTocBytes>;

struct CdTocEntry {
  uint8_t adrControl = 0;
  uint8_t track = 0;
  uint32_t startSector = 0;
};

inline uint8_t TocFirstTrack(const CdToc& toc) { return toc[2]; }
inline uint8_t TocLastTrack(const CdToc& toc) { return toc[3]; }
// Entry `index` (0-based, 0..99); a zero entry for an index out of range.
CdTocEntry TocEntryAt(const CdToc& toc, int index);
void PutTocEntry(CdToc& toc, int index, const CdTocEntry& entry);

// ---- read block ----
// The buffer of one read: the caller sets startFrame and frameCount (and
// clears dataLength and dataOffset); a successful read puts dataLength bytes
// of audio at data + dataOffset. capacity is the size of the data area in
// bytes; a read of more frames than fit is refused.
struct CdReadBlock {
  uint32_t startFrame = 0;
  uint32_t frameCount = 0;
  uint32_t capacity = 0;
  uint32_t dataLength = 0;
  uint32_t status = 0;
  int32_t dataOffset = 0;
  uint8_t* data = nullptr;
};

struct CdReadBlockDeleter {
  void operator()(CdReadBlock* block) const;
};
using CdReadBlockPtr = std::unique_ptr<CdReadBlock, CdReadBlockDeleter>;

// A block with room for `frames` frames: every header field 0 except
// frameCount (= frames) and capacity. Null when the memory cannot be had.
CdReadBlockPtr NewCdReadBlock(uint32_t frames);

// ---- the layer ----
using CdHandle = uintptr_t;  // 0: no handle

class CdAccess {
 public:
  virtual ~CdAccess() = default;

  // The drives in order: the machine's optical drives, then what `sources`
  // name. A source is a disc image file or a DVD-Video folder (listed as it
  // is) or a folder whose disc images (*.cue, *.toc, *.nrg, *.iso) and
  // DVD-Video folders are listed by name, one level deep. Missing sources
  // and duplicates are left out.
  virtual std::vector<std::string> GetCDList(const std::vector<std::string>& sources) = 0;
  // Opens a drive; 0 when it cannot be opened (no such drive, no medium, not
  // a CD image).
  virtual CdHandle GetCDHandle(const std::string& drive) = 0;
  // Accepted for every parameter; changes nothing.
  virtual int ModifyCDParms(CdHandle handle, int parameter, int value) = 0;
  // Fills toc (layout above). kCdOk, or kCdError with toc untouched.
  virtual int ReadTOC(CdHandle handle, CdToc& toc) = 0;
  // Plain read of block.frameCount frames from block.startFrame.
  virtual int ReadCDAudioLBA(CdHandle handle, CdReadBlock& block) = 0;
  // The same run read with jitter and overlap verification; `overlap` (3
  // frames) is accepted for the caller's layout, the verification keeps its
  // own overlap per handle. Short or failed drive reads that the
  // verification reads again and recovers still give kCdOk with the
  // recovered audio; a frame it gives up after its retries fails the run
  // (and is logged).
  virtual int ReadCDAudioLBAEx(CdHandle handle, CdReadBlock& block, CdReadBlock& overlap) = 0;
  virtual void CloseCDHandle(CdHandle handle) = 0;
  // First sector of the disc's last session; 0 for a single-session disc or
  // when the drive cannot tell (disc images).
  virtual uint32_t LastSessionStart(CdHandle /*handle*/) { return 0; }
  // The disc's CD-TEXT (UTF-8, one line per field). False when the disc
  // carries none or the drive cannot read it.
  virtual bool ReadCdText(CdHandle /*handle*/, CdText& /*text*/) { return false; }
  // The sector of track's INDEX 00 (where its pregap begins) when the disc
  // tells one before the track's start; -1 when it does not (no pregap, or a
  // drive that cannot say).
  virtual int64_t TrackIndex0(CdHandle /*handle*/, int /*track*/) { return -1; }
};

// The layer in use (the libcdio one unless another was installed).
CdAccess& CurrentCdAccess();
// Installs a layer (nullptr: back to libcdio) and returns the previous one.
// Only while no job runs.
CdAccess* SetCdAccess(CdAccess* layer);
// The libcdio layer itself, for layers that wrap it.
CdAccess& LibcdioCdAccess();

// The sector reads that the libcdio layer's verified (jitter-corrected) path
// makes pass through a filter when one is installed: a test plays a drive
// that returns short or failed reads with it. `drive` is the real read. A
// read returns the number of sectors put into `buffer` (fewer on a short
// read) or a negative number on an error. Installs `filter` (empty: none)
// and returns the previous one; only while no read runs.
using CdRawRead = std::function<long(void* buffer, int32_t lsn, long sectors)>;
using CdRawReadFilter = std::function<long(void* buffer, int32_t lsn, long sectors, const CdRawRead& drive)>;
CdRawReadFilter SetCdRawReadFilter(CdRawReadFilter filter);

// ---- helpers shared with the drive scan ----
// What libcdio's image drivers open as a CD drive: a CUE sheet (by its
// ".cue" name; the audio is in the ".bin" of the same base name), a cdrdao
// TOC file or an NRG image (by content).
bool IsCdImageFile(const std::string& path);
// True when `folder` has a sub-folder named VIDEO_TS (any case).
bool HasVideoTsFolder(const std::string& folder);

}  // namespace tavik
