#include "dvd/disc_titles.h"

#include "dvd/ifo_bytes.h"

namespace tavik {

namespace {

// Title-set header (VTSI_MAT) fields.
constexpr uint64_t kAudioCountField = 0x200;
constexpr uint64_t kAudioAttributes = 0x204;
constexpr unsigned kMaxAudioStreams = 8;

int BcdDigitPair(uint8_t b) {
  const int hi = b >> 4;
  const int lo = b & 0x0F;
  if (hi > 9 || lo > 9) return -1;
  return hi * 10 + lo;
}

DvdAudioFormat FormatFromCode(unsigned code) {
  switch (code) {
    case 0: return DvdAudioFormat::kAc3;
    case 2: return DvdAudioFormat::kMpeg1;
    case 3: return DvdAudioFormat::kMpeg2;
    case 4: return DvdAudioFormat::kLpcm;
    case 5: return DvdAudioFormat::kSdds;
    case 6: return DvdAudioFormat::kDts;
    default: return DvdAudioFormat::kUnknown;
  }
}

uint8_t SubstreamFor(DvdAudioFormat format, unsigned number) {
  switch (format) {
    case DvdAudioFormat::kAc3: return static_cast<uint8_t>(0x80 + number);
    case DvdAudioFormat::kDts: return static_cast<uint8_t>(0x88 + number);
    case DvdAudioFormat::kLpcm: return static_cast<uint8_t>(0xA0 + number);
    case DvdAudioFormat::kMpeg1:
    case DvdAudioFormat::kMpeg2: return static_cast<uint8_t>(0xC0 + number);
    default: return static_cast<uint8_t>(0x80 + number);
  }
}

std::vector<DvdAudioStream> AudioStreamsOf(const IfoTable& header, const IfoTable& pgci, uint64_t pgc) {
  std::vector<DvdAudioStream> streams;
  uint16_t count = 0;
  if (!header.Be16(kAudioCountField, &count)) return streams;
  if (count > kMaxAudioStreams) count = kMaxAudioStreams;
  for (unsigned i = 0; i < count; ++i) {
    const uint64_t at = kAudioAttributes + 8 * uint64_t{i};
    if (!header.Has(at, 8)) break;
    unsigned number = i;
    uint16_t control = 0;
    if (pgci.Be16(pgc + kPgcAudioControl + 2 * uint64_t{i}, &control)) {
      if ((control & 0x8000) == 0) continue;  // not available in this title
      number = (control >> 8) & 0x07;
    }
    const uint8_t* a = &header.bytes[at];
    DvdAudioStream s;
    s.index = static_cast<uint8_t>(i);
    s.streamNumber = static_cast<uint8_t>(number);
    s.format = FormatFromCode(a[0] >> 5);
    s.substreamId = SubstreamFor(s.format, number);
    s.channels = static_cast<uint8_t>((a[1] & 0x07) + 1);
    s.sampleRate = ((a[1] >> 4) & 0x03) == 1 ? 96000 : 48000;
    const bool hasLanguage = ((a[0] >> 2) & 0x03) == 1;
    const auto letter = [](uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (hasLanguage && letter(a[2]) && letter(a[3])) {
      s.language = std::string{static_cast<char>(a[2]), static_cast<char>(a[3])};
    }
    streams.push_back(std::move(s));
  }
  return streams;
}

// Playback time of a cell in seconds; angle cells after the first of their
// block count nothing (only one angle plays).
bool CellSeconds(const IfoTable& t, uint64_t cell, double* seconds) {
  const uint8_t category = t.bytes[cell];
  const unsigned blockMode = category >> 6;
  const unsigned blockType = (category >> 4) & 0x03;
  if (blockType == 1 && blockMode >= 2) {
    *seconds = 0;
    return true;
  }
  return DvdTimeToSeconds(&t.bytes[cell + 4], seconds);
}

}  // namespace

const char* DvdAudioFormatName(DvdAudioFormat format) {
  switch (format) {
    case DvdAudioFormat::kAc3: return "AC-3";
    case DvdAudioFormat::kMpeg1: return "MPEG-1";
    case DvdAudioFormat::kMpeg2: return "MPEG-2";
    case DvdAudioFormat::kLpcm: return "LPCM";
    case DvdAudioFormat::kDts: return "DTS";
    case DvdAudioFormat::kSdds: return "SDDS";
    default: return "unknown";
  }
}

bool DvdTimeToSeconds(const uint8_t bcd[4], double* seconds) {
  const int hours = BcdDigitPair(bcd[0]);
  const int minutes = BcdDigitPair(bcd[1]);
  const int secs = BcdDigitPair(bcd[2]);
  const int frames = BcdDigitPair(bcd[3] & 0x3F);
  const unsigned rate = bcd[3] >> 6;
  if (hours < 0 || minutes < 0 || secs < 0 || frames < 0) return false;
  double fps = 0;
  if (rate == 1) {
    fps = 25.0;
  } else if (rate == 3) {
    fps = 29.97;
  } else if (frames != 0) {
    return false;  // frames without a known rate
  }
  *seconds = hours * 3600.0 + minutes * 60.0 + secs + (fps > 0 ? frames / fps : 0.0);
  return true;
}

std::vector<DvdTitleInfo> ListDvdTitles(DiscFiles& files) {
  std::vector<DvdTitleInfo> titles;
  uint8_t counter = 1;
  for (unsigned n = 1; n <= kMaxTitleSets; ++n) {
    auto file = files.Open(TitleSetIfoName(n));
    if (!file) break;
    IfoTable header;
    if (!ReadIfoBlock(*file, 0, kDvdSectorSize, &header)) break;
    uint32_t pgciSector = 0;
    IfoTable pgci;
    if (!header.Be32(kPgciSectorField, &pgciSector) || !ReadIfoTable(*file, pgciSector, &pgci)) continue;
    uint16_t pgcCount = 0;
    pgci.Be16(0, &pgcCount);
    for (uint32_t i = 0; i < pgcCount; ++i) {
      PgcLayout l;
      const PgcLookup found = FindPgc(pgci, i, &l);
      if (found == PgcLookup::kEnd) break;
      if (found == PgcLookup::kSkip) continue;
      const uint64_t pgc = l.pgc;
      const unsigned programs = l.programs;
      const unsigned cells = l.cells;
      const uint64_t map = l.programMap;
      const uint64_t cellTable = l.cellTable;

      DvdTitleInfo title;
      title.title = counter++;
      title.titleSet = static_cast<uint16_t>(n);
      title.pgc = static_cast<uint16_t>(i + 1);
      title.audio = AudioStreamsOf(header, pgci, pgc);

      // Cell times and their running sums.
      std::vector<double> cellStart(cells + 1, 0.0);
      bool cellTimesKnown = true;
      for (unsigned c = 0; c < cells; ++c) {
        double s = 0;
        if (!CellSeconds(pgci, cellTable + kCellPlaybackSize * c, &s)) cellTimesKnown = false;
        cellStart[c + 1] = cellStart[c] + s;
      }
      // Programs whose entry cells do not rise stop the list, as in the scan.
      unsigned previousEntry = 0;
      for (unsigned p = 0; p < programs; ++p) {
        const unsigned entry = pgci.bytes[map + p];
        if (entry <= previousEntry || entry > cells) break;
        previousEntry = entry;
        DvdChapterInfo ch;
        ch.chapter = static_cast<uint16_t>(p + 1);
        ch.entryCell = static_cast<uint8_t>(entry);
        pgci.Be32(cellTable + kCellPlaybackSize * (entry - 1) + kCellFirstVobuSector, &ch.firstSector);
        title.chapters.push_back(ch);
      }
      for (size_t k = 0; k < title.chapters.size(); ++k) {
        DvdChapterInfo& ch = title.chapters[k];
        const unsigned endCell = k + 1 < title.chapters.size() ? title.chapters[k + 1].entryCell - 1u : cells;
        ch.timeKnown = cellTimesKnown;
        if (cellTimesKnown) {
          ch.startSeconds = cellStart[ch.entryCell - 1];
          ch.lengthSeconds = cellStart[endCell] - cellStart[ch.entryCell - 1];
        }
      }
      double total = 0;
      if (DvdTimeToSeconds(&pgci.bytes[pgc + kPgcPlaybackTime], &total)) {
        title.timeKnown = true;
        title.lengthSeconds = total;
      } else if (cellTimesKnown) {
        title.timeKnown = true;
        title.lengthSeconds = cellStart[cells];
      }
      titles.push_back(std::move(title));
    }
  }
  return titles;
}

}  // namespace tavik
