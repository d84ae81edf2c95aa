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

#include "driver/source_record.h"
#include "fileio/record_format.h"

namespace driver {

// The source record's positions and the DIR line's columns, as
// fileio/record_format.h gives them.
constexpr std::size_t kDirLineWidth = fileio::kDirLineLength;
using fileio::kDateColumn;
using fileio::kDateDash1;
using fileio::kDateDash2;
using fileio::kDateStart;
using fileio::kDateWidth;
using fileio::kDescriptionStart;
using fileio::kEntryNameStart;
using fileio::kExtensionFirstStart;
using fileio::kExtensionLastStart;
using fileio::kGapFirst;
using fileio::kGapLast;
using fileio::kMarkerColumn;
using fileio::kPieceColumn;
using fileio::kPieceWidth;
using fileio::kSegmentSeparator;
using fileio::kSizeColumn;
using fileio::kSizeFirst;
using fileio::kSizeLast;
using fileio::kSizeWidth;

using DirLine = std::array<char, kDirLineWidth>;

// ".ZIP" stands at one of the positions 2 to 9: the mark of an entry, and
// the end of a listing source's preamble.
bool holdsZipExtension(const SourceRecord& record);
bool classifyRecord(const SourceRecord& record);  // true for a file entry
// For the check's notes. A record shaped like a file entry: a name begun
// in position 1 (no space there), '-' in positions 26 and 29 and spaces in
// 32 and 33, as an entry has them, but no ".ZIP" in positions 2 to 9, so
// the layout takes it as text. The date and the gap in front of the
// description are what a listing's other lines rarely hold in just those
// places; the size, the date's digits and the rest of the name are left
// unread, as classifyRecord leaves them.
bool shapedLikeEntry(const SourceRecord& record);
// A file entry whose first piece of description is blank: its entry line
// shows no description.
bool lacksDescription(const SourceRecord& record);
// Columns 14-21 of an entry line from source positions 13-21.
void formatSize(const SourceRecord& record, char* sizeColumns);

struct LayoutCursor {
  const SourceRecord* record;
  std::size_t length;    // L, at most 256: the text reaches at least this far
  std::size_t position;  // next position to take
  bool entryLinePending;
};

void startLayout(LayoutCursor& cursor, const SourceRecord& record);
// Builds the next line into line; false when the record has no more lines.
bool nextLine(LayoutCursor& cursor, DirLine& line);

}  // namespace driver
