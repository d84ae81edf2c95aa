// The entry layout on its own: each case is one or more listing source
// records, laid out in turn by startLayout and nextLine, and the 78-character
// lines the cursor builds for them. A record holds its text from position 1,
// spaces behind it, and its length L, as the reader leaves it.
#include "driver/entry_layout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/board_builder.h"

namespace {

using board::continuationLine;
using board::entryLine;
using board::kSep;
using driver::DirLine;
using driver::LayoutCursor;
using driver::SourceRecord;
using testing_support::padded;
using testing_support::repeat;

struct LayoutCase {
  std::string name;
  std::vector<std::string> source;  // the records, each laid out on its own
  std::vector<std::string> lines;   // every line they give, without trailing spaces
};

SourceRecord recordOf(const std::string& text) {
  SourceRecord record;
  record.text.fill(' ');
  std::memcpy(record.text.data(), text.data(), text.size());
  record.length = static_cast<std::uint16_t>(text.size());
  return record;
}

// Every line the layout builds for text. The line is filled with '#' before
// each call, so that a column the layout leaves unbuilt shows.
std::vector<std::string> layout(const std::string& text) {
  EXPECT_LE(text.size(), driver::kSourceRecordWidth) << text;
  const SourceRecord record = recordOf(text.substr(0, driver::kSourceRecordWidth));
  LayoutCursor cursor;
  driver::startLayout(cursor, record);
  std::vector<std::string> lines;
  DirLine line;
  line.fill('#');
  // A record of 256 characters gives at most 129 lines; more is a cursor
  // that does not move on.
  while (lines.size() <= driver::kSourceRecordWidth && driver::nextLine(cursor, line)) {
    lines.emplace_back(line.data(), line.size());
    line.fill('#');
  }
  return lines;
}

void expectLayouts(const std::vector<LayoutCase>& cases) {
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> built;
    for (const std::string& record : c.source) {
      for (std::string& line : layout(record)) built.push_back(std::move(line));
    }
    std::vector<std::string> expected;
    for (const std::string& line : c.lines) expected.push_back(padded(line, driver::kDirLineWidth));
    EXPECT_EQ(built, expected);
  }
}

const std::string kCont = repeat(' ', 31) + "| ";

TEST(EntryLayout, WorkedExamples) {
  const std::string words99 =
      "able bake cane dare ease face gate hare iris jade kale lane mane name oath pace quiz race "
      "sage tale";
  ASSERT_EQ(words99.size(), 99u);
  expectLayouts({
      {"example 1: two segments and an indented text record",
       {"GAME.ZIP       12,345  01-02-93  A small puzzle game" + kSep + "with twenty levels",
        "    Requires a colour screen"},
       {"GAME.ZIP        12345  01-02-93  A small puzzle game", kCont + "with twenty levels",
        kCont + "    Requires a colour screen"}},
      {"example 2: a description of 99 characters",
       {"GAME.ZIP       12,345  01-02-93  " + words99},
       {"GAME.ZIP        12345  01-02-93  able bake cane dare ease face gate hare iris",
        kCont + "jade kale lane mane name oath pace quiz race", kCont + "sage tale"}},
      // A file entry always writes its entry line; with no description it
      // ends after the date.
      {"example 3: an entry that ends after the date",
       {"GAME.ZIP       12,345  01-02-93"},
       {"GAME.ZIP        12345  01-02-93"}},
      {"example 4: another extension makes a text record",
       {"GAME.ARJ       12,345  01-02-93  A small puzzle game"},
       {kCont + "GAME.ARJ       12,345  01-02-93  A small puzz", kCont + "le game"}},
  });
}

// A file entry needs ".ZIP" starting in positions 2 to 9, '-' in positions
// 26 and 29, and spaces in 32 and 33; nothing else of the record is tested.
// Records that fail are laid out whole as text.
TEST(EntryLayout, ClassificationTellsEntriesFromText) {
  // Each of these records fits one piece, so its text line holds it whole.
  auto asText = [](const std::string& record) {
    EXPECT_LE(record.size(), 45u) << record;
    return LayoutCase{record, {record}, {continuationLine(record)}};
  };
  const std::string oddFields = "G@ME!.ZIP        ab,c  xx-yy-zz  Odd fields";
  expectLayouts({
      asText("game.zip       12,345  01-02-93  Lower case"),
      asText("LONGNAME1.ZIP  12,345  01-02-93  Position 10"),
      asText("GAME.ZIP       12,345  01/02-93  Bad date"),
      asText("GAME.ZIP       12,345  01-02/93  Bad date"),
      asText("GAME.ZIP       12,345  01-02-93x Bad gap"),
      asText("GAME.ZIP       12,345  01-02-93 xBad gap"),
      {"other fields are taken as they stand",
       {oddFields},
       {entryLine("G@ME!.ZIP", "abc", "xx-yy-zz", "Odd fields")}},
  });
}

// The size comes from positions 13 to 21 only, commas and spaces removed,
// right-aligned in columns 14 to 21; nine characters leave no room and give
// eight '*'.
TEST(EntryLayout, SizeIsCompactedAndRightAligned) {
  struct SizeCase {
    std::string positions13to23;
    std::string size;
  };
  const SizeCase sizes[] = {
      {"   12,345  ", "12345"},    {"12,345     ", "12345"},    {"   12 345  ", "12345"},
      {"1 2 3 4 5  ", "12345"},    {"1,234,567  ", "1234567"},  {"12345678   ", "12345678"},
      {" 12345678  ", "12345678"}, {"1234,5678  ", "12345678"}, {"  1.2 MB   ", "1.2MB"},
      {"           ", ""},         {",,,, ,,,,  ", ""},         {"123456789  ", "********"},
      {"   12,345XY", "12345"},    {",  12,345  ", "12345"},
  };
  std::vector<LayoutCase> cases;
  for (const SizeCase& s : sizes) {
    cases.push_back({"positions 13 to 23 \"" + s.positions13to23 + "\"",
                     {"GAME.ZIP    " + s.positions13to23 + "01-02-93  Size case"},
                     {entryLine("GAME.ZIP", s.size, "01-02-93", "Size case")}});
  }
  expectLayouts(cases);
}

// Pieces of at most 45 characters, ended early by a separator 0x02, which is
// never written; blank pieces write nothing, except that a file entry always
// writes its entry line.
TEST(EntryLayout, SeparatorsAndPiecesMakeContinuationLines) {
  const std::string entry = "GAME.ZIP       12,345  01-02-93  ";
  const std::string bare = "GAME.ZIP        12345  01-02-93";
  const std::string text45 = "Forty-five characters of description text, ok";
  const std::string text46 = text45 + "!";
  ASSERT_EQ(text45.size(), 45u);
  expectLayouts({
      {"45 characters, a separator, more",
       {entry + text45 + kSep + "rest"},
       {bare + "  " + text45, kCont + "rest"}},
      {"a segment of 46 characters", {entry + text46}, {bare + "  " + text45, kCont + "!"}},
      {"two separators in a row",
       {entry + "one" + kSep + kSep + "two"},
       {bare + "  one", kCont + "two"}},
      {"a blank segment between two",
       {entry + "one" + kSep + "     " + kSep + "three"},
       {bare + "  one", kCont + "three"}},
      {"a trailing separator", {entry + "one" + kSep}, {bare + "  one"}},
      {"a description that begins with a separator",
       {entry + kSep + "with twenty levels"},
       {bare, kCont + "with twenty levels"}},
      {"a first piece of spaces only",
       {entry + "      " + kSep + "second"},
       {bare, kCont + "second"}},
      {"leading spaces of a description are kept", {entry + "  indented"}, {bare + "    indented"}},
      {"a text record of two segments",
       {"Text one" + kSep + "  text two"},
       {kCont + "Text one", kCont + "  text two"}},
      {"blank text records and separators only",
       {"", "      ", kSep + "  " + kSep + kSep + "   ", kSep},
       {}},
  });
}

// The longest records: a description fills positions 34 to 256, a text
// record 1 to 256; one-character segments give one line each.
TEST(EntryLayout, LongestRecordsAndManySegments) {
  std::string description223;
  for (int i = 0; description223.size() < 223; ++i)
    description223 += static_cast<char>('A' + i % 26);
  std::string text256;
  for (int i = 0; text256.size() < 256; ++i) text256 += static_cast<char>('a' + i % 26);

  std::string segments112;
  std::vector<std::string> lines112 = {entryLine("GAME.ZIP", "12345", "01-02-93", "a")};
  for (int i = 0; i < 112; ++i) {
    const std::string letter(1, static_cast<char>('a' + i % 26));
    segments112 += (i == 0 ? "" : kSep) + letter;
    if (i > 0) lines112.push_back(kCont + letter);
  }
  std::string segments128;
  std::vector<std::string> lines128;
  for (int i = 0; i < 128; ++i) {
    const std::string digit(1, static_cast<char>('0' + i % 10));
    segments128 += (i == 0 ? "" : kSep) + digit;
    lines128.push_back(kCont + digit);
  }
  ASSERT_EQ(segments112.size(), 223u);
  ASSERT_EQ(segments128.size(), 255u);

  auto cut = [](const std::string& text, std::size_t from, std::size_t count) {
    return text.substr(from, count);
  };
  expectLayouts({
      {"a description of 223 characters",
       {"GAME.ZIP       12,345  01-02-93  " + description223},
       {entryLine("GAME.ZIP", "12345", "01-02-93", cut(description223, 0, 45)),
        kCont + cut(description223, 45, 45), kCont + cut(description223, 90, 45),
        kCont + cut(description223, 135, 45), kCont + cut(description223, 180, 43)}},
      {"a text record of 256 characters",
       {text256},
       {kCont + cut(text256, 0, 45), kCont + cut(text256, 45, 45), kCont + cut(text256, 90, 45),
        kCont + cut(text256, 135, 45), kCont + cut(text256, 180, 45),
        kCont + cut(text256, 225, 31)}},
      {"112 one-character segments", {"GAME.ZIP       12,345  01-02-93  " + segments112}, lines112},
      {"128 one-character segments of text", {segments128}, lines128},
  });
}

}  // namespace
