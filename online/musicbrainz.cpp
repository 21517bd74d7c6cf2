// SPDX-License-Identifier: GPL-3.0-or-later
#include "online/musicbrainz.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

#include <chrono>
#include <mutex>
#include <thread>

#include "core/state.h"
#include "online/http_get.h"

#ifndef TAVIK_VERSION
// The version sent in the user agent when the build defines none.
#define TAVIK_VERSION "unknown"
#endif

namespace tavik::online {
namespace {

// The service allows one request per second.
constexpr int kSpacingMs = 1000;
// Replies above 4 MiB are refused both by HttpGet and by ParseDiscIdReply.
constexpr std::size_t kMaxReplyBytes = 4u << 20;
// Cap, in UTF-8 bytes, on every text field taken from a reply.
constexpr std::size_t kMaxTextBytes = 1024;

// A text field: a JSON string, control characters dropped, length capped at
// a character boundary. Anything else (null, number, object) is empty.
std::string Text(const QJsonValue& v) {
  if (!v.isString()) return {};
  QString s = v.toString();
  QString clean;
  clean.reserve(s.size());
  for (const QChar c : s) {
    // Drops C0 controls, DEL and the C1 controls U+0080–U+009F; the loop walks UTF-16 units, so
    // characters beyond the BMP pass through as their surrogate pairs.
    if (c.unicode() < 0x20 || c.unicode() == 0x7f || (c.unicode() >= 0x80 && c.unicode() < 0xa0)) continue;
    clean.append(c);
  }
  QByteArray utf8 = clean.trimmed().toUtf8();
  // Cuts at 1024 bytes, then steps back over continuation bytes (10xxxxxx) so no multibyte
  // character is split. Example: an "é" (C3 A9) at bytes 1023–1024 puts the cut on its A9, which
  // moves it to 1023, so 1023 bytes remain.
  if (static_cast<std::size_t>(utf8.size()) > kMaxTextBytes) {
    qsizetype cut = static_cast<qsizetype>(kMaxTextBytes);
    while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80) --cut;
    utf8.truncate(cut);
  }
  return utf8.toStdString();
}

// An artist credit: each name followed by its join phrase ("A", " & ", "B").
// The credited name wins over the artist's own name.
std::string Credit(const QJsonValue& v) {
  if (!v.isArray()) return {};
  std::string out;
  for (const QJsonValue& part : v.toArray()) {
    if (!part.isObject()) continue;
    const QJsonObject o = part.toObject();
    std::string name = Text(o.value("name"));
    // Falls back to the artist object's name when the credit gives no name of its own.
    if (name.empty() && o.value("artist").isObject()) name = Text(o.value("artist").toObject().value("name"));
    out += name;
    if (o.value("joinphrase").isString()) out += o.value("joinphrase").toString().toStdString();
    // Stops collecting once past the cap; the final Text call trims to it at a character boundary.
    if (out.size() > kMaxTextBytes) break;
  }
  // Join phrases were taken whole (their blanks matter); tidy the ends.
  return Text(QJsonValue(QString::fromStdString(out)));
}

// Takes the year only when the date starts with four digits followed by nothing or a dash:
// "1999-05-01" and "1999" give "1999", while "199" and "1999x" give empty.
std::string YearOf(const std::string& date) {
  if (date.size() < 4) return {};
  for (int i = 0; i < 4; ++i) {
    if (date[static_cast<size_t>(i)] < '0' || date[static_cast<size_t>(i)] > '9') return {};
  }
  if (date.size() > 4 && date[4] != '-') return {};
  return date.substr(0, 4);
}

// True when any entry of the medium's discs list has exactly this id.
bool MediumHoldsDisc(const QJsonObject& medium, const QString& discId) {
  const QJsonValue discs = medium.value("discs");
  if (!discs.isArray()) return false;
  for (const QJsonValue& d : discs.toArray()) {
    if (d.isObject() && d.toObject().value("id").isString() && d.toObject().value("id").toString() == discId)
      return true;
  }
  return false;
}

// Prefers the numeric track-count and otherwise counts the tracks list; -1 means unknown, so it
// never equals the audio track count of a disc.
int TrackCountOf(const QJsonObject& medium) {
  const QJsonValue n = medium.value("track-count");
  if (n.isDouble()) return n.toInt(-1);
  if (medium.value("tracks").isArray()) return static_cast<int>(medium.value("tracks").toArray().size());
  return -1;
}

// An id that fails this check is cleared by the parser below.
bool IsReleaseId(const std::string& s) {
  if (s.size() != 36) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

std::vector<ReleaseTrack> TracksOf(const QJsonObject& medium) {
  std::vector<ReleaseTrack> tracks;
  const QJsonValue list = medium.value("tracks");
  if (!list.isArray()) return tracks;
  int index = 0;
  for (const QJsonValue& tv : list.toArray()) {
    // index counts every array element, objects or not, and serves as the position when no usable
    // one is given.
    ++index;
    if (index > 99) break;  // no disc has more tracks
    if (!tv.isObject()) continue;
    const QJsonObject t = tv.toObject();
    ReleaseTrack track;
    const QJsonValue pos = t.value("position");
    track.position = pos.isDouble() ? pos.toInt(index) : index;
    // A position outside 1..99 falls back to the element's place, which keeps item numbers in
    // range.
    if (track.position < 1 || track.position > 99) track.position = index;
    track.title = Text(t.value("title"));
    track.artist = Credit(t.value("artist-credit"));
    // The recording supplies a title or artist that the track itself lacks.
    if (t.value("recording").isObject()) {
      const QJsonObject rec = t.value("recording").toObject();
      if (track.title.empty()) track.title = Text(rec.value("title"));
      if (track.artist.empty()) track.artist = Credit(rec.value("artist-credit"));
    }
    tracks.push_back(std::move(track));
  }
  return tracks;
}

std::string LabelsOf(const QJsonValue& v) {
  std::string out;
  if (!v.isArray()) return out;
  for (const QJsonValue& li : v.toArray()) {
    if (!li.isObject() || !li.toObject().value("label").isObject()) continue;
    const std::string name = Text(li.toObject().value("label").toObject().value("name"));
    // Skips empty names and any name whose text already appears in the list.
    if (name.empty() || out.find(name) != std::string::npos) continue;
    if (!out.empty()) out += ", ";
    out += name;
    if (out.size() > kMaxTextBytes) break;
  }
  return out;
}

}  // namespace

std::vector<Release> ParseDiscIdReply(const std::string& body, const std::string& discId,
                                      int trackCount) {
  std::vector<Release> out;
  // Refused before parsing, so an oversized body is never parsed.
  if (body.size() > kMaxReplyBytes) return out;
  QJsonParseError error{};
  const QJsonDocument doc =
      QJsonDocument::fromJson(QByteArray(body.data(), static_cast<qsizetype>(body.size())), &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return out;
  const QJsonValue releases = doc.object().value("releases");
  if (!releases.isArray()) return out;
  const QString id = QString::fromStdString(discId);
  for (const QJsonValue& rv : releases.toArray()) {
    if (!rv.isObject()) continue;
    const QJsonObject r = rv.toObject();
    Release rel;
    rel.mbid = Text(r.value("id"));
    // An id of the wrong form is cleared, leaving the release listed but without an id.
    if (!IsReleaseId(rel.mbid)) rel.mbid.clear();
    rel.title = Text(r.value("title"));
    rel.artist = Credit(r.value("artist-credit"));
    rel.date = Text(r.value("date"));
    rel.year = YearOf(rel.date);
    rel.country = Text(r.value("country"));
    rel.label = LabelsOf(r.value("label-info"));

    const QJsonArray media = r.value("media").isArray() ? r.value("media").toArray() : QJsonArray();
    qsizetype chosen = -1;
    // First pass: the medium that lists this disc id. The second pass runs only when none does and
    // takes the first medium with the same track count.
    for (qsizetype i = 0; i < media.size() && chosen < 0; ++i) {
      if (media.at(i).isObject() && MediumHoldsDisc(media.at(i).toObject(), id)) chosen = i;
    }
    for (qsizetype i = 0; i < media.size() && chosen < 0; ++i) {
      if (media.at(i).isObject() && TrackCountOf(media.at(i).toObject()) == trackCount) chosen = i;
    }
    if (chosen >= 0) {
      const QJsonObject medium = media.at(chosen).toObject();
      rel.format = Text(medium.value("format"));
      // On a release with several media, the medium's position and the medium count are added, so
      // position 2 of 3 with format CD gives "CD 2/3"; without a position, the list place plus one
      // is used.
      if (media.size() > 1) {
        const QJsonValue pos = medium.value("position");
        const int n = pos.isDouble() ? pos.toInt(static_cast<int>(chosen) + 1) : static_cast<int>(chosen) + 1;
        rel.format += (rel.format.empty() ? "" : " ") + std::to_string(n) + "/" + std::to_string(media.size());
      }
      rel.tracks = TracksOf(medium);
    } else if (!media.isEmpty() && media.at(0).isObject()) {
      // No medium is this disc: the list still shows what the release is.
      rel.format = Text(media.at(0).toObject().value("format"));
    }
    // A release with no title, artist or tracks has nothing to show and is skipped.
    if (rel.title.empty() && rel.artist.empty() && rel.tracks.empty()) continue;
    out.push_back(std::move(rel));
    // At most 100 releases are kept.
    if (out.size() >= 100) break;
  }
  return out;
}

std::string OnlineUserAgent() {
  // The service asks every program to name itself with its version and a contact address.
  return std::string("Tavik/") + TAVIK_VERSION + " ( " + kMakerWebAddress + " )";
}

int MusicBrainzRequestSpacingMs() { return kSpacingMs; }

namespace {

// The service allows one request per second from a program; every thread
// of this process waits its turn here.
void WaitForTurn() {
  // Function-local statics shared by all threads; the lock is held through the sleep, so callers
  // queue and each starts at least kSpacingMs after the one before it.
  static std::mutex mutex;
  static std::chrono::steady_clock::time_point last{};
  static bool any = false;
  std::lock_guard<std::mutex> lock(mutex);
  const auto now = std::chrono::steady_clock::now();
  // The first request never waits. Example: with the previous request at 0 ms and this one at 300
  // ms, it sleeps 700 ms.
  if (any) {
    const auto next = last + std::chrono::milliseconds(kSpacingMs);
    if (now < next) std::this_thread::sleep_for(next - now);
  }
  // Taken after the sleep, so the next wait counts from when this request really starts.
  last = std::chrono::steady_clock::now();
  any = true;
}

bool IsDiscId(const std::string& id) {
  // The id goes into the URL path as it is, so only 28 letters, digits, dots, underscores and
  // dashes pass; the empty id of a table without audio fails here.
  if (id.size() != 28) return false;
  for (char c : id) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

LookupResult LookUpDisc(const std::string& discId, int trackCount, const LookupOptions& options) {
  LookupResult result;
  if (!IsDiscId(discId)) {
    result.message = "This disc has no id to look up (no audio tracks in its table of contents)";
    return result;
  }
  HttpRequest req;
  req.url = ServiceBase("TAVIK_MUSICBRAINZ_URL", "https://musicbrainz.org") + "/ws/2/discid/" + discId +
            "?inc=artist-credits+recordings+labels+release-groups&fmt=json";
  req.userAgent = OnlineUserAgent();
  req.headers["Accept"] = "application/json";
  req.timeoutMs = options.timeoutMs;
  req.maxBytes = kMaxReplyBytes;
  // Waits before sending, so the spacing also holds for requests that fail.
  WaitForTurn();
  const HttpReply reply = HttpGet(req);
  // 404 is the service's answer for a disc id it does not know.
  if (reply.status == 404) {
    result.message = "MusicBrainz knows no release of this disc; the tags stay as they are";
    return result;
  }
  if (!reply.ok) {
    result.message = "MusicBrainz lookup failed (" + reply.error + "); the tags stay as they are";
    return result;
  }
  result.releases = ParseDiscIdReply(reply.body, discId, trackCount);
  if (result.releases.empty()) {
    // No releases can mean an empty list or a body that is not JSON; parsing again tells the two
    // apart for the message.
    QJsonParseError error{};
    QJsonDocument::fromJson(QByteArray(reply.body.data(), static_cast<qsizetype>(reply.body.size())), &error);
    result.message = error.error != QJsonParseError::NoError
                         ? "MusicBrainz sent a reply that cannot be read; the tags stay as they are"
                         : "MusicBrainz knows no release of this disc; the tags stay as they are";
  }
  return result;
}

}  // namespace tavik::online
