#include "driver/entry_layout.h"

#include <cstring>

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
  const std::size_t beyond =
      textfile::trimmedLength(record.text.data() + length, kSourceRecordWidth - length);
  return length + beyond;
}

// Takes at most 45 characters from the cursor's position into piece,
// stopping at a separator or the end of the text; fills the rest with
// spaces. Answers whether the piece holds anything but spaces.
bool takePiece(LayoutCursor& cursor, char* piece) {
  std::size_t count = 0;
  if (cursor.position <= cursor.end) {
    const char* from = cursor.record->text.data() + cursor.position - 1;
    const std::size_t left = cursor.end - cursor.position + 1;
    const std::size_t most = left < kPieceWidth ? left : kPieceWidth;
    count = textfile::findFirst(from, most, kSegmentSeparator);
    std::memcpy(piece, from, count);
    cursor.position += count;
  }
  std::memset(piece + count, ' ', kPieceWidth - count);
  for (std::size_t i = 0; i < count; ++i) {
    if (piece[i] != ' ') return true;
  }
  return false;
}

// One separator at most: two in a row leave an empty piece between them.
void skipSeparator(LayoutCursor& cursor) {
  if (cursor.position <= kSourceTextWidth &&
      at(*cursor.record, cursor.position) == kSegmentSeparator) {
    ++cursor.position;
  }
}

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

void writeContinuationLine(DirLine& line) {
  std::memset(line.data(), ' ', kMarkerColumn - 1);
  line[kMarkerColumn - 1] = '|';
  line[kMarkerColumn] = ' ';
}

}  // namespace

bool holdsZipExtension(const SourceRecord& record) {
  for (std::size_t k = kExtensionFirstStart; k <= kExtensionLastStart; ++k) {
    if (std::memcmp(record.text.data() + k - 1, ".ZIP", 4) == 0) return true;
  }
  return false;
}

bool classifyRecord(const SourceRecord& record) {
  return holdsZipExtension(record) && at(record, kDateDash1) == '-' &&
         at(record, kDateDash2) == '-' && at(record, kGapFirst) == ' ' &&
         at(record, kGapLast) == ' ';
}

void formatSize(const SourceRecord& record, char* sizeColumns) {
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

}  // namespace driver
