// SPDX-License-Identifier: GPL-3.0-or-later
#include "encode/id3_tag.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "core/log.h"
#include "encode/cover_picture.h"
#include "encode/genres.h"
#include "platform/output_file.h"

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

// The picture as the tag's front cover (APIC, type 3), replacing any front
// cover it had; other pictures stay.
void SetFrontCover(TagLib::ID3v2::Tag* tag, const CoverPicture& picture) {
  std::vector<TagLib::ID3v2::Frame*> covers;
  for (TagLib::ID3v2::Frame* f : tag->frameList("APIC")) {
    auto* a = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(f);
    if (a != nullptr && a->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover) covers.push_back(a);
  }
  for (TagLib::ID3v2::Frame* f : covers) tag->removeFrame(f);
  auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
  frame->setTextEncoding(TagLib::String::Latin1);
  frame->setMimeType(TagLib::String(picture.mime, TagLib::String::Latin1));
  frame->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
  frame->setPicture(TagLib::ByteVector(reinterpret_cast<const char*>(picture.bytes.data()),
                                       static_cast<unsigned int>(picture.bytes.size())));
  tag->addFrame(frame);
}

// The bytes an ID3v2 tag at the start of a file takes: 0 when there is none.
uint64_t LeadingTagSize(int fd) {
  uint8_t head[10] = {};
  if (::pread(fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head)) return 0;
  if (head[0] != 'I' || head[1] != 'D' || head[2] != '3') return 0;
  if (((head[6] | head[7] | head[8] | head[9]) & 0x80) != 0) return 0;
  uint64_t size = 10 + (static_cast<uint64_t>(head[6]) << 21 | static_cast<uint64_t>(head[7]) << 14 |
                        static_cast<uint64_t>(head[8]) << 7 | head[9]);
  if ((head[5] & 0x10) != 0) size += 10;  // a footer
  return size;
}

// Reads all of `len` bytes at `offset`; the errno otherwise (EIO for a file
// that ends early).
int ReadFullyAt(int fd, uint8_t* p, size_t len, uint64_t offset) {
  while (len > 0) {
    const ssize_t n = ::pread(fd, p, len, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    p += n;
    len -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return 0;
}

// Writes all of `len` bytes at `offset`; the errno that stopped it
// otherwise (EFBIG at the file size limit, ENOSPC on a full disk).
int WriteFullyAt(int fd, const uint8_t* p, size_t len, uint64_t offset) {
  while (len > 0) {
    const ssize_t n = ::pwrite(fd, p, len, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return ENOSPC;
    p += n;
    len -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return 0;
}

}  // namespace

int ReplaceLeadingBytes(int fd, uint64_t oldLength, const uint8_t* data, size_t length, uint64_t fileSize) {
  if (oldLength > fileSize) return EINVAL;
  if (length > oldLength) {
    // Move the rest of the file back by the difference, last block first, so
    // nothing is overwritten before it has been copied. The first write is
    // the one that makes the file longer: a size limit or a full disk stops
    // it there.
    const uint64_t shift = length - oldLength;
    std::vector<uint8_t> block(64 * 1024);
    uint64_t end = fileSize;
    while (end > oldLength) {
      const uint64_t begin = end - oldLength >= block.size() ? end - block.size() : oldLength;
      const size_t n = static_cast<size_t>(end - begin);
      if (const int err = ReadFullyAt(fd, block.data(), n, begin); err != 0) return err;
      if (const int err = WriteFullyAt(fd, block.data(), n, begin + shift); err != 0) return err;
      end = begin;
    }
  }
  return WriteFullyAt(fd, data, length, 0);
}

bool WriteId3v2Tag(const std::string& path, const ItemTags& tags, std::string* reason) {
  std::string ignored;
  std::string& why = reason != nullptr ? *reason : ignored;
  why.clear();
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    LogLine("id3 tag: no file %s", path.c_str());
    why = "the file is missing";
    return false;
  }
  // The tag is made in memory (from the file's own tag, when it has one) and
  // then written by us, every write checked: the tag library's own save does
  // not report a write that falls short, which would leave a cut file.
  TagLib::ByteVector rendered;
  bool dropId3v1 = false;
  {
    TagLib::MPEG::File file(path.c_str(), false);
    if (!file.isValid()) {
      LogLine("id3 tag: cannot read %s", path.c_str());
      why = "the file is no MPEG audio file";
      return false;
    }
    dropId3v1 = file.hasID3v1Tag();
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
    SetTextFrame(tag, "TPE1", tags.artist);
    SetTextFrame(tag, "TPE2", tags.albumArtist);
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
    if (const auto picture = ItemCoverPicture(tags)) SetFrontCover(tag, *picture);
    rendered = tag->render(TagLib::ID3v2::v3);
  }

  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    why = WriteErrorText(errno);
    LogLine("id3 tag: cannot open %s: %s", path.c_str(), why.c_str());
    return false;
  }
  int err = 0;
  struct stat now {};
  if (::fstat(fd, &now) != 0) err = errno;
  uint64_t fileSize = err == 0 ? static_cast<uint64_t>(now.st_size) : 0;
  // An ID3v1 tag at the end goes (only one tag is kept); cutting a file
  // shorter cannot meet a limit.
  if (err == 0 && dropId3v1 && fileSize >= 128) {
    if (::ftruncate(fd, static_cast<off_t>(fileSize - 128)) != 0) err = errno;
    else fileSize -= 128;
  }
  const uint64_t oldLength = err == 0 ? LeadingTagSize(fd) : 0;
  std::vector<uint8_t> bytes(rendered.begin(), rendered.end());
  if (err == 0 && oldLength > fileSize) err = EIO;
  if (err == 0 && bytes.size() < 10) err = EINVAL;
  // The tag's size field holds 28 bits.
  if (err == 0 && bytes.size() - 10 >= (uint64_t{1} << 28)) err = EFBIG;
  if (err == 0 && bytes.size() < oldLength) {
    // A shorter tag fills the old one's room with padding, so the audio stays
    // where it is.
    bytes.resize(static_cast<size_t>(oldLength), 0);
    const uint64_t body = oldLength - 10;
    if (body >= (uint64_t{1} << 28)) err = EINVAL;
    bytes[5] &= static_cast<uint8_t>(~0x10);  // no footer
    bytes[6] = static_cast<uint8_t>((body >> 21) & 0x7F);
    bytes[7] = static_cast<uint8_t>((body >> 14) & 0x7F);
    bytes[8] = static_cast<uint8_t>((body >> 7) & 0x7F);
    bytes[9] = static_cast<uint8_t>(body & 0x7F);
  }
  if (err == 0) err = ReplaceLeadingBytes(fd, oldLength, bytes.data(), bytes.size(), fileSize);
  if (::close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
  if (err != 0) {
    why = WriteErrorText(err);
    LogLine("id3 tag: cannot write the tag of %s: %s", path.c_str(), why.c_str());
    return false;
  }
  return true;
}

}  // namespace tavik
