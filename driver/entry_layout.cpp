// Entry layout: the rules that cut a listing source record into the entry
// line and the continuation lines of a DIR listing file.
#include "driver/entry_layout.h"

#include <bit>
#include <cstring>

#include "driver/driver_fields.h"
#include "textfile/byte_scan.h"

namespace driver {
namespace {

char at(const SourceRecord& record, std::size_t position) {
  return record.text[position - 1];
}

// The last position that holds text: L, or further where tabs moved the text
// on past the bytes that L counts.
std::size_t textEnd(const SourceRecord& record) {
  const std::size_t length =
      record.length < kSourceRecordWidth ? record.length : kSourceRecordWidth;
  return textfile::trimmedEnd(record.text.data(), length, kSourceRecordWidth);
}

// takePiece near the end of the record, where fewer than 45 characters
// are left to look at; out of line, as it is rarely taken.
[[gnu::noinline]] bool takePieceNearEnd(LayoutCursor& cursor, char* piece) {
  std::size_t count = 0;
  if (cursor.position <= cursor.end) {
    const char* from = cursor.record->text.data() + cursor.position - 1;
    const std::size_t left = cursor.end - cursor.position + 1;
    count = textfile::findFirst(from, left < kPieceWidth ? left : kPieceWidth, kSegmentSeparator);
    std::memcpy(piece, from, count);
    cursor.position += count;
  }
  std::memset(piece + count, ' ', kPieceWidth - count);
  return textfile::trimmedLength(piece, count) != 0;
}

// Takes at most 45 characters from the cursor's position into piece,
// stopping at a separator or the end of the text; fills the rest with
// spaces. Answers whether the piece holds anything but spaces.
inline bool takePiece(LayoutCursor& cursor, char* piece) {
  if (cursor.position > cursor.end || cursor.position + kPieceWidth - 1 > kSourceTextWidth) {
    return takePieceNearEnd(cursor, piece);
  }
  // All 45 characters lie in the record, and past the end of the text every
  // one is a space: the piece is them as they stand, up to a separator,
  // which can only stand within the text.
  const char* from = cursor.record->text.data() + cursor.position - 1;
  const std::size_t left = cursor.end - cursor.position + 1;
  const textfile::StopCopy copy =
      textfile::copyUpToStop<kPieceWidth>(from, kSegmentSeparator, piece);
  cursor.position += copy.stopAt < left ? copy.stopAt : left;
  return copy.holdsText;
}

// One separator at most: two in a row leave an empty piece between them.
void skipSeparator(LayoutCursor& cursor) {
  if (cursor.position <= kSourceTextWidth &&
      at(*cursor.record, cursor.position) == kSegmentSeparator) {
    ++cursor.position;
  }
}

// Builds the entry line in line (the caller writes it): name, size, date and
// the first piece.
void writeEntryLine(LayoutCursor& cursor, DirLine& line) {
  const SourceRecord& record = *cursor.record;
  std::memset(line.data(), ' ', kPieceColumn - 1);
  std::memcpy(line.data(), record.text.data() + kNameStart - 1, kNameWidth);
  formatSize(record, line.data() + kSizeColumn - 1);
  std::memcpy(line.data() + kDateColumn - 1, record.text.data() + kDateStart - 1, kDateWidth);
  // The entry line is written even when its piece is blank, so that no
  // file's name, size and date is lost.
  takePiece(cursor, line.data() + kPieceColumn - 1);
}

// Builds the front of a continuation line in line, up to the "| " marker;
// the piece behind it is already in place. Writes nothing.
void writeContinuationLine(DirLine& line) {
  std::memset(line.data(), ' ', kMarkerColumn - 1);
  line[kMarkerColumn - 1] = '|';
  line[kMarkerColumn] = ' ';
}

}  // namespace

bool holdsZipExtension(const SourceRecord& record) {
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
bool classifyRecord(const SourceRecord& record) {
  return holdsZipExtension(record) && at(record, kDateDash1) == '-' &&
         at(record, kDateDash2) == '-' && at(record, kGapFirst) == ' ' &&
         at(record, kGapLast) == ' ';
}

void formatSize(const SourceRecord& record, char* sizeColumns) {
  // Most sizes stand right-aligned without commas: spaces from position 13,
  // then the digits up to 21. Positions 14-21 are then the columns as they
  // stand.
  constexpr unsigned kField = (1u << (kSizeLast - kSizeFirst + 1)) - 1;
  const char* field = record.text.data() + kSizeFirst - 1;
  const unsigned spaces = textfile::matchMask16(field, ' ') & kField;
  const unsigned commas = textfile::matchMask16(field, ',') & kField;
  if (commas == 0 && (spaces & 1) != 0 && (spaces & (spaces + 1)) == 0) {
    std::memcpy(sizeColumns, field + 1, kSizeWidth);
    return;
  }
  std::memset(sizeColumns, ' ', kSizeWidth);
  std::size_t filled = 0;
  for (std::size_t position = kSizeLast; position >= kSizeFirst; --position) {
    char c = at(record, position);
    if (c == ',' || c == ' ') continue;
    if (filled == kSizeWidth) {
      // Nine characters leave no room: the size is shown as not fitting.
      std::memset(sizeColumns, '*', kSizeWidth);
      return;
    }
    sizeColumns[kSizeWidth - 1 - filled] = c;
    ++filled;
  }
}

void startLayout(LayoutCursor& cursor, const SourceRecord& record) {
  cursor.record = &record;
  cursor.end = textEnd(record);
  cursor.entryLinePending = classifyRecord(record);
  if (cursor.entryLinePending) {
    cursor.position = kDescriptionStart;
  } else {
    cursor.position = at(record, 1) == kSegmentSeparator ? 2 : 1;
  }
}

bool nextLine(LayoutCursor& cursor, DirLine& line) {
  if (cursor.entryLinePending) {
    cursor.entryLinePending = false;
    writeEntryLine(cursor, line);
    skipSeparator(cursor);
    return true;
  }
  while (cursor.position <= cursor.end) {
    bool holdsText = takePiece(cursor, line.data() + kPieceColumn - 1);
    skipSeparator(cursor);
    if (holdsText) {
      writeContinuationLine(line);
      return true;
    }
  }
  return false;
}

// Every line of the current record goes out through IODIR, built in place in
// its block's record field. Beside the cursor, so that the cursor's steps
// are made in line.
void layoutRecord() {
  RunFields& f = runFields;
  LayoutCursor cursor;
  startLayout(cursor, f.sourceRecord);
  while (nextLine(cursor, f.directoryFileBlock.data)) {
    callModule<fileio::IODIR>(fileio::kWrite, f.directoryFileBlock);
  }
}

}  // namespace driver
