// Entry layout: one listing source record becomes the lines of a DIR
// listing file.
//
// A file entry (".ZIP" in the name field, '-' in the date, two spaces before
// the description) becomes an entry line (name, compacted size, date, first
// piece of the description) and continuation lines for the rest; any other
// record becomes continuation lines only. Text is cut into pieces of at most
// 45 characters, ended early by the segment separator 0x02, which is never
// written. Continuation lines carry "| " in columns 32-33.
//
// The layout is a cursor over the record: startLayout, then nextLine until
// it answers false. Each line is built straight into the caller's 78-char
// line (the IODIR block's record field), so nothing is copied twice.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace driver {

constexpr std::size_t kSourceTextWidth = 257;  // 256 from the reader and one space
constexpr std::size_t kSourceRecordWidth = 256;
constexpr std::size_t kDirLineWidth = 78;
constexpr std::size_t kPieceWidth = 45;
constexpr char kSegmentSeparator = 0x02;

// Source record positions, counted from 1 as the board's files count them.
constexpr std::size_t kNameStart = 1, kNameWidth = 12;
constexpr std::size_t kSizeFirst = 13, kSizeLast = 21;
constexpr std::size_t kDateStart = 24, kDateWidth = 8;
constexpr std::size_t kDateDash1 = 26, kDateDash2 = 29;
constexpr std::size_t kGapFirst = 32, kGapLast = 33;
constexpr std::size_t kDescriptionStart = 34;
constexpr std::size_t kExtensionFirstStart = 2, kExtensionLastStart = 9;

// DIR line columns, counted from 1.
constexpr std::size_t kSizeColumn = 14, kSizeWidth = 8;
constexpr std::size_t kDateColumn = 24;
constexpr std::size_t kMarkerColumn = 32;
constexpr std::size_t kPieceColumn = 34;
static_assert(kPieceColumn - 1 + kPieceWidth == kDirLineWidth);

using DirLine = std::array<char, kDirLineWidth>;

// The current listing source record and its length L.
struct SourceRecord {
  std::array<char, kSourceTextWidth> text;  // position k is text[k - 1]; 257 is always a space
  std::uint16_t length;                     // bytes the reader took for the line (a tab counts 1)
};

// ".ZIP" stands at one of the positions 2 to 9: the mark of an entry, and
// the end of a listing source's preamble.
bool holdsZipExtension(const SourceRecord& record);
bool classifyRecord(const SourceRecord& record);  // true for a file entry
// Columns 14-21 of an entry line from source positions 13-21.
void formatSize(const SourceRecord& record, char* sizeColumns);

struct LayoutCursor {
  const SourceRecord* record;
  std::size_t end;       // last position that holds text
  std::size_t position;  // next position to take
  bool entryLinePending;
};

void startLayout(LayoutCursor& cursor, const SourceRecord& record);
// Builds the next line into line; false when the record has no more lines.
bool nextLine(LayoutCursor& cursor, DirLine& line);

}  // namespace driver
