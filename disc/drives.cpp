// SPDX-License-Identifier: GPL-3.0-or-later
#include "disc/drives.h"

#include <dvdread/dvd_reader.h>
#include <sys/stat.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "core/messages.h"
#include "core/state.h"
#include "core/log.h"
#include "platform/cd_access.h"
#include "platform/child_run.h"
#include "platform/system.h"
#include "platform/source_check.h"

namespace tavik {

namespace fs = std::filesystem;

std::vector<std::string> g_discSources;

namespace {

// libdvdread's own messages (among them a notice about encrypted discs that
// it would print on stdout) are of no use during a probe.
void QuietDvdLog(void*, dvd_logger_level_t, const char*, va_list) {}

// True when the video manager's information file (or its backup) on the
// image or device starts with its identifier: the disc is a DVD-Video.
// libdvdread only finds and reads the file; its tables are not parsed here,
// so a damaged image cannot take the drive list down in libdvdread's table
// readers (the program's own bounds-checked readers parse them later).
bool HoldsDvdVideo(const std::string& path) {
  static const dvd_logger_cb logger{QuietDvdLog};
  dvd_reader_t* dvd = DVDOpen2(nullptr, &logger, path.c_str());
  if (dvd == nullptr) return false;
  bool found = false;
  for (dvd_read_domain_t domain : {DVD_READ_INFO_FILE, DVD_READ_INFO_BACKUP_FILE}) {
    dvd_file_t* file = DVDOpenFile(dvd, 0, domain);
    if (file == nullptr) continue;
    unsigned char id[12] = {};
    found = DVDReadBytes(file, id, sizeof id) == static_cast<ssize_t>(sizeof id) &&
            std::memcmp(id, "DVDVIDEO-VMG", sizeof id) == 0;
    DVDCloseFile(file);
    if (found) break;
  }
  DVDClose(dvd);
  return found;
}

// Reads the table of contents through the CD layer. -1: the drive cannot be
// opened or has no readable disc; 1: at least one audio track; 0: none.
int HasAudioTracks(const std::string& drive) {
  CdAccess& cd = CurrentCdAccess();
  const CdHandle handle = cd.GetCDHandle(drive);
  if (handle == 0) return -1;
  CdToc toc{};
  const bool read = cd.ReadTOC(handle, toc) == kCdOk;
  cd.CloseCDHandle(handle);
  if (!read) return -1;
  const int first = TocFirstTrack(toc);
  const int last = TocLastTrack(toc);
  for (int t = first; t <= last && t - first < kCdTocMaxEntries - 1; ++t) {
    if ((TocEntryAt(toc, t - first).adrControl & kTocDataTrackBit) == 0) return 1;
  }
  return 0;
}

bool IsOctal(char c) { return c >= '0' && c <= '7'; }

// "\040" and the like in /proc/self/mounts stand for the byte of that octal value.
std::string UnescapeMountField(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && IsOctal(s[i + 1]) && IsOctal(s[i + 2]) && IsOctal(s[i + 3])) {
      out.push_back(static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

}  // namespace

std::string FindMountPoint(const std::string& device) {
  std::error_code ec;
  const fs::path wanted = fs::weakly_canonical(device, ec);
  if (ec) return {};
  std::ifstream mounts("/proc/self/mounts");
  std::string line;
  while (std::getline(mounts, line)) {
    std::istringstream fields(line);
    std::string source, target;
    if (!(fields >> source >> target)) continue;
    source = UnescapeMountField(source);
    if (source.empty() || source[0] != '/') continue;
    std::error_code ec2;
    if (fs::weakly_canonical(source, ec2) == wanted && !ec2) return UnescapeMountField(target);
  }
  return {};
}

std::string DriveShortName(const std::string& drive) {
  fs::path p = fs::path(drive).lexically_normal();
  std::string name = p.filename().string();
  if (name.empty()) name = p.parent_path().filename().string();
  return name.empty() ? drive : name;
}

namespace {
std::mutex g_probeMutex;
std::string g_probeProgram;
int g_probeSeconds = kDiscProbeSeconds;

// Runs the probe program on `drive`; false when it could not be started
// (the caller probes in this process then).
bool DetectInChild(const std::string& program, int seconds, const std::string& drive, int32_t* kind) {
  const ChildResult r = RunChild(program, {drive}, seconds * 1000);
  if (!r.started) {
    LogLine("cannot start the disc probe %s; probing in this process", program.c_str());
    return false;
  }
  size_t from = 0;
  while (from < r.output.size()) {
    size_t end = r.output.find('\n', from);
    if (end == std::string::npos) end = r.output.size();
    if (end > from) LogLine("%s", r.output.substr(from, end - from).c_str());
    from = end + 1;
  }
  *kind = kDiscNone;
  if (r.exited && (r.exitCode == kDiscDvd || r.exitCode == kDiscAudioCd || r.exitCode == kDiscOther)) {
    *kind = r.exitCode;
  } else if (r.timedOut) {
    LogLine("'%s': the disc probe did not end within %d s; not read", drive.c_str(), seconds);
  } else if (r.signal != 0) {
    LogLine("'%s': the disc probe crashed on it (signal %d); not read", drive.c_str(), r.signal);
  } else if (!r.exited || r.exitCode != kDiscNone) {
    LogLine("'%s': the disc probe failed (status %d); not read", drive.c_str(), r.exitCode);
  }
  return true;
}
}  // namespace

void SetDiscProbeProgram(const std::string& program, int timeLimitSeconds) {
  std::lock_guard lock(g_probeMutex);
  g_probeProgram = program;
  g_probeSeconds = timeLimitSeconds;
}

void UseDiscProbe() {
  const char* named = std::getenv("TAVIK_DISC_PROBE");
  SetDiscProbeProgram(named != nullptr && *named != '\0' ? named : FindCompanionProgram("tavik-probe"));
}

int32_t DetectDisc(const std::string& drive) {
  struct stat st {};
  if (drive.empty() || stat(drive.c_str(), &st) != 0) return kDiscNone;
  if (!S_ISDIR(st.st_mode)) {
    std::string program;
    int seconds = kDiscProbeSeconds;
    {
      std::lock_guard lock(g_probeMutex);
      program = g_probeProgram;
      seconds = g_probeSeconds;
    }
    int32_t kind = kDiscNone;
    if (!program.empty() && DetectInChild(program, seconds, drive, &kind)) return kind;
  }
  return DetectDiscHere(drive);
}

int32_t DetectDiscHere(const std::string& drive) {
  struct stat st {};
  if (drive.empty() || stat(drive.c_str(), &st) != 0) return kDiscNone;

  if (S_ISDIR(st.st_mode)) return HasVideoTsFolder(drive) ? kDiscDvd : kDiscOther;

  std::string refused;
  if (!CheckReadableSourceFile(drive, refused)) {
    LogLine("%s; not read", refused.c_str());
    return kDiscNone;
  }

  if (S_ISREG(st.st_mode)) {
    // A CD image is asked for its tracks and never handed to libdvdread.
    if (IsCdImageFile(drive)) {
      const int audio = HasAudioTracks(drive);
      if (audio < 0) return kDiscNone;
      return audio > 0 ? kDiscAudioCd : kDiscOther;
    }
    // A cut-short image is refused before the DVD library reads past its end.
    if (!CheckImageComplete(drive, refused)) {
      LogLine("%s; not read", refused.c_str());
      return kDiscNone;
    }
    return HoldsDvdVideo(drive) ? kDiscDvd : kDiscOther;
  }

  // A device: a mounted disc shows its files; otherwise ask the disc.
  const std::string mountPoint = FindMountPoint(drive);
  if (!mountPoint.empty() && HasVideoTsFolder(mountPoint)) return kDiscDvd;
  const int audio = HasAudioTracks(drive);
  if (audio < 0) return kDiscNone;
  if (audio > 0) return kDiscAudioCd;
  return HoldsDvdVideo(drive) ? kDiscDvd : kDiscOther;
}

WParam ScanDrives() {
  WParam tocToRead = kNoDriveIndex;
  g_driveCount = 0;
  const std::vector<std::string> drives = CurrentCdAccess().GetCDList(g_discSources);
  for (const std::string& path : drives) {
    if (g_driveCount >= kMaxDrives) break;
    const uint8_t index = g_driveCount;
    DriveEntry& entry = g_drives[index];
    entry = DriveEntry{};
    entry.path = path;
    entry.name = DriveShortName(path);
    std::string label = "  [" + entry.name + "]  ";
    entry.detected = DetectDisc(path);
    switch (entry.detected) {
      case kDiscNone:
        label += "(Empty)";
        g_discKind = kDiscNone;
        break;
      case kDiscDvd:
        label += "DVD";
        if (!g_discFound) {
          g_drivePath = path;
          g_listedDriveIndex = g_chosenDriveIndex = index;
          g_discFound = true;
          g_discKind = kDiscDvd;
        }
        break;
      default:  // an audio CD, or a disc with something else, handled as a CD
        label += "Audio CD";
        if (!g_discFound) {
          g_drivePath = path;
          g_listedDriveIndex = g_chosenDriveIndex = index;
          g_discFound = true;
          g_discKind = kDiscAudioCd;
          tocToRead = index;
        }
        break;
    }
    entry.label = label;
    ++g_driveCount;
  }
  for (size_t i = g_driveCount; i < g_drives.size(); ++i) g_drives[i] = DriveEntry{};
  return tocToRead;
}

}  // namespace tavik
