// Fuzz target: the entry layout over an arbitrary listing source record.
//
// A record of 256 arbitrary bytes (position 257 a space, as the listing
// conversion sets it) and an arbitrary length L from 0 to 256 is laid out
// through startLayout and nextLine, and every line is held against the
// layout rules, worked out here on their own terms:
//   - the text ends at L, or further where the last non-space lies beyond L
//     (tabs move a line's text on past the bytes that L counts);
//   - a file entry (".ZIP" at one of the positions 2 to 9, '-' at 26 and 29,
//     spaces at 32 and 33) gives first its entry line: columns 1-12 and
//     24-31 copied, the size compacted into 14-21 (or eight '*' when nine
//     characters leave no room), spaces at 13, 22-23 and 32-33, and the first
//     piece of the description in 34-78, blank or not;
//   - the text (positions 34 on for an entry, 1 on for any other record),
//     cut at every separator 0x02 into segments and every segment into runs
//     of 45 characters, gives one continuation line (31 spaces, "| ", the
//     run padded with spaces) for every run that is not blank, in order.
// Each line must be exactly these 78 characters: nextLine is run twice from
// the same cursor over lines filled beforehand with different bytes, so a
// column it leaves unwritten shows. On top of the exact lines, no character
// of the text may be lost or gained: the non-space characters of the pieces,
// in order, are those of the text without its separators.
//
// Input layout: bytes 0-1 give L (little-endian, taken modulo 257), the rest
// is the record, filled up with spaces to 256 as the reader fills it. Each
// record is laid out once as given and once shaped as a file entry (".ZIP"
// at a position from 2 to 9 and the date's dashes and the gap in place), as
// arbitrary bytes seldom are.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/entry_layout.h"

namespace {

using driver::DirLine;
using driver::SourceRecord;

constexpr std::size_t kRecordWidth = 256;
constexpr std::size_t kLineWidth = 78;
constexpr std::size_t kPieceWidth = 45;
constexpr std::size_t kTextColumn = 34;  // where a piece stands, counted from 1
constexpr char kSeparator = 0x02;
// 223 one-character segments at most, and the entry line.
constexpr std::size_t kLineLimit = kRecordWidth + 2;

[[noreturn]] void fault(const char* what, std::size_t lineNumber) {
  std::fprintf(stderr, "layout fault (line %zu): %s\n", lineNumber, what);
  std::abort();
}

// Position k of the record, counted from 1.
char at(const SourceRecord& record, std::size_t k) {
  return record.text[k - 1];
}

std::size_t textEnd(const SourceRecord& record) {
  std::size_t lastNonSpace = 0;
  for (std::size_t k = 1; k <= kRecordWidth; ++k) {
    if (at(record, k) != ' ') lastNonSpace = k;
  }
  return record.length > lastNonSpace ? record.length : lastNonSpace;
}

bool isEntry(const SourceRecord& record) {
  bool zip = false;
  for (std::size_t k = 2; k <= 9; ++k) {
    if (at(record, k) == '.' && at(record, k + 1) == 'Z' && at(record, k + 2) == 'I' &&
        at(record, k + 3) == 'P') {
      zip = true;
    }
  }
  return zip && at(record, 26) == '-' && at(record, 29) == '-' && at(record, 32) == ' ' &&
         at(record, 33) == ' ';
}

// Columns 14-21: the size characters of positions 13-21 without commas and
// spaces, right-aligned; nine of them do not fit.
std::string expectedSize(const SourceRecord& record) {
  std::string kept;
  for (std::size_t k = 13; k <= 21; ++k) {
    if (at(record, k) != ',' && at(record, k) != ' ') kept += at(record, k);
  }
  if (kept.size() > 8) return std::string(8, '*');
  return std::string(8 - kept.size(), ' ') + kept;
}

bool blank(const std::string& piece) {
  return piece.find_first_not_of(' ') == std::string::npos;
}

std::string padded(const std::string& piece) {
  return piece + std::string(kPieceWidth - piece.size(), ' ');
}

// The runs of the text from position first to last: segments between
// separators, each cut into runs of 45; an empty segment is one empty run.
std::vector<std::string> runsOf(const SourceRecord& record, std::size_t first, std::size_t last) {
  std::vector<std::string> runs;
  std::string segment;
  auto cut = [&] {
    if (segment.empty()) runs.emplace_back();
    for (std::size_t i = 0; i < segment.size(); i += kPieceWidth) {
      runs.push_back(segment.substr(i, kPieceWidth));
    }
    segment.clear();
  };
  for (std::size_t k = first; k <= last; ++k) {
    if (at(record, k) == kSeparator) {
      cut();
    } else {
      segment += at(record, k);
    }
  }
  cut();
  return runs;
}

std::vector<std::string> expectedLines(const SourceRecord& record) {
  const std::size_t end = textEnd(record);
  std::vector<std::string> lines;
  const bool entry = isEntry(record);
  std::vector<std::string> runs = runsOf(record, entry ? kTextColumn : 1, end);
  std::size_t next = 0;
  if (entry) {
    std::string line(record.text.data(), 12);
    line += ' ';
    line += expectedSize(record);
    line += "  ";
    line.append(record.text.data() + 23, 8);
    line += "  ";
    line += padded(runs[0]);
    lines.push_back(line);
    next = 1;
  }
  for (; next < runs.size(); ++next) {
    if (blank(runs[next])) continue;
    lines.push_back(std::string(31, ' ') + "| " + padded(runs[next]));
  }
  return lines;
}

// The non-space characters of the text in order, separators left out.
std::string nonSpaceText(const SourceRecord& record, std::size_t first, std::size_t last) {
  std::string kept;
  for (std::size_t k = first; k <= last; ++k) {
    char c = at(record, k);
    if (c != ' ' && c != kSeparator) kept += c;
  }
  return kept;
}

// Lays the record out and holds its lines against the rules.
void checkRecord(const SourceRecord& record) {
  const SourceRecord original = record;

  const std::vector<std::string> expected = expectedLines(record);
  const bool entry = isEntry(record);

  driver::LayoutCursor cursor;
  driver::startLayout(cursor, record);
  std::vector<std::string> lines;
  std::string written;  // non-space characters of every piece, in order
  for (;;) {
    if (lines.size() > kLineLimit) fault("the layout does not end", lines.size());
    driver::LayoutCursor twin = cursor;
    DirLine line;
    DirLine twinLine;
    line.fill('\0');
    twinLine.fill('\xFF');
    bool more = driver::nextLine(cursor, line);
    bool twinMore = driver::nextLine(twin, twinLine);
    if (more != twinMore) fault("the same cursor answers twice differently", lines.size());
    if (!more) break;
    if (line != twinLine) fault("a column of the line is left unwritten", lines.size());
    lines.emplace_back(line.data(), line.size());
    for (std::size_t c = kTextColumn - 1; c < kLineWidth; ++c) {
      if (line[c] == kSeparator) fault("a separator was written", lines.size());
      if (line[c] != ' ') written += line[c];
    }
  }

  if (record.text != original.text || record.length != original.length) {
    fault("the record was changed", 0);
  }
  if (lines.size() != expected.size()) fault("the number of lines breaks the rules", lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (i == 0 && entry) {
      if (line.compare(0, 12, expected[0], 0, 12) != 0) fault("name columns 1-12", i);
      if (line.compare(12, 1, " ") != 0) fault("column 13 is not a space", i);
      if (line.compare(13, 8, expected[0], 13, 8) != 0) fault("size columns 14-21", i);
      if (line.compare(21, 2, "  ") != 0) fault("columns 22-23 are not spaces", i);
      if (line.compare(23, 8, expected[0], 23, 8) != 0) fault("date columns 24-31", i);
      if (line.compare(31, 2, "  ") != 0) fault("columns 32-33 are not spaces", i);
    } else {
      if (line.compare(0, 31, std::string(31, ' ')) != 0) fault("continuation columns 1-31", i);
      if (line.compare(31, 2, "| ") != 0) fault("continuation marker in columns 32-33", i);
    }
    if (line != expected[i]) fault("the piece breaks the layout rules", i);
  }
  const std::size_t end = textEnd(record);
  if (written != nonSpaceText(record, entry ? kTextColumn : 1, end)) {
    fault("a character of the text was lost or gained", lines.size());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  SourceRecord record;
  record.text.fill(' ');
  std::size_t body = size - 2 < kRecordWidth ? size - 2 : kRecordWidth;
  std::memcpy(record.text.data(), data + 2, body);
  record.length = static_cast<std::uint16_t>((data[0] | (data[1] << 8)) % (kRecordWidth + 1));
  checkRecord(record);
  // The same record shaped as a file entry, ".ZIP" at the position from 2
  // to 9 that byte 0 picks.
  const std::size_t zipAt = 2 + data[0] % 8;
  std::memcpy(record.text.data() + zipAt - 1, ".ZIP", 4);
  record.text[25] = '-';
  record.text[28] = '-';
  record.text[31] = ' ';
  record.text[32] = ' ';
  checkRecord(record);
  return 0;
}
