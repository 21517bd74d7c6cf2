// SPDX-License-Identifier: GPL-3.0-or-later
#include "pipeline/name_pattern.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/error_text.h"

namespace tavik {

namespace {

// Length of a valid UTF-8 character at text[i]; 0 when there is none.
size_t CharAt(std::string_view text, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return 1;
  size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + need >= text.size()) return 0;
  for (size_t k = 1; k <= need; ++k) {
    const unsigned char x = b(i + k);
    if (k == 1 ? (x < lo || x > hi) : (x < 0x80 || x > 0xBF)) return 0;
  }
  return need + 1;
}

std::string TwoDigits(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", n);
  return text;
}

// One '/'-free piece of a component: a field's text with its separators
// and unwanted bytes replaced.
std::string CleanText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t n = CharAt(text, i);
    const auto c = static_cast<unsigned char>(text[i]);
    const bool c1 = n == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
    if (n == 0 || c < 0x20 || c == 0x7F || c == '/' || c1) {
      out.push_back('_');
      i += n == 0 ? 1 : n;
      continue;
    }
    out.append(text.substr(i, n));
    i += n;
  }
  return out;
}

}  // namespace

std::string DefaultItemBaseName(bool dvd, int item) {
  char name[32];
  std::snprintf(name, sizeof name, dvd ? "DVD Clip %02d" : "Track %02d", item);
  return name;
}

std::string SafeNameComponent(std::string_view text, size_t maxBytes) {
  std::string s = CleanText(text);
  // Surrounding spaces go; leading dots become '_' so that no component is
  // ".", ".." or a hidden name.
  size_t a = 0, b = s.size();
  while (a < b && s[a] == ' ') ++a;
  while (b > a && s[b - 1] == ' ') --b;
  s = s.substr(a, b - a);
  for (char& c : s) {
    if (c != '.') break;
    c = '_';
  }
  if (maxBytes == 0) maxBytes = 1;
  if (s.size() > maxBytes) {
    // Cut at a whole character (s is valid UTF-8 here).
    size_t cut = 0;
    for (size_t i = 0; i < s.size();) {
      const size_t n = CharAt(s, i);
      if (i + n > maxBytes) break;
      i += n;
      cut = i;
    }
    s.resize(cut);
    while (!s.empty() && s.back() == ' ') s.pop_back();
  }
  if (s.empty()) s.push_back('_');
  return s;
}

namespace {

// The value of the field %name%; false for a name that is no field.
bool FieldValue(std::string_view name, const NameFields& f, std::string& value) {
  if (name == "track") value = TwoDigits(f.item);
  else if (name == "title") value = f.title;
  else if (name == "artist") value = f.artist;
  else if (name == "albumartist") value = f.albumArtist.empty() ? f.artist : f.albumArtist;
  else if (name == "album") value = f.album;
  else if (name == "year") value = f.year;
  else if (name == "genre") value = f.genre;
  else if (name == "title_no") value = TwoDigits(f.titleNo);
  else if (name == "chapter") value = TwoDigits(f.chapter);
  else return false;
  return true;
}

}  // namespace

std::string ExpandNamePattern(std::string_view pattern, const NameFields& f) {
  const auto blank = [](std::string_view p) { return p.find_first_not_of(" /") == std::string_view::npos; };
  if (blank(pattern)) return DefaultItemBaseName(f.dvd, f.item);
  // Expanded text per component; the pattern's own '/' end a component.
  std::vector<std::string> parts(1);
  // Whether the pattern put anything (text or a field) into each part: a
  // part it left empty is a leading or doubled '/'.
  std::vector<bool> used(1, false);
  for (size_t i = 0; i < pattern.size();) {
    const char c = pattern[i];
    if (c == '/') {
      parts.emplace_back();
      used.push_back(false);
      ++i;
      continue;
    }
    used.back() = true;
    if (c == '%') {
      if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
        parts.back() += '%';
        i += 2;
        continue;
      }
      const size_t close = pattern.find('%', i + 1);
      if (close != std::string_view::npos) {
        const std::string_view name = pattern.substr(i + 1, close - i - 1);
        std::string value;
        if (FieldValue(name, f, value)) {
          // A '/' inside a field is text, never a separator.
          parts.back() += CleanText(value);
          i = close + 1;
          continue;
        }
      }
    }
    parts.back() += c;
    ++i;
  }
  std::string out;
  for (size_t k = 0; k < parts.size(); ++k) {
    const bool last = k + 1 == parts.size();
    // The pattern's empty components (a leading or doubled '/') add nothing;
    // a component whose fields came out empty becomes "_".
    if (!last && !used[k]) continue;
    if (!out.empty()) out += '/';
    out += SafeNameComponent(parts[k], last ? kMaxBaseNameBytes : kMaxFolderNameBytes);
  }
  return out;
}

bool MakeItemFolders(const std::string& folder, const std::string& relative, std::string& error) {
  const size_t lastSlash = relative.rfind('/');
  if (lastSlash == std::string::npos) return true;
  char* rootReal = ::realpath(folder.c_str(), nullptr);
  if (rootReal == nullptr) {
    error = "the output folder '" + folder + "' cannot be opened: " + ErrorText(errno);
    return false;
  }
  const std::string root = rootReal;
  std::free(rootReal);
  int dir = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    error = "the output folder '" + folder + "' cannot be opened: " + ErrorText(errno);
    return false;
  }
  std::string walked;
  bool ok = true;
  for (size_t start = 0; start <= lastSlash;) {
    const size_t end = relative.find('/', start);  // never beyond lastSlash
    const std::string name = relative.substr(start, end - start);
    start = end + 1;
    if (name.empty() || name == "." || name == "..") {
      error = "'" + relative + "' is no name inside the output folder";
      ok = false;
      break;
    }
    if (!walked.empty()) walked += '/';
    walked += name;
    if (::mkdirat(dir, name.c_str(), 0777) != 0 && errno != EEXIST) {
      error = "cannot make the folder '" + walked + "': " + ErrorText(errno);
      ok = false;
      break;
    }
    int next = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && (errno == ELOOP || errno == ENOTDIR)) {
      // A link in the way: followed only when it leads into the output folder.
      struct stat st{};
      const bool link = ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
      std::string linkPath = root;
      linkPath.append("/").append(walked);
      char* real = link ? ::realpath(linkPath.c_str(), nullptr) : nullptr;
      const bool inside = real != nullptr && std::string(real).starts_with(root + "/");
      if (real != nullptr) std::free(real);
      if (!inside) {
        error = link ? "'" + walked + "' is a link that leads out of the output folder; not followed"
                     : "'" + walked + "' is in the way and is no folder";
        ok = false;
        break;
      }
      next = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (next < 0) {
      error = "cannot open the folder '" + walked + "': " + ErrorText(errno);
      ok = false;
      break;
    }
    ::close(dir);
    dir = next;
  }
  ::close(dir);
  return ok;
}

}  // namespace tavik
