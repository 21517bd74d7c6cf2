// SPDX-License-Identifier: GPL-3.0-or-later
// The disc's text table: decoded from bytes the test writes (languages,
// character sets, structure items without text), cut short or lying about
// its sizes at every byte, and read from a generated disc whose
// VIDEO_TS.IFO (and its backup) the test extends with a table, which the
// information report then prints.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>

#include "dvd/disc_files.h"
#include "dvd/dvd_info_report.h"
#include "dvd/text_data.h"
#include "dvd_test_support.h"
#include "support/test_support.h"

namespace tavik {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

void Put16(Bytes* b, size_t at, uint32_t v) {
  (*b)[at] = static_cast<uint8_t>(v >> 8);
  (*b)[at + 1] = static_cast<uint8_t>(v);
}
void Put32(Bytes* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
uint32_t Get32(const Bytes& b, size_t at) {
  return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

struct Item {
  uint8_t type;
  std::string text;  // raw bytes of the text; empty = no text
};
struct Unit {
  std::string language;
  uint8_t charset;
  std::vector<Item> items;
};

// A text table as a disc's authoring writes it: header, language pointers,
// then each unit with its item pointers and the texts, each ended by a NUL.
Bytes TextTable(const std::string& id, const std::vector<Unit>& units) {
  Bytes t(20 + 8 * units.size(), 0);
  for (size_t i = 0; i < 12; ++i) t[i] = i < id.size() ? static_cast<uint8_t>(id[i]) : ' ';
  Put16(&t, 14, static_cast<uint32_t>(units.size()));
  for (size_t u = 0; u < units.size(); ++u) {
    const size_t entry = 20 + 8 * u;
    t[entry] = static_cast<uint8_t>(units[u].language[0]);
    t[entry + 1] = static_cast<uint8_t>(units[u].language[1]);
    t[entry + 3] = units[u].charset;
    Put32(&t, entry + 4, static_cast<uint32_t>(t.size()));
    Bytes unit(8 + 4 * units[u].items.size(), 0);
    Put16(&unit, 0, static_cast<uint32_t>(units[u].items.size()));
    for (size_t i = 0; i < units[u].items.size(); ++i) {
      const Item& item = units[u].items[i];
      unit[8 + 4 * i] = item.type;
      if (item.text.empty()) continue;
      Put16(&unit, 8 + 4 * i + 2, static_cast<uint32_t>(unit.size()));
      unit.insert(unit.end(), item.text.begin(), item.text.end());
      unit.push_back(0);
    }
    Put32(&unit, 4, static_cast<uint32_t>(unit.size() - 1));
    t.insert(t.end(), unit.begin(), unit.end());
  }
  Put32(&t, 16, static_cast<uint32_t>(t.size() - 1));
  return t;
}

const std::vector<Unit> kUnits = {
    {"en", 0x00, {{1, ""}, {48, "Harbour Lights"}, {49, "Live, 1998"}, {2, ""}, {57, "Evening Set"}, {4, ""},
                  {60, "Opening"}, {80, "odd type"}}},
    {"DE", 0x11, {{1, ""}, {48, "Gr\xFC\xDF" "e"}, {60, "Caf\xE9\tTab"}}},
};

std::vector<std::pair<int, std::string>> Strings(const DvdTextLanguage& l) {
  std::vector<std::pair<int, std::string>> out;
  for (const DvdTextString& s : l.strings) out.emplace_back(s.type, s.text);
  return out;
}

TEST(DvdTextData, DecodesEveryLanguageItsCharacterSetAndItems) {
  const Bytes t = TextTable("HARBOUR", kUnits);
  const DvdTextData d = DecodeDvdTextTable(t.data(), t.size());
  EXPECT_EQ(d.id, "HARBOUR");
  ASSERT_EQ(d.languages.size(), 2u);
  EXPECT_EQ(d.languages[0].language, "en");
  EXPECT_EQ(d.languages[1].language, "de");
  EXPECT_EQ(d.languages[1].charset, 0x11);
  using S = std::vector<std::pair<int, std::string>>;
  EXPECT_EQ(Strings(d.languages[0]), (S{{1, ""}, {48, "Harbour Lights"}, {49, "Live, 1998"}, {2, ""},
                                        {57, "Evening Set"}, {4, ""}, {60, "Opening"}, {80, "odd type"}}));
  // ISO 8859-1 becomes UTF-8; a TAB ends a text as a NUL does.
  EXPECT_EQ(Strings(d.languages[1]), (S{{1, ""}, {48, "Gr\u00fc\u00dfe"}, {60, "Caf\u00e9"}}));

  // ISO 646 has no letters above 0x7F: they show as '?'.
  const Bytes ascii = TextTable("X", {{"fr", 0x00, {{48, "D\xE9j\xE0 vu"}}}});
  const DvdTextData a = DecodeDvdTextTable(ascii.data(), ascii.size());
  ASSERT_EQ(a.languages.size(), 1u);
  EXPECT_EQ(Strings(a.languages[0]), (std::vector<std::pair<int, std::string>>{{48, "D?j? vu"}}));
}

// Cut after any byte, the table gives a part of what the whole one gives
// (the items it still holds whole, texts cut where the bytes end), and
// never reads past the bytes it was given (ASan watches).
TEST(DvdTextData, ATableCutShortAtEveryByteGivesWhatItHolds) {
  const Bytes t = TextTable("HARBOUR", kUnits);
  const DvdTextData whole = DecodeDvdTextTable(t.data(), t.size());
  for (size_t n = 0; n < t.size(); ++n) {
    SCOPED_TRACE(n);
    const Bytes cut(t.begin(), t.begin() + static_cast<ptrdiff_t>(n));
    const DvdTextData d = DecodeDvdTextTable(cut.data(), cut.size());
    if (n < 20) {
      EXPECT_TRUE(d.languages.empty());
    }
    ASSERT_LE(d.languages.size(), whole.languages.size());
    for (size_t l = 0; l < d.languages.size(); ++l) {
      ASSERT_LE(d.languages[l].strings.size(), whole.languages[l].strings.size());
      for (size_t i = 0; i < d.languages[l].strings.size(); ++i) {
        EXPECT_EQ(d.languages[l].strings[i].type, whole.languages[l].strings[i].type);
        EXPECT_EQ(whole.languages[l].strings[i].text.rfind(d.languages[l].strings[i].text, 0), 0u);
      }
    }
  }
}

TEST(DvdTextData, LyingSizesAndPointersAreHeldToTheBytes) {
  const Bytes good = TextTable("ID", {{"en", 0, {{48, "Name"}, {57, "Movie"}}}});
  const size_t unit = 28;  // one language pointer after the header
  struct Case {
    const char* what;
    std::function<void(Bytes*)> spoil;
    std::vector<std::pair<int, std::string>> expected;  // of the first language; absent = no language
    bool language;
  };
  const Case cases[] = {
      {"table end address past the bytes", [](Bytes* b) { Put32(b, 16, 0xFFFFFFF0u); },
       {{48, "Name"}, {57, "Movie"}}, true},
      {"table ends inside the unit's header", [](Bytes* b) { Put32(b, 16, 30); }, {}, true},
      {"no language units", [](Bytes* b) { Put16(b, 14, 0); }, {}, false},
      {"60000 language units", [](Bytes* b) { Put16(b, 14, 60000); }, {}, false},
      {"unit starts inside the header", [](Bytes* b) { Put32(b, 24, 4); }, {}, false},
      {"unit starts past the table", [](Bytes* b) { Put32(b, 24, 0x7FFFFFFF); }, {}, false},
      // Only the item slots inside the unit are read: here the texts' bytes
      // taken as two more items ('N' 'a' 'm' 'e', then 0 'M' 'o' 'v'), whose
      // text pointers lie outside the unit.
      {"60000 items", [](Bytes* b) { Put16(b, unit, 60000); },
       {{48, "Name"}, {57, "Movie"}, {'N', ""}, {0, ""}}, true},
      {"unit end address past the table", [](Bytes* b) { Put32(b, unit + 4, 0xFFFFFFFFu); },
       {{48, "Name"}, {57, "Movie"}}, true},
      {"text pointer past the unit", [](Bytes* b) { Put16(b, unit + 8 + 2, 0xFFFF); }, {{48, ""}, {57, "Movie"}}, true},
      {"last text without its NUL", [&](Bytes* b) { b->back() = 'X'; }, {{48, "Name"}, {57, "MovieX"}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes b = good;
    c.spoil(&b);
    const DvdTextData d = DecodeDvdTextTable(b.data(), b.size());
    ASSERT_EQ(d.languages.size(), c.language ? 1u : 0u);
    if (c.language) {
      EXPECT_EQ(Strings(d.languages[0]), c.expected);
    }
  }
}

// Extends a disc's VIDEO_TS.IFO with `table` in whole sectors after its
// last one, points the manager at it and moves what lies behind the file
// (menu VOB, backup, title sets) by the sectors added; the backup gets the
// same bytes.
void AddTextTable(const fs::path& videoTs, const Bytes& table) {
  const fs::path ifoPath = videoTs / "VIDEO_TS.IFO";
  std::ifstream in(ifoPath, std::ios::binary);
  Bytes ifo((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  ASSERT_EQ(ifo.size() % 2048, 0u);
  const uint32_t tableSector = static_cast<uint32_t>(ifo.size() / 2048);
  const uint32_t added = static_cast<uint32_t>((table.size() + 2047) / 2048);
  ifo.insert(ifo.end(), table.begin(), table.end());
  ifo.resize(size_t{tableSector + added} * 2048, 0);
  Put32(&ifo, 0xD4, tableSector);
  Put32(&ifo, 0x1C, tableSector + added - 1);  // last sector of the IFO
  Put32(&ifo, 0x0C, Get32(ifo, 0x0C) + added);  // last sector of the manager's files
  if (Get32(ifo, 0xC0) != 0) Put32(&ifo, 0xC0, Get32(ifo, 0xC0) + added);  // menu VOB
  const size_t titles = size_t{Get32(ifo, 0xC4)} * 2048;
  const unsigned count = ifo[titles] << 8 | ifo[titles + 1];
  for (unsigned i = 0; i < count; ++i) {
    const size_t start = titles + 8 + 12 * i + 8;
    Put32(&ifo, start, Get32(ifo, start) + added);  // title set start, on the whole disc
  }
  for (const char* name : {"VIDEO_TS.IFO", "VIDEO_TS.BUP"}) {
    std::ofstream out(videoTs / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(ifo.data()), static_cast<std::streamsize>(ifo.size()));
  }
}

TEST(DvdTextData, AGeneratedDiscWithATextTableReportsItsFirstLanguage) {
  std::string error;
  const std::string made = test::DvdFixture({"-d", "4", "-c", "2", "-t", "2"}, &error);
  ASSERT_FALSE(made.empty()) << error;
  test::TempDir dir;
  fs::copy(made, dir.path(), fs::copy_options::recursive);
  const std::string root = dir.str();
  const auto before = test::RunLsdvd(root);
  ASSERT_EQ(before.size(), 2u);

  AddTextTable(dir / "VIDEO_TS", TextTable("HARBOUR", kUnits));
  auto files = OpenDiscFiles(root);
  ASSERT_NE(files, nullptr);
  const DvdTextData d = ReadDvdTextData(*files);
  ASSERT_EQ(d.languages.size(), 2u);
  EXPECT_EQ(d.id, "HARBOUR");
  const DvdInfoReport r = BuildDvdInfoReport(*files, 1, 0, 0, {});
  EXPECT_EQ(r.text,
            "---- DVD TEXT ----\n"
            "Struct_Volume \n"
            "General_name Harbour Lights\n"
            "General_comments Live, 1998\n"
            "Struct_Title \n"
            "Title_Movie Evening Set\n"
            "Struct_Chapter \n"
            "Title_Song Opening\n"
            "UNKNOWN odd type\n");
  EXPECT_NE(r.audio.find("Audio Format = DVD_AudioFormat_AC3"), std::string::npos) << "the rest still reads";

  // The disc stays whole for other readers: lsdvd finds the same titles.
  const auto after = test::RunLsdvd(root);
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_DOUBLE_EQ(after[i].length, before[i].length);
    EXPECT_EQ(after[i].chapterLengths, before[i].chapterLengths);
  }

  // A table whose first language has no strings is no text.
  AddTextTable(dir / "VIDEO_TS", TextTable("EMPTY", {{"en", 0, {}}, {"de", 0, {{48, "Name"}}}}));
  auto again = OpenDiscFiles(root);
  EXPECT_EQ(BuildDvdInfoReport(*again, 1, 0, 0, {}).text, "---- DVD TEXT ----\n\n( There is no text on this disc )\n");
}

}  // namespace
}  // namespace tavik
