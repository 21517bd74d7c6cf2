// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/cd_access.h"

#include <cdio/cdio.h>
#include <cdio/logging.h>
#include <cdio/memory.h>
#include <cdio/paranoia/cdda.h>
#include <cdio/paranoia/paranoia.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <new>
#include <set>
#include <utility>

#include "core/log.h"
#include "platform/cue_sheet.h"
#include "platform/source_check.h"

namespace tavik {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- TOC bytes

CdTocEntry TocEntryAt(const CdToc& toc, int index) {
  CdTocEntry e;
  if (index < 0 || index >= kCdTocMaxEntries) return e;
  const uint8_t* p = &toc[4 + 8 * static_cast<size_t>(index)];
  e.adrControl = p[1];
  e.track = p[2];
  e.startSector = static_cast<uint32_t>(p[4]) << 24 | static_cast<uint32_t>(p[5]) << 16 |
                  static_cast<uint32_t>(p[6]) << 8 | p[7];
  return e;
}

void PutTocEntry(CdToc& toc, int index, const CdTocEntry& e) {
  if (index < 0 || index >= kCdTocMaxEntries) return;
  uint8_t* p = &toc[4 + 8 * static_cast<size_t>(index)];
  p[0] = 0;
  p[1] = e.adrControl;
  p[2] = e.track;
  p[3] = 0;
  p[4] = static_cast<uint8_t>(e.startSector >> 24);
  p[5] = static_cast<uint8_t>(e.startSector >> 16);
  p[6] = static_cast<uint8_t>(e.startSector >> 8);
  p[7] = static_cast<uint8_t>(e.startSector);
}

// ---------------------------------------------------------------- read blocks

void CdReadBlockDeleter::operator()(CdReadBlock* block) const {
  if (block == nullptr) return;
  std::free(block->data);
  delete block;
}

CdReadBlockPtr NewCdReadBlock(uint32_t frames) {
  const uint64_t bytes = static_cast<uint64_t>(frames) * kCdFrameBytes;
  if (bytes > UINT32_MAX) return nullptr;
  CdReadBlockPtr block(new (std::nothrow) CdReadBlock);
  if (!block) return nullptr;
  block->frameCount = frames;
  block->capacity = static_cast<uint32_t>(bytes);
  block->data = static_cast<uint8_t*>(std::malloc(bytes == 0 ? 1 : bytes));
  if (block->data == nullptr) return nullptr;
  return block;
}

// ---------------------------------------------------------------- helpers

namespace {

bool EqualsIgnoringCase(const std::string& a, const char* b) {
  const size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

std::string LowerExtension(const fs::path& p) {
  std::string ext = p.extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// libcdio reports through a global handler; its warnings (odd pregaps, the
// probes of the image drivers) are noise here, errors go to the log.
void LibcdioLog(cdio_log_level_t level, const char message[]) {
  if (level >= CDIO_LOG_ERROR) LogLine("cd: %s", message);
}

void InitLibcdio() {
  static std::once_flag once;
  std::call_once(once, [] {
    cdio_log_set_handler(LibcdioLog);
    cdio_init();
  });
}

// What paranoia reports through its callback, which takes no context:
// collected per thread for the read in progress. A READERR is a short or
// failed read of the drive (read-ahead past the run included) that paranoia
// fills, reads again and verifies itself: the audio it returns is good. Only
// a SKIP means audio is lost: it could not extend its verified data past
// `position` (in 16-bit words) after its retries and filled what follows
// with a guess (zeros, or an unverified read of up to two frames). That
// guess may be returned by a later read of the same pass, so the frames it
// covers are kept on the drive until paranoia is moved elsewhere.
// A skip with no verified data at all reports position 0: the frame being
// read then stands for it.
thread_local std::vector<long> t_paranoiaSkips;
thread_local long t_paranoiaCursor = 0;

void ParanoiaCallback(long position, paranoia_cb_mode_t mode) {
  if (mode == PARANOIA_CB_SKIP) t_paranoiaSkips.push_back(position != 0 ? position : t_paranoiaCursor * CD_FRAMEWORDS);
}

// Frames a guess put in after a skip at `position`: the frames that the
// two frames of words from there touch.
struct FrameRange {
  int64_t first;
  int64_t end;  // one past the last
};
constexpr long kSkipFillWords = 2 * CD_FRAMEWORDS;
FrameRange SkippedFrames(long position) {
  return {position / CD_FRAMEWORDS, (position + kSkipFillWords + CD_FRAMEWORDS - 1) / CD_FRAMEWORDS};
}

// Raw sector reads of the CD-DA layer pass through the installed filter (a
// test plays a misbehaving drive with it). The library's own read function
// is the same for every drive it opens; it is kept here once.
using DriveReadFn = long (*)(cdrom_drive_t*, void*, lsn_t, long);
std::atomic<DriveReadFn> g_libraryRead{nullptr};
CdRawReadFilter g_rawReadFilter;  // written only while no read runs

long FilteredDriveRead(cdrom_drive_t* drive, void* buffer, lsn_t lsn, long sectors) {
  const DriveReadFn read = g_libraryRead.load(std::memory_order_acquire);
  if (!g_rawReadFilter) return read(drive, buffer, lsn, sectors);
  const CdRawRead real = [drive, read](void* to, int32_t at, long count) { return read(drive, to, at, count); };
  return g_rawReadFilter(buffer, lsn, sectors, real);
}

void HookDriveReads(cdrom_drive_t& drive) {
  if (drive.read_audio == nullptr || drive.read_audio == FilteredDriveRead) return;
  DriveReadFn expected = nullptr;
  if (!g_libraryRead.compare_exchange_strong(expected, drive.read_audio) && expected != drive.read_audio) {
    return;  // a driver with a read function of its own: left as it is
  }
  drive.read_audio = FilteredDriveRead;
}

bool SheetHasByteOrderMark(const std::string& sheet) {
  std::string error;
  const int fd = OpenRegularForReading(sheet, false, error);
  if (fd < 0) return false;
  char head[3] = {};
  const bool marked = ::read(fd, head, 3) == 3 && std::memcmp(head, "\xEF\xBB\xBF", 3) == 0;
  ::close(fd);
  return marked;
}

// Retries paranoia makes per frame before it gives up on it.
constexpr int kParanoiaRetries = 20;

struct TrackInfo {
  int32_t startLsn;
  bool audio;
};

struct CdDrive {
  CdIo_t* cdio = nullptr;  // null for a CUE sheet libcdio cannot read as written
  std::unique_ptr<CueImage> cue;  // a CUE sheet, read by our own reader
  std::vector<TrackInfo> tracks;  // in order, with the track numbers first..last
  track_t firstTrack = 0;
  int32_t leadOutLsn = 0;
  cdrom_drive_t* cdda = nullptr;
  cdrom_paranoia_t* paranoia = nullptr;
  bool paranoiaUnavailable = false;
  std::vector<uint8_t> cueControls;  // per track, for a CUE sheet: its FLAGS as control bits
  int64_t nextParanoiaLsn = -1;  // where paranoia's cursor stands after the last read
  std::vector<FrameRange> givenUp;  // frames paranoia filled with a guess since its last seek
};

bool RunFits(const CdReadBlock& block) {
  return block.data != nullptr &&
         static_cast<uint64_t>(block.frameCount) * kCdFrameBytes <= block.capacity;
}

class LibcdioLayer final : public CdAccess {
 public:
  std::vector<std::string> GetCDList(const std::vector<std::string>& sources) override;
  CdHandle GetCDHandle(const std::string& drive) override;
  int ModifyCDParms(CdHandle, int, int) override { return kCdOk; }
  int ReadTOC(CdHandle handle, CdToc& toc) override;
  int ReadCDAudioLBA(CdHandle handle, CdReadBlock& block) override;
  int ReadCDAudioLBAEx(CdHandle handle, CdReadBlock& block, CdReadBlock& overlap) override;
  void CloseCDHandle(CdHandle handle) override;
  uint32_t LastSessionStart(CdHandle handle) override;
  bool ReadCdText(CdHandle handle, CdText& text) override;
  int64_t TrackIndex0(CdHandle handle, int track) override;

 private:
  CdDrive* Find(CdHandle handle) {
    std::lock_guard lock(mutex_);
    return open_.count(handle) != 0 ? reinterpret_cast<CdDrive*>(handle) : nullptr;
  }
  static bool SetUpParanoia(CdDrive& d);
  CdHandle OpenCueSheet(const std::string& sheet);
  CdHandle Register(CdDrive* d);
  // Clears the block's result and finds its drive. Null when the block is
  // answered already (its status says how): an unknown handle or a run that
  // does not fit the buffer fails, an empty run succeeds with no data.
  CdDrive* StartRead(CdHandle handle, CdReadBlock& block);

  std::mutex mutex_;
  std::set<CdHandle> open_;
};

// ---- listing

void AddUnique(std::vector<std::string>& list, std::set<std::string>& seen, const std::string& path) {
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(path, ec);
  const std::string key = ec ? path : canonical.string();
  if (seen.insert(key).second) list.push_back(path);
}

bool IsListedImage(const fs::path& p) {
  const std::string ext = LowerExtension(p);
  return ext == ".cue" || ext == ".toc" || ext == ".nrg" || ext == ".iso";
}

std::vector<std::string> LibcdioLayer::GetCDList(const std::vector<std::string>& sources) {
  InitLibcdio();
  std::vector<std::string> list;
  std::set<std::string> seen;
  if (char** devices = cdio_get_devices(DRIVER_DEVICE)) {
    for (char** d = devices; *d != nullptr; ++d) AddUnique(list, seen, *d);
    cdio_free_device_list(devices);
  }
  for (const std::string& source : sources) {
    std::error_code ec;
    const fs::file_status st = fs::status(source, ec);
    if (ec || !fs::exists(st)) continue;
    if (!fs::is_directory(st) || HasVideoTsFolder(source)) {
      AddUnique(list, seen, source);
      continue;
    }
    std::vector<fs::path> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(source, ec)) {
      const fs::path& p = entry.path();
      if (p.filename().string().starts_with(".")) continue;
      std::error_code ec2;
      if (entry.is_directory(ec2)) {
        if (HasVideoTsFolder(p.string())) found.push_back(p);
      } else if (entry.is_regular_file(ec2) && IsListedImage(p)) {
        found.push_back(p);
      }
    }
    std::sort(found.begin(), found.end());
    for (const fs::path& p : found) AddUnique(list, seen, p.string());
  }
  return list;
}

// ---- handles

namespace {

// libcdio's image drivers do not check their allocations: with the address
// space all but used up (a memory limit), opening an image dereferences a
// null pointer inside the library. Before handing it a file, make sure a
// megabyte of address space is still free; otherwise the source is not
// opened and the caller reports it like any source that cannot be read.
bool RoomForLibcdio(const std::string& drive) {
  constexpr size_t kHeadroom = size_t{1} << 20;
  void* probe = mmap(nullptr, kHeadroom, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (probe == MAP_FAILED) {
    LogLine("cd: too little memory left to open %s; not read", drive.c_str());
    return false;
  }
  munmap(probe, kHeadroom);
  return true;
}

}  // namespace


CdHandle LibcdioLayer::GetCDHandle(const std::string& drive) {
  InitLibcdio();
  struct stat st {};
  if (drive.empty() || stat(drive.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return 0;
  // Only regular files and block devices, and for a CUE or TOC sheet the
  // files it names too: a FIFO or a character device would hang or never end.
  std::string refused;
  if (!CheckReadableSourceFile(drive, refused) || (S_ISREG(st.st_mode) && !CheckSheetFiles(drive, refused))) {
    LogLine("cd: %s; not read", refused.c_str());
    return 0;
  }
  if (S_ISREG(st.st_mode) && LowerExtension(drive) == ".cue") return OpenCueSheet(drive);
  // Image files go to libcdio's image drivers, anything else (a device node)
  // to the operating system's driver.
  if (!RoomForLibcdio(drive)) return 0;
  CdIo_t* cdio = cdio_open(drive.c_str(), S_ISREG(st.st_mode) ? DRIVER_UNKNOWN : DRIVER_DEVICE);
  if (cdio == nullptr) return 0;
  auto* d = new (std::nothrow) CdDrive;
  if (d == nullptr) {
    cdio_destroy(cdio);
    return 0;
  }
  d->cdio = cdio;
  const track_t first = cdio_get_first_track_num(cdio);
  const track_t count = cdio_get_num_tracks(cdio);
  if (first != CDIO_INVALID_TRACK && count != CDIO_INVALID_TRACK && count > 0 &&
      first + count - 1 <= CDIO_CD_MAX_TRACKS) {
    d->firstTrack = first;
    for (track_t t = first; t < first + count; ++t) {
      d->tracks.push_back({cdio_get_track_lsn(cdio, t), cdio_get_track_format(cdio, t) == TRACK_FORMAT_AUDIO});
    }
    d->leadOutLsn = cdio_get_track_lsn(cdio, CDIO_CDROM_LEADOUT_TRACK);
    if (d->leadOutLsn == CDIO_INVALID_LSN) d->tracks.clear();
  }
  return Register(d);
}

CdHandle LibcdioLayer::Register(CdDrive* d) {
  const CdHandle handle = reinterpret_cast<CdHandle>(d);
  std::lock_guard lock(mutex_);
  open_.insert(handle);
  return handle;
}

// A CUE sheet is read by our own reader, with the files its FILE lines
// name. libcdio reads only the BIN named after the sheet; where that is the
// sheet's one BINARY file, libcdio opens it too, so the verified reads go
// through the same jitter verification as a drive's.
CdHandle LibcdioLayer::OpenCueSheet(const std::string& sheet) {
  std::string error;
  std::unique_ptr<CueImage> image = CueImage::Open(sheet, error);
  if (!image) {
    LogLine("cd: %s; not read", error.c_str());
    return 0;
  }
  const CueLayout& layout = image->layout();
  auto* d = new (std::nothrow) CdDrive;
  if (d == nullptr) return 0;
  d->firstTrack = static_cast<track_t>(layout.tracks.front().number);
  for (const CueImageTrack& t : layout.tracks) d->tracks.push_back({static_cast<int32_t>(t.start), t.audio});
  d->leadOutLsn = static_cast<int32_t>(layout.leadOut);
  d->cueControls.reserve(layout.tracks.size());
  for (const CueImageTrack& t : layout.tracks) {
    d->cueControls.push_back(static_cast<uint8_t>((t.copyPermitted ? 0x02 : 0) | (t.preEmphasis ? 0x01 : 0)));
  }
  const std::string sameName = sheet.substr(0, sheet.size() - 4) + ".bin";
  std::error_code ec;
  if (image->filePaths().size() == 1 && image->fileType(0) == CueFileType::kBinary &&
      fs::equivalent(image->filePaths()[0], sameName, ec) && !ec && !SheetHasByteOrderMark(sheet)) {
    InitLibcdio();
    if (!RoomForLibcdio(sheet)) {
      delete d;
      return 0;
    }
    d->cdio = cdio_open(sheet.c_str(), DRIVER_BINCUE);
  } else {
    // Not the one BIN named after the sheet: the log says where the audio
    // comes from.
    for (const std::string& file : image->filePaths()) {
      LogLine("cd: %s: audio from %s", sheet.c_str(), file.c_str());
    }
  }
  d->cue = std::move(image);
  return Register(d);
}

void LibcdioLayer::CloseCDHandle(CdHandle handle) {
  {
    std::lock_guard lock(mutex_);
    if (open_.erase(handle) == 0) return;
  }
  auto* d = reinterpret_cast<CdDrive*>(handle);
  if (d->paranoia != nullptr) cdio_paranoia_free(d->paranoia);
  if (d->cdda != nullptr) cdio_cddap_close_no_free_cdio(d->cdda);
  if (d->cdio != nullptr) cdio_destroy(d->cdio);
  delete d;
}

// ---- CD-TEXT

namespace {

// libcdio gives UTF-8; a text that is not (a driver that passed the disc's
// bytes through) is read as Latin-1, CD-TEXT's usual character set.
std::string CdioText(const cdtext_t* cdtext, cdtext_field_t field, track_t track) {
  const char* raw = cdtext_get_const(cdtext, field, track);
  if (raw == nullptr) return {};
  const std::string_view s(raw, strnlen(raw, 4096));
  return CleanCdTextLine(IsUtf8(s) ? std::string(s) : Latin1ToUtf8(s));
}

CdTextFields CdioFields(const cdtext_t* cdtext, track_t track) {
  return {CdioText(cdtext, CDTEXT_FIELD_TITLE, track), CdioText(cdtext, CDTEXT_FIELD_PERFORMER, track),
          CdioText(cdtext, CDTEXT_FIELD_SONGWRITER, track)};
}

}  // namespace

bool LibcdioLayer::ReadCdText(CdHandle handle, CdText& text) {
  CdDrive* d = Find(handle);
  text = CdText{};
  if (d == nullptr) return false;
  if (d->cue) {
    // Our reader has the sheet's texts as written.
    text = CdTextFromCue(d->cue->layout());
    return !text.empty();
  }
  if (d->cdio == nullptr) return false;
  cdtext_t* cdtext = cdio_get_cdtext(d->cdio);  // owned by the handle
  if (cdtext == nullptr) return false;
  text.disc = CdioFields(cdtext, 0);
  for (size_t i = 0; i < d->tracks.size(); ++i) {
    const auto track = static_cast<track_t>(d->firstTrack + i);
    CdTextFields f = CdioFields(cdtext, track);
    if (!f.empty()) text.tracks[track] = std::move(f);
  }
  return !text.empty();
}

// ---- table of contents

int LibcdioLayer::ReadTOC(CdHandle handle, CdToc& toc) {
  CdDrive* d = Find(handle);
  if (d == nullptr || d->tracks.empty()) return kCdError;
  toc.fill(0);
  const int entries = static_cast<int>(d->tracks.size()) + 1;
  const unsigned length = 2 + 8 * static_cast<unsigned>(entries);
  toc[0] = static_cast<uint8_t>(length >> 8);
  toc[1] = static_cast<uint8_t>(length);
  toc[2] = d->firstTrack;
  toc[3] = static_cast<uint8_t>(d->firstTrack + d->tracks.size() - 1);
  uint8_t lastControl = 0;
  for (size_t i = 0; i < d->tracks.size(); ++i) {
    const track_t t = static_cast<track_t>(d->firstTrack + i);
    uint8_t control = 0;
    if (!d->tracks[i].audio) control |= kTocDataTrackBit;
    if (d->cue) {
      control |= d->cueControls[i];
    } else {
      if (cdio_get_track_copy_permit(d->cdio, t) == CDIO_TRACK_FLAG_TRUE) control |= 0x02;
      if (cdio_get_track_preemphasis(d->cdio, t) == CDIO_TRACK_FLAG_TRUE) control |= 0x01;
    }
    PutTocEntry(toc, static_cast<int>(i),
                {static_cast<uint8_t>(0x10 | control), t, static_cast<uint32_t>(d->tracks[i].startLsn)});
    lastControl = control;
  }
  PutTocEntry(toc, entries - 1,
              {static_cast<uint8_t>(0x10 | lastControl), kTocLeadOutTrack, static_cast<uint32_t>(d->leadOutLsn)});
  return kCdOk;
}

uint32_t LibcdioLayer::LastSessionStart(CdHandle handle) {
  CdDrive* d = Find(handle);
  if (d == nullptr) return 0;
  lsn_t start = 0;
  if (d->cdio == nullptr) return 0;
  if (cdio_get_last_session(d->cdio, &start) != DRIVER_OP_SUCCESS || start <= 0) return 0;
  return static_cast<uint32_t>(start);
}

int64_t LibcdioLayer::TrackIndex0(CdHandle handle, int track) {
  CdDrive* d = Find(handle);
  if (d == nullptr || track < d->firstTrack || track >= d->firstTrack + static_cast<int>(d->tracks.size())) return -1;
  const int32_t start = d->tracks[static_cast<size_t>(track - d->firstTrack)].startLsn;
  int64_t index0 = -1;
  if (d->cue) {
    index0 = d->cue->layout().tracks[static_cast<size_t>(track - d->firstTrack)].index0;
  } else if (d->cdio != nullptr) {
    const lsn_t lsn = cdio_get_track_pregap_lsn(d->cdio, static_cast<track_t>(track));
    if (lsn != CDIO_INVALID_LSN) index0 = lsn;
  }
  return index0 >= 0 && index0 < start ? index0 : -1;
}

// ---- audio reads

// The run [start, start + count) lies on the disc, before the lead-out.
bool RunOnDisc(const CdDrive& d, int64_t start, int64_t count) {
  if (d.tracks.empty()) return false;
  const int64_t lowest = std::min<int64_t>(0, d.tracks.front().startLsn);
  return start >= lowest && start + count <= d.leadOutLsn;
}

// The run lies in audio tracks only. Paranoia must never be asked for
// anything else: outside audio tracks it retries for ever.
bool RunInAudioTracks(const CdDrive& d, int64_t start, int64_t count) {
  if (!RunOnDisc(d, start, count) || start < d.tracks.front().startLsn) return false;
  const int64_t end = start + count;
  for (size_t i = 0; i < d.tracks.size(); ++i) {
    const int64_t from = d.tracks[i].startLsn;
    const int64_t to = i + 1 < d.tracks.size() ? d.tracks[i + 1].startLsn : d.leadOutLsn;
    if (to <= start || from >= end) continue;
    if (!d.tracks[i].audio) return false;
  }
  return true;
}

int Fail(CdReadBlock& block) {
  block.status = kCdError;
  return kCdError;
}

int Succeed(CdReadBlock& block) {
  block.dataLength = block.frameCount * kCdFrameBytes;
  block.status = kCdOk;
  return kCdOk;
}

CdDrive* LibcdioLayer::StartRead(CdHandle handle, CdReadBlock& block) {
  block.dataLength = 0;
  block.dataOffset = 0;
  CdDrive* d = Find(handle);
  if (d == nullptr || !RunFits(block)) {
    Fail(block);
    return nullptr;
  }
  if (block.frameCount == 0) {
    Succeed(block);
    return nullptr;
  }
  return d;
}

int LibcdioLayer::ReadCDAudioLBA(CdHandle handle, CdReadBlock& block) {
  CdDrive* d = StartRead(handle, block);
  if (d == nullptr) return block.status;
  const auto start = static_cast<int32_t>(block.startFrame);
  if (!RunOnDisc(*d, start, block.frameCount)) return Fail(block);
  if (d->cue) {
    if (start < 0 || !d->cue->ReadAudio(static_cast<uint32_t>(start), block.frameCount, block.data)) return Fail(block);
    return Succeed(block);
  }
  if (cdio_read_audio_sectors(d->cdio, block.data, start, block.frameCount) != DRIVER_OP_SUCCESS) {
    return Fail(block);
  }
  return Succeed(block);
}

bool LibcdioLayer::SetUpParanoia(CdDrive& d) {
  if (d.paranoia != nullptr) return true;
  if (d.paranoiaUnavailable) return false;
  d.cdda = cdio_cddap_identify_cdio(d.cdio, CDDA_MESSAGE_FORGETIT, nullptr);
  if (d.cdda != nullptr && cdio_cddap_open(d.cdda) == 0) {
    // Drives deliver CD audio little-endian; never let a guess swap it.
    d.cdda->bigendianp = 0;
    HookDriveReads(*d.cdda);
    d.paranoia = cdio_paranoia_init(d.cdda);
  }
  if (d.paranoia == nullptr) {
    LogLine("cd: jitter-corrected reading is not available for this drive");
    if (d.cdda != nullptr) cdio_cddap_close_no_free_cdio(d.cdda);
    d.cdda = nullptr;
    d.paranoiaUnavailable = true;
    return false;
  }
  // Full verification, but a frame that keeps failing is given up after the
  // retries instead of being tried for ever.
  cdio_paranoia_modeset(d.paranoia, PARANOIA_MODE_FULL ^ PARANOIA_MODE_NEVERSKIP);
  d.nextParanoiaLsn = -1;
  d.givenUp.clear();
  return true;
}

int LibcdioLayer::ReadCDAudioLBAEx(CdHandle handle, CdReadBlock& block, CdReadBlock& /*overlap*/) {
  CdDrive* d = StartRead(handle, block);
  if (d == nullptr) return block.status;
  const auto start = static_cast<int32_t>(block.startFrame);
  if (!RunInAudioTracks(*d, start, block.frameCount)) return Fail(block);
  if (d->cdio == nullptr && d->cue) {
    // Files the sheet names hold exactly what they hold: there is no jitter
    // to correct.
    if (!d->cue->ReadAudio(static_cast<uint32_t>(start), block.frameCount, block.data)) return Fail(block);
    return Succeed(block);
  }
  if (!SetUpParanoia(*d)) return Fail(block);
  if (d->nextParanoiaLsn != start) {
    cdio_paranoia_seek(d->paranoia, start, SEEK_SET);
    d->givenUp.clear();  // the seek drops what paranoia held
  }
  d->nextParanoiaLsn = -1;
  t_paranoiaSkips.clear();
  for (uint32_t i = 0; i < block.frameCount; ++i) {
    t_paranoiaCursor = start + static_cast<long>(i);
    const int16_t* samples = cdio_paranoia_read_limited(d->paranoia, ParanoiaCallback, kParanoiaRetries);
    if (samples == nullptr) {
      LogLine("cd: the verified read of frame %u failed", start + i);
      return Fail(block);
    }
    uint8_t* dst = block.data + static_cast<size_t>(i) * kCdFrameBytes;
    std::memcpy(dst, samples, kCdFrameBytes);
    if constexpr (std::endian::native == std::endian::big) {
      for (size_t b = 0; b < kCdFrameBytes; b += 2) std::swap(dst[b], dst[b + 1]);
    }
  }
  // Paranoia never returns to frames before the run without a seek.
  std::erase_if(d->givenUp, [start](const FrameRange& r) { return r.end <= start; });
  for (const long position : t_paranoiaSkips) d->givenUp.push_back(SkippedFrames(position));
  const int64_t runEnd = static_cast<int64_t>(start) + block.frameCount;
  for (const FrameRange& lost : d->givenUp) {
    if (lost.first < runEnd && lost.end > start) {
      LogLine("cd: frames %lld to %lld could not be verified after %d retries and were given up; "
              "frames %d to %lld are not delivered",
              static_cast<long long>(std::max<int64_t>(lost.first, start)),
              static_cast<long long>(std::min(lost.end, runEnd) - 1), kParanoiaRetries, start,
              static_cast<long long>(runEnd - 1));
      return Fail(block);  // the next read seeks, so paranoia tries those frames afresh
    }
  }
  d->nextParanoiaLsn = static_cast<int64_t>(start) + block.frameCount;
  return Succeed(block);
}

std::atomic<CdAccess*> g_installedLayer{nullptr};

}  // namespace

// ---------------------------------------------------------------- selection

CdAccess& LibcdioCdAccess() {
  static LibcdioLayer layer;
  return layer;
}

CdAccess& CurrentCdAccess() {
  CdAccess* layer = g_installedLayer.load(std::memory_order_acquire);
  return layer != nullptr ? *layer : LibcdioCdAccess();
}

CdAccess* SetCdAccess(CdAccess* layer) { return g_installedLayer.exchange(layer, std::memory_order_acq_rel); }

CdRawReadFilter SetCdRawReadFilter(CdRawReadFilter filter) {
  std::swap(filter, g_rawReadFilter);
  return filter;
}

// ---------------------------------------------------------------- helpers

bool IsCdImageFile(const std::string& path) {
  InitLibcdio();
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return false;
  // A sheet is a CD image whatever its text says: one that describes no
  // disc is then an image without a table of contents (listed as empty, with
  // the reason logged), never handed to the DVD library.
  if (LowerExtension(path) == ".cue") return true;
  return cdio_is_tocfile(path.c_str()) || cdio_is_nrg(path.c_str());
}

bool HasVideoTsFolder(const std::string& folder) {
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
    std::error_code ec2;
    if (entry.is_directory(ec2) && EqualsIgnoringCase(entry.path().filename().string(), "VIDEO_TS")) return true;
  }
  return false;
}

}  // namespace tavik
