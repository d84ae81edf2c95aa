// Entry layout: the rules that cut a listing source record into the entry
// line and the continuation lines of a DIR listing file.
#include "driver/entry_layout.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
// takePiece for a piece that starts at least 45 characters before the end of
// the record's text field, so that all 45 can be looked at at once: three
// overlapping 16-byte blocks (offsets 0, 16 and 29) cover the piece. Past
// the end of the text every character is a space, so a piece that no
// separator ends is the 45 characters as they stand.
inline bool takeWidePiece(LayoutCursor& cursor, char* piece) {
  const char* from = cursor.record->text.data() + cursor.position - 1;
  const std::size_t left = cursor.end - cursor.position + 1;
  std::size_t count = left < kPieceWidth ? left : kPieceWidth;
  constexpr int kThirdBlock = static_cast<int>(kPieceWidth) - 16;
  __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
  __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16));
  __m128i third = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + kThirdBlock));
  const __m128i separator = _mm_set1_epi8(kSegmentSeparator);
  const __m128i spaces = _mm_set1_epi8(' ');
  const __m128i separators = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(first, separator), _mm_cmpeq_epi8(second, separator)),
      _mm_cmpeq_epi8(third, separator));
  if (_mm_movemask_epi8(separators) != 0) {
    // A separator stands within the text, so before count: the piece ends
    // there and the characters from it on become spaces.
    const auto maskOf = [&](__m128i block) {
      return static_cast<std::uint64_t>(
          static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, separator))));
    };
    count = static_cast<std::size_t>(
        std::countr_zero(maskOf(first) | maskOf(second) << 16 | maskOf(third) << kThirdBlock));
    const __m128i limit = _mm_set1_epi8(static_cast<char>(count));
    const __m128i lanes = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const auto cut = [&](__m128i block, int offset) {
      const __m128i keep =
          _mm_cmplt_epi8(_mm_add_epi8(lanes, _mm_set1_epi8(static_cast<char>(offset))), limit);
      return _mm_or_si128(_mm_and_si128(keep, block), _mm_andnot_si128(keep, spaces));
    };
    first = cut(first, 0);
    second = cut(second, 16);
    third = cut(third, kThirdBlock);
  }
  // The third block goes over the end of the second with the same bytes.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(piece), first);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(piece + 16), second);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(piece + kThirdBlock), third);
  cursor.position += count;
  const __m128i blank =
      _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(first, spaces), _mm_cmpeq_epi8(second, spaces)),
                    _mm_cmpeq_epi8(third, spaces));
  return _mm_movemask_epi8(blank) != 0xFFFF;
}
#endif

// takePiece a character at a time: near the end of the record's text field,
// or past the end of the text.
[[gnu::noinline]] bool takeNarrowPiece(LayoutCursor& cursor, char* piece) {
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

// Takes at most 45 characters from the cursor's position into piece,
// stopping at a separator or the end of the text; fills the rest with
// spaces. Answers whether the piece holds anything but spaces.
inline bool takePiece(LayoutCursor& cursor, char* piece) {
#if defined(__SSE2__)
  if (cursor.position <= cursor.end && cursor.position + kPieceWidth - 1 <= kSourceTextWidth) {
    return takeWidePiece(cursor, piece);
  }
#endif
  return takeNarrowPiece(cursor, piece);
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
