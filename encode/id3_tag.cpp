#include "encode/id3_tag.h"

#include <sys/stat.h>

#include <taglib/commentsframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

#include <cstdio>
#include <vector>

#include "core/log.h"
#include "encode/genres.h"

namespace tavik {

namespace {

// Latin-1 where the text allows it (read by every player), else UTF-16.
TagLib::String::Type EncodingFor(const TagLib::String& s) {
  return s.isLatin1() ? TagLib::String::Latin1 : TagLib::String::UTF16;
}

void SetTextFrame(TagLib::ID3v2::Tag* tag, const char* id, const std::string& text) {
  tag->removeFrames(id);
  if (text.empty()) return;
  const TagLib::String value(text, TagLib::String::UTF8);
  auto* frame = new TagLib::ID3v2::TextIdentificationFrame(id, EncodingFor(value));
  frame->setText(value);
  tag->addFrame(frame);
}

void SetComment(TagLib::ID3v2::Tag* tag, const std::string& text) {
  const TagLib::String description(kId3CommentDescription);
  // frameList() is the tag's own list, which removeFrame() changes: collect
  // first, remove after.
  std::vector<TagLib::ID3v2::Frame*> ours;
  for (TagLib::ID3v2::Frame* f : tag->frameList("COMM")) {
    auto* c = dynamic_cast<TagLib::ID3v2::CommentsFrame*>(f);
    if (c != nullptr && c->description() == description) ours.push_back(c);
  }
  for (TagLib::ID3v2::Frame* f : ours) tag->removeFrame(f);
  if (text.empty()) return;
  const TagLib::String value(text, TagLib::String::UTF8);
  auto* frame = new TagLib::ID3v2::CommentsFrame(EncodingFor(value));
  frame->setLanguage("eng");
  frame->setDescription(description);
  frame->setText(value);
  tag->addFrame(frame);
}

}  // namespace

bool WriteId3v2Tag(const std::string& path, const ItemTags& tags) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    LogLine("id3 tag: no file %s", path.c_str());
    return false;
  }
  TagLib::MPEG::File file(path.c_str(), false);
  if (!file.isValid()) {
    LogLine("id3 tag: cannot read %s", path.c_str());
    return false;
  }
  TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
  SetTextFrame(tag, "TPE1", tags.artist);
  SetTextFrame(tag, "TALB", tags.album);
  SetTextFrame(tag, "TIT2", tags.title);
  // The year exactly as typed ("99", "'99", "2004/05"), in a TYER frame of
  // its own: a TDRC frame would be cut to four characters (or dropped when
  // shorter) on the way to ID3v2.3. A TYER read from an existing tag comes
  // back as TDRC, so both go.
  tag->removeFrames("TDRC");
  SetTextFrame(tag, "TYER", tags.year);
  SetComment(tag, tags.comment);
  // A bare number is an ID3v1 genre; ID3v2.3 writes it as "(n)".
  SetTextFrame(tag, "TCON",
               tags.genreIndex >= 1 && tags.genreIndex <= kGenreCount ? std::to_string(tags.genreIndex - 1) : "");
  char track[16];
  std::snprintf(track, sizeof track, "%u/32", static_cast<unsigned>(tags.trackNumber & 0xFF));
  SetTextFrame(tag, "TRCK", track);
  if (!file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v3,
                 TagLib::File::DoNotDuplicate)) {
    LogLine("id3 tag: cannot save %s", path.c_str());
    return false;
  }
  return true;
}

}  // namespace tavik
