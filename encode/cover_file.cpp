// SPDX-License-Identifier: GPL-3.0-or-later
#include "encode/cover_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>

#include "core/log.h"
#include "core/state.h"
#include "encode/cover_picture.h"
#include "encode/item_file.h"
#include "encode/job_values.h"
#include "platform/output_file.h"

namespace tavik {

namespace {

// Returns "." for a bare name and "/" for a file directly under the root; otherwise everything
// before the last slash, so "/music/a/01.flac" gives "/music/a".
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// True when the regular file at `path` (a link is not followed) holds
// exactly `bytes`.
bool HoldsBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  // O_NOFOLLOW makes the open fail on a link, so a link at the name counts as different.
  // O_NONBLOCK keeps a FIFO at the name from holding up the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st {};
  // Sizes are compared before any bytes, so the loop below only runs when the lengths already
  // agree.
  bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) == bytes.size();
  std::vector<uint8_t> block(64 * 1024);
  for (size_t done = 0; same && done < bytes.size();) {
    const ssize_t n = ::read(fd, block.data(), std::min(block.size(), bytes.size() - done));
    // A read error or an early end of file before all the bytes are compared counts as a mismatch.
    if (n <= 0) {
      same = false;
      break;
    }
    same = std::equal(block.begin(), block.begin() + n, bytes.begin() + static_cast<std::ptrdiff_t>(done));
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return same;
}

}  // namespace

std::vector<std::string> WriteCoverFiles(const JobReport& report, const JobValues* job) {
  // Folders in the order their first file was made; each with the first
  // picture one of its items has.
  std::vector<std::string> folders;
  std::map<std::string, std::shared_ptr<const CoverPicture>> pictures;
  for (const ItemOutcome& o : report.items) {
    // Skips an outcome with no file or with an item number outside 1..kMaxItems.
    if (o.path.empty() || o.item < 1 || o.item > kMaxItems) continue;
    const std::string folder = FolderOf(o.path);
    // try_emplace adds each folder once; `folders` keeps the order in which folders were first
    // seen, and that is the order they are written in.
    auto [it, added] = pictures.try_emplace(folder, nullptr);
    if (added) folders.push_back(folder);
    // A folder whose earlier items gave no usable picture takes the first picture a later item of
    // that folder gives.
    if (!it->second) {
      if (const auto tags = TagsOf(job, o.item)) it->second = ItemCoverPicture(*tags);
    }
  }
  std::vector<std::string> written;
  for (const std::string& folder : folders) {
    const std::shared_ptr<const CoverPicture>& picture = pictures[folder];
    if (!picture) continue;
    const std::string target = folder + "/" + picture->FileName();
    if (HoldsBytes(target, picture->bytes)) continue;
    OutputFile file;
    // A failed create, write or commit is logged and only that folder is skipped; the loop goes on
    // with the rest.
    if (!file.Create(target) || !file.Write(picture->bytes.data(), picture->bytes.size()) ||
        !file.Commit(ReplaceOf(job))) {
      LogLine("cover picture not written: %s", file.error().c_str());
      continue;
    }
    written.push_back(target);
  }
  return written;
}

void FinishJobCover(const JobReport& report, const JobValues* job) {
  // The cache is cleared even when the setting is off, so pictures and logged failures are not
  // carried into the next job.
  if (SettingsOf(job).coverFile) WriteCoverFiles(report, job);
  ForgetCoverPictures();
}

}  // namespace tavik
