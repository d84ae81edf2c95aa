// The entry layout as it stood before its per-line work was cut, kept only
// for the layout fuzz target: the new layout must give the same lines, byte
// for byte, as this one for every record. It is the product's layout of
// that time, word for word, with its own cursor type and every function
// inline.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "driver/entry_layout.h"
#include "textfile/byte_scan.h"

namespace layout_reference {

using driver::DirLine;
using driver::kSourceRecordWidth;
using driver::kSourceTextWidth;
using driver::SourceRecord;
using namespace fileio;  // the record's positions and the line's columns

struct LayoutCursor {
  const SourceRecord* record;
  std::size_t length;    // L, at most 256: the text reaches at least this far
  std::size_t position;  // next position to take
  bool entryLinePending;
};

inline bool holdsZipExtension(const SourceRecord& record);
inline bool classifyRecord(const SourceRecord& record);
inline void formatSize(const SourceRecord& record, char* sizeColumns);

// The front of a continuation line, columns 1-33.
constexpr std::string_view kContinuationFront = "                               | ";
static_assert(kContinuationFront.size() == kPieceColumn - 1 &&
              kContinuationFront[kMarkerColumn - 1] == '|');

// An entry line's columns 1-12 and 24-33 hold what the record holds in the
// same positions: the name, the date and the two spaces of every entry.
static_assert(kEntryNameStart == 1 && kDateColumn == kDateStart &&
              kGapFirst == kDateStart + kDateWidth && kGapLast + 1 == kPieceColumn &&
              kDescriptionStart == kPieceColumn);

// For i from 0 to 8, the size columns 14 up to 13 + i: the lowest i bytes
// of the eight, column 14 the lowest.
constexpr std::array<std::uint64_t, kSizeWidth + 1> kColumnsUpTo = [] {
  std::array<std::uint64_t, kSizeWidth + 1> masks{};
  for (std::size_t i = 1; i < masks.size(); ++i) masks[i] = masks[i - 1] << 8 | 0xFF;
  return masks;
}();

inline char at(const SourceRecord& record, std::size_t position) {
  return record.text[position - 1];
}

// Whether the record holds only spaces from position on. Past L the reader
// left spaces, unless tabs moved the line's text on past the bytes that L
// counts; so this is asked only once the cursor has passed L.
inline bool blankFrom(const SourceRecord& record, std::size_t position) {
  // The scan looks at the whole area of the service's longest record.
  static_assert(kSourceRecordWidth == textfile::kMaxRecordLength);
  return position > kSourceRecordWidth ||
         textfile::spacesOnlyFrom(record.text.data(), position - 1);
}

// The piece from position when fewer than 45 characters are left in the
// record: as if spaces stood on past position 257. The window holds the
// record's last 48 positions and 45 spaces behind them, in copies of fixed
// length, and the piece is cut from it where position stands. Out of line,
// as it is rarely taken.
inline textfile::StopCopy takePieceNearEnd(const SourceRecord& record, std::size_t position,
                                           char* piece) {
  constexpr std::size_t kTail = 48;
  constexpr std::size_t kTailStart = kSourceTextWidth - kTail + 1;  // position 210
  static_assert(kSourceTextWidth + 1 - kPieceWidth >= kTailStart,
                "every piece near the end starts in the window");
  char window[kTail + kPieceWidth];
  std::memcpy(window, record.text.data() + kTailStart - 1, kTail);
  std::memset(window + kTail, ' ', kPieceWidth);
  return textfile::copyUpToStop<kPieceWidth>(window + (position - kTailStart), kSegmentSeparator,
                                             piece);
}

// Takes at most 45 characters from the cursor's position into piece,
// stopping at a separator, and fills the rest with spaces; the cursor moves
// past them and past the separator. Answers whether the piece holds anything
// but spaces. The piece need not stop at the end of the text: every byte
// behind it is a space, and no separator stands there. A separator right
// behind a full piece is left to the next piece, which it ends at once,
// empty and blank: the same lines as when it is skipped here.
inline bool takePiece(LayoutCursor& cursor, char* piece) {
  const textfile::StopCopy copy =
      cursor.position + kPieceWidth - 1 <= kSourceTextWidth
          ? textfile::copyUpToLowStop<kPieceWidth>(cursor.record->text.data() + cursor.position - 1,
                                                   kSegmentSeparator, piece)
          : takePieceNearEnd(*cursor.record, cursor.position, piece);
  cursor.position += copy.stopAt < kPieceWidth ? copy.stopAt + 1 : kPieceWidth;
  return copy.holdsText;
}

// Builds the entry line in line and writes nothing (layoutRecord's "wrt"
// does): name, size, date and the first piece.
inline void writeEntryLine(LayoutCursor& cursor, DirLine& line) {
  const SourceRecord& record = *cursor.record;
  // Columns 1-33 as the record holds them, then 13-23 made anew: a space,
  // the size and two spaces.
  std::memcpy(line.data(), record.text.data(), kPieceColumn - 1);
  line[kSizeColumn - 2] = ' ';
  layout_reference::formatSize(record, line.data() + kSizeColumn - 1);
  line[kSizeColumn + kSizeWidth - 1] = ' ';
  line[kSizeColumn + kSizeWidth] = ' ';
  // The entry line is written even when its piece is blank, so that no
  // file's name, size and date is lost.
  takePiece(cursor, line.data() + kPieceColumn - 1);
}

// Builds the front of a continuation line in line, up to the "| " marker,
// and writes nothing (layoutRecord's "wrt" does); the piece behind it is
// already in place.
inline void writeContinuationLine(DirLine& line) {
  std::memcpy(line.data(), kContinuationFront.data(), kContinuationFront.size());
}

inline bool holdsZipExtension(const SourceRecord& record) {
  // Only where a '.' stands at one of the positions 2 to 9 can ".ZIP" begin.
  unsigned dots = textfile::matchMask16(record.text.data() + kExtensionFirstStart - 1, '.') &
                  ((1u << (kExtensionLastStart - kExtensionFirstStart + 1)) - 1);
  while (dots != 0) {
    const auto k = kExtensionFirstStart + static_cast<std::size_t>(std::countr_zero(dots));
    if (std::memcmp(record.text.data() + k - 1, ".ZIP", 4) == 0) return true;
    dots &= dots - 1;
  }
  return false;
}

// Answers whether the record is a file entry.
inline bool classifyRecord(const SourceRecord& record) {
  return layout_reference::holdsZipExtension(record) && at(record, kDateDash1) == '-' &&
         at(record, kDateDash2) == '-' && at(record, kGapFirst) == ' ' &&
         at(record, kGapLast) == ' ';
}

inline void formatSize(const SourceRecord& record, char* sizeColumns) {
  // Positions 13-21; bit i of a mask stands for position 13 + i.
  constexpr unsigned kField = (1u << (kSizeLast - kSizeFirst + 1)) - 1;
  const char* field = record.text.data() + kSizeFirst - 1;
  const unsigned commas = textfile::matchMask16(field, ',') & kField;
  const unsigned gaps = (textfile::matchMask16(field, ' ') & kField) | commas;
  // Most sizes stand right-aligned without commas: spaces from position 13,
  // then the characters up to 21. Positions 14-21 are then the columns as
  // they stand.
  if (commas == 0 && (gaps & 1) != 0 && (gaps & (gaps + 1)) == 0) {
    std::memcpy(sizeColumns, field + 1, kSizeWidth);
    return;
  }
  if (gaps == 0) {
    // Nine characters leave no room: the size is shown as not fitting.
    std::memset(sizeColumns, '*', kSizeWidth);
    return;
  }
  // The columns start as positions 14-21, column 14 in the lowest byte, with
  // position 13 in front of them. Each gap behind the first character kept
  // is closed in turn, from the left: what stands in front of it moves one
  // column to the right, and a space comes in at the left. The gaps in front
  // of the first character kept are the filling already.
  std::uint64_t columns = textfile::loadLittleEndian64(field + 1);
  std::uint64_t front = static_cast<unsigned char>(field[0]);
  const unsigned firstKept = ~gaps & (gaps + 1);  // 1 << 9 when there is none
  const unsigned inner = gaps & ~(firstKept - 1);
  for (unsigned toClose = inner; toClose != 0; toClose &= toClose - 1) {
    const std::uint64_t moving = kColumnsUpTo[static_cast<std::size_t>(std::countr_zero(toClose))];
    columns ^= (columns ^ ((columns << 8) | front)) & moving;
    front = ' ';
  }
  if ((commas & (firstKept - 1)) != 0) {
    // Commas in front of the size are filling too: every column in front
    // of the first character kept becomes a space. They are as many as the
    // gaps in front of it and the gaps closed, less position 13, which is no
    // column.
    const auto filling =
        static_cast<std::size_t>(std::countr_zero(firstKept) + std::popcount(inner) - 1);
    const std::uint64_t fill = kColumnsUpTo[filling];
    constexpr std::uint64_t kSpaces = 0x0101010101010101u * ' ';
    columns = (columns & ~fill) | (kSpaces & fill);
  }
  textfile::storeLittleEndian64(sizeColumns, columns);
}

inline void startLayout(LayoutCursor& cursor, const SourceRecord& record) {
  cursor.record = &record;
  cursor.length = record.length < kSourceRecordWidth ? record.length : kSourceRecordWidth;
  cursor.entryLinePending = layout_reference::classifyRecord(record);
  if (cursor.entryLinePending) {
    cursor.position = kDescriptionStart;
  } else {
    cursor.position = at(record, 1) == kSegmentSeparator ? 2 : 1;
  }
}

inline bool nextLine(LayoutCursor& cursor, DirLine& line) {
  if (cursor.entryLinePending) {
    cursor.entryLinePending = false;
    writeEntryLine(cursor, line);
    return true;
  }
  // The text runs to L, or further where tabs moved it on past the bytes
  // that L counts.
  while (cursor.position <= cursor.length || !blankFrom(*cursor.record, cursor.position)) {
    if (takePiece(cursor, line.data() + kPieceColumn - 1)) {
      writeContinuationLine(line);
      return true;
    }
  }
  return false;
}

}  // namespace layout_reference
