#include "driver/entry_layout.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
// takePiece for a piece that starts at least 45 characters before the end of
// the record's text field, so that all 45 can be looked at at once: three
// overlapping 16-byte blocks (offsets 0, 16 and 29) cover the piece.
bool takeWidePiece(LayoutCursor& cursor, char* piece) {
  const char* from = cursor.record->text.data() + cursor.position - 1;
  const std::size_t left = cursor.end - cursor.position + 1;
  const std::size_t most = left < kPieceWidth ? left : kPieceWidth;
  constexpr int kThirdBlock = static_cast<int>(kPieceWidth) - 16;
  const __m128i blocks[3] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16)),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + kThirdBlock))};
  const int offsets[3] = {0, 16, kThirdBlock};
  const __m128i separator = _mm_set1_epi8(kSegmentSeparator);
  const __m128i spaces = _mm_set1_epi8(' ');
  // Bit i of a mask speaks of the piece's character i.
  auto maskOf = [&](auto&& test) {
    std::uint64_t bits = 0;
    for (int b = 0; b < 3; ++b) {
      bits |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(test(blocks[b]))))
              << offsets[b];
    }
    return bits;
  };
  const std::uint64_t within = (std::uint64_t{1} << most) - 1;
  const std::uint64_t separators =
      maskOf([&](__m128i block) { return _mm_cmpeq_epi8(block, separator); }) & within;
  const std::size_t count =
      separators != 0 ? static_cast<std::size_t>(std::countr_zero(separators)) : most;
  const std::uint64_t taken = (std::uint64_t{1} << count) - 1;
  const std::uint64_t text =
      ~maskOf([&](__m128i block) { return _mm_cmpeq_epi8(block, spaces); }) & taken;

  // Characters from count on become spaces; the blocks are stored in order,
  // the third over the end of the second with the same bytes.
  const __m128i limit = _mm_set1_epi8(static_cast<char>(count));
  for (int b = 0; b < 3; ++b) {
    const __m128i index =
        _mm_add_epi8(_mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                     _mm_set1_epi8(static_cast<char>(offsets[b])));
    const __m128i keep = _mm_cmplt_epi8(index, limit);
    const __m128i out =
        _mm_or_si128(_mm_and_si128(keep, blocks[b]), _mm_andnot_si128(keep, spaces));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(piece + offsets[b]), out);
  }
  cursor.position += count;
  return text != 0;
}
#endif

// Takes at most 45 characters from the cursor's position into piece,
// stopping at a separator or the end of the text; fills the rest with
// spaces. Answers whether the piece holds anything but spaces.
bool takePiece(LayoutCursor& cursor, char* piece) {
#if defined(__SSE2__)
  if (cursor.position <= cursor.end && cursor.position + kPieceWidth - 1 <= kSourceTextWidth) {
    return takeWidePiece(cursor, piece);
  }
#endif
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
