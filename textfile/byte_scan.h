// Byte scans for the hot loops: the reader's search for the bytes that end
// or shape a line and its quick copy of a line into a record, the entry layout's
// search for a segment separator, its copy of a piece up to one and its test that the rest of a
// record is blank, and the writer's trimming of trailing spaces.
//
// Each scan is written twice, to one contract: in byte_scan_portable, eight
// bytes a step in a 64-bit word, for any processor; and in byte_scan_sse2,
// sixteen bytes a step, compiled wherever the processor has SSE2. The names
// in textfile itself, the ones the service and the entry layout call, are
// the SSE2 scans where there are SSE2 scans and the portable ones elsewhere;
// the tests run both over the same tables. Everything here is inline, so a
// call costs what the scan's own body costs.
//
// Loads need no alignment and never reach past the bytes given, except in
// the functions whose names end in "InBlocks": those take whole 16-byte
// blocks, and their callers vouch that the bytes up to the next multiple of
// 16 may be read (they lie in the caller's own buffer); what lies there is
// looked at but never used. spacesOnlyFrom alone needs its area to begin on
// a 16-byte boundary.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "textfile/service_limits.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace textfile {

// What copyUpToStop found: the index of the first stop byte, or Width when
// there is none, and whether the copy holds a byte that is not a space.
struct StopCopy {
  std::size_t stopAt;
  bool holdsText;
};

// copyLineInBlocks' answer where it has made no line.
constexpr std::size_t kNotALine = ~std::size_t{0};

// Eight bytes as one number whose lowest byte is bytes[0], whatever the
// processor's byte order, and back.
inline std::uint64_t loadLittleEndian64(const char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

inline void storeLittleEndian64(char* bytes, std::uint64_t word) {
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  std::memcpy(bytes, &word, sizeof word);
}

namespace byte_scan_portable {

namespace detail {
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// The high bit set in each byte of word that is zero; the lowest one marked
// is always exact (a borrow can only mark bytes above a true zero byte).
inline std::uint64_t zeroBytes(std::uint64_t word) {
  return (word - kOnes) & ~word & kHighs;
}
}  // namespace detail

// Index of the first of the bytes a, b and c in bytes[from, count), or
// count: the word steps and the last bytes of findFirstOf3, which the SSE2
// scan takes on from where its blocks end.
inline std::size_t findFirstOf3From(const char* bytes, std::size_t from, std::size_t count, char a,
                                    char b, char c) {
  using namespace detail;
  const std::uint64_t wa = kOnes * static_cast<unsigned char>(a);
  const std::uint64_t wb = kOnes * static_cast<unsigned char>(b);
  const std::uint64_t wc = kOnes * static_cast<unsigned char>(c);
  std::size_t i = from;
  for (; i + 8 <= count; i += 8) {
    const std::uint64_t word = loadLittleEndian64(bytes + i);
    const std::uint64_t hits = zeroBytes(word ^ wa) | zeroBytes(word ^ wb) | zeroBytes(word ^ wc);
    if (hits != 0) return i + static_cast<std::size_t>(std::countr_zero(hits)) / 8;
  }
  for (; i < count; ++i) {
    if (bytes[i] == a || bytes[i] == b || bytes[i] == c) return i;
  }
  return count;
}

// Index of the first of the bytes a, b and c in bytes[0, count), or count.
inline std::size_t findFirstOf3(const char* bytes, std::size_t count, char a, char b, char c) {
  return findFirstOf3From(bytes, 0, count, a, b, c);
}

// Index of the first byte wanted in bytes[0, count), or count.
inline std::size_t findFirst(const char* bytes, std::size_t count, char wanted) {
  return findFirstOf3(bytes, count, wanted, wanted, wanted);
}

// The quick read's scan and copy of a line in one pass, into a record area
// of Width bytes (a multiple of 16) and the same bytes into copy. The line
// ends at the first of the bytes end, refusedA and refusedB (the caller
// vouches that one stands behind the bytes that are its own); it is made
// where that byte is end and its index at most Width. Answers that index,
// area and copy then holding the bytes in front of it and spaces behind
// them up to Width; else kNotALine, area and copy holding some of the
// bytes and whatever they held before, for the caller to make anew. In whole blocks:
// bytes[0, Width + 16) may be read (this version reads no further than
// bytes[Width + 8)).
template <std::size_t Width>
[[gnu::always_inline]] inline std::size_t copyLineInBlocks(const char* bytes, char end,
                                                           char refusedA, char refusedB, char* area,
                                                           char* copy) {
  using namespace detail;
  static_assert(Width % 16 == 0 && Width > 0 && Width <= kMaxRecordLength);
  const std::uint64_t wend = kOnes * static_cast<unsigned char>(end);
  const std::uint64_t wa = kOnes * static_cast<unsigned char>(refusedA);
  const std::uint64_t wb = kOnes * static_cast<unsigned char>(refusedB);
  std::memset(area, ' ', Width);
  std::memset(copy, ' ', Width);
  for (std::size_t i = 0; i <= Width; i += 8) {
    const std::uint64_t word = loadLittleEndian64(bytes + i);
    const std::uint64_t hits = zeroBytes(word ^ wend) | zeroBytes(word ^ wa) | zeroBytes(word ^ wb);
    if (hits != 0) {
      const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(hits)) / 8;
      if (at > Width || bytes[at] != end) return kNotALine;
      std::memcpy(area + i, bytes + i, at - i);
      std::memcpy(copy + i, bytes + i, at - i);
      return at;
    }
    if (i < Width) {
      std::memcpy(area + i, bytes + i, 8);
      std::memcpy(copy + i, bytes + i, 8);
    }
  }
  return kNotALine;
}

// copyLineInBlocks for a line where a record begins, which is not made
// either where its first byte is startA or startB (bytes that the full step
// passes over there): where the first byte is one of those two or of
// refusedA and refusedB, the answer is kNotALine with area and copy as they
// were.
template <std::size_t Width>
[[gnu::always_inline]] inline std::size_t copyLineAtStartInBlocks(const char* bytes, char end,
                                                                  char refusedA, char refusedB,
                                                                  char startA, char startB,
                                                                  char* area, char* copy) {
  const char first = bytes[0];
  if (first == startA || first == startB || first == refusedA || first == refusedB) {
    return kNotALine;
  }
  return copyLineInBlocks<Width>(bytes, end, refusedA, refusedB, area, copy);
}

// Bit i set where bytes[i] is wanted, for the 16 bytes from bytes.
inline unsigned matchMask16(const char* bytes, char wanted) {
  unsigned mask = 0;
  for (unsigned i = 0; i < 16; ++i) {
    if (bytes[i] == wanted) mask |= 1u << i;
  }
  return mask;
}

// Length of bytes[0, count) without its trailing spaces.
inline std::size_t trimmedLength(const char* bytes, std::size_t count) {
  using namespace detail;
  constexpr std::uint64_t kSpaces = kOnes * 0x20;
  while (count >= 8) {
    const std::uint64_t different = loadLittleEndian64(bytes + count - 8) ^ kSpaces;
    if (different != 0) {
      return count - 8 + static_cast<std::size_t>(63 - std::countl_zero(different)) / 8 + 1;
    }
    count -= 8;
  }
  while (count > 0 && bytes[count - 1] == ' ') --count;
  return count;
}

// Copies bytes[0, Width) into out and answers their length without their
// trailing spaces: the writer's step for a record of a fixed width.
template <std::size_t Width>
inline std::size_t copyAndTrim(const char* bytes, char* out) {
  static_assert(Width > 64 && Width <= 80);
  std::memcpy(out, bytes, Width);
  return trimmedLength(out, Width);
}

// Copies bytes[0, Width) into out, with the first stop byte and every byte
// behind it made a space. bytes[0, Width) may all be read; out takes Width
// bytes.
template <std::size_t Width>
inline StopCopy copyUpToStop(const char* bytes, char stop, char* out) {
  static_assert(Width > 32 && Width <= 48);
  const std::size_t stopAt = findFirst(bytes, Width, stop);
  std::memcpy(out, bytes, stopAt);
  std::memset(out + stopAt, ' ', Width - stopAt);
  return StopCopy{stopAt, trimmedLength(out, stopAt) != 0};
}

// copyUpToStop for a stop byte low in the code table (the segment separator
// 0x02), below which bytes are rare in text: the same answer and copy.
template <std::size_t Width>
inline StopCopy copyUpToLowStop(const char* bytes, char stop, char* out) {
  return copyUpToStop<Width>(bytes, stop, out);
}

// Whether area[from, kMaxRecordLength) are all spaces, for a record area of
// the service's longest record that begins on a 16-byte boundary; from is
// at most kMaxRecordLength.
inline bool spacesOnlyFrom(const char* area, std::size_t from) {
  for (std::size_t i = from; i < kMaxRecordLength; ++i) {
    if (area[i] != ' ') return false;
  }
  return true;
}

}  // namespace byte_scan_portable

#if defined(__SSE2__)
namespace byte_scan_sse2 {

// Index of the first of the bytes a, b and c in bytes[0, count), or count.
inline std::size_t findFirstOf3(const char* bytes, std::size_t count, char a, char b, char c) {
  const __m128i va = _mm_set1_epi8(a);
  const __m128i vb = _mm_set1_epi8(b);
  const __m128i vc = _mm_set1_epi8(c);
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    const __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, va), _mm_cmpeq_epi8(block, vb)),
                     _mm_cmpeq_epi8(block, vc));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    if (mask != 0) return i + static_cast<std::size_t>(std::countr_zero(mask));
  }
  // Fewer than 16 bytes are left.
  return byte_scan_portable::findFirstOf3From(bytes, i, count, a, b, c);
}

// Index of the first byte wanted in bytes[0, count), or count.
inline std::size_t findFirst(const char* bytes, std::size_t count, char wanted) {
  return findFirstOf3(bytes, count, wanted, wanted, wanted);
}

namespace detail {

// The one pass of copyLineInBlocks and copyLineAtStartInBlocks; AtStart: the
// latter, whose line is not made where its first byte is startA or startB
// (the former passes end for both).
//
// One comparison sifts a block for bytes no greater than the greatest of
// the bytes that end or refuse a line (they are low bytes in the reader's
// use, and text seldom holds one); where the first such byte is not the
// end, the block is looked at for the three. Each block in front of the
// end's is stored as it stands, the end's block cut by a mask to the
// line's bytes and spaces, and each block behind it as spaces, so that
// every byte of the areas is stored once, and nothing before the first
// block has been looked at.
struct LineBytes {
  __m128i top;  // the greatest of the bytes that end or refuse a line
  __m128i end;
  __m128i refusedA;
  __m128i refusedB;
};

// Spaces into both areas from block From on, in stores at fixed places.
template <std::size_t Width, std::size_t From>
[[gnu::always_inline]] inline void putSpacesFrom(char* area, char* copy, __m128i spaces) {
  if constexpr (From < Width) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(area + From), spaces);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(copy + From), spaces);
    putSpacesFrom<Width, From + 16>(area, copy, spaces);
  }
}

// The block at I and, where the line goes on, the ones behind it: one
// function per block, so that every place stored to is fixed.
template <std::size_t Width, bool AtStart, std::size_t I>
[[gnu::always_inline]] inline std::size_t copyLineFrom(const char* bytes, char end, char startA,
                                                       char startB, const LineBytes& wanted,
                                                       char* area, char* copy) {
  const __m128i spaces = _mm_set1_epi8(' ');
  const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + I));
  const unsigned low = static_cast<unsigned>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(block, wanted.top), block)));
  if (low != 0) {
    // The first low byte is most often the end itself; any other sends the
    // block to the look for the three.
    std::size_t lane = static_cast<unsigned>(std::countr_zero(low));
    bool ends = bytes[I + lane] == end;
    if (!ends) {
      if (AtStart && I == 0 && lane == 0 && (bytes[0] == startA || bytes[0] == startB)) {
        return kNotALine;
      }
      const unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
          _mm_or_si128(_mm_cmpeq_epi8(block, wanted.end), _mm_cmpeq_epi8(block, wanted.refusedA)),
          _mm_cmpeq_epi8(block, wanted.refusedB))));
      if (hits != 0) {
        lane = static_cast<unsigned>(std::countr_zero(hits));
        if (bytes[I + lane] != end) return kNotALine;
        ends = true;
      }
    }
    if (ends) {
      if constexpr (I == Width) {
        // A line as long as the area ends in the block just behind it,
        // which has no place in the area.
        return lane == 0 ? Width : kNotALine;
      } else {
        // Sixteen bytes of 0xFF, then sixteen of 0: from 16 - n, the mask
        // that keeps the first n lanes of a block. The end's block is made
        // whole in a register and stored once: a store of the spaces over
        // its tail would cost one instruction less, but a later load of
        // bytes from both stores waits for them (measured slower).
        alignas(16) static constexpr signed char kKeepFirst[32] = {-1, -1, -1, -1, -1, -1, -1, -1,
                                                                   -1, -1, -1, -1, -1, -1, -1, -1};
        const __m128i keep =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(kKeepFirst + 16 - lane));
        const __m128i cut =
            _mm_xor_si128(_mm_and_si128(_mm_xor_si128(block, spaces), keep), spaces);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(area + I), cut);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(copy + I), cut);
        putSpacesFrom<Width, I + 16>(area, copy, spaces);
      }
      return I + lane;
    }
  }
  if constexpr (I < Width) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(area + I), block);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(copy + I), block);
    return copyLineFrom<Width, AtStart, I + 16>(bytes, end, startA, startB, wanted, area, copy);
  } else {
    return kNotALine;
  }
}

// The one pass of copyLineInBlocks and copyLineAtStartInBlocks; AtStart: the
// latter, whose line is not made where its first byte is startA or startB
// (the former passes end for both).
//
// One comparison sifts a block for bytes no greater than the greatest of
// the bytes that end or refuse a line (they are low bytes in the reader's
// use, and text seldom holds one); where the first such byte is not the
// end, the block is looked at for the three. Each block in front of the
// end's is stored as it stands, the end's block cut by a mask to the
// line's bytes and spaces, and each block behind it as spaces, so that
// every byte of the areas is stored once, and nothing before the first
// block has been looked at.
template <std::size_t Width, bool AtStart>
[[gnu::always_inline]] inline std::size_t copyLine(const char* bytes, char end, char refusedA,
                                                   char refusedB, char startA, char startB,
                                                   char* area, char* copy) {
  static_assert(Width % 16 == 0 && Width > 0 && Width <= kMaxRecordLength);
  const char sifted[] = {end, refusedA, refusedB, startA, startB};
  unsigned char top = 0;
  for (const char byte : sifted) {
    if (static_cast<unsigned char>(byte) > top) top = static_cast<unsigned char>(byte);
  }
  const LineBytes wanted{_mm_set1_epi8(static_cast<char>(top)), _mm_set1_epi8(end),
                         _mm_set1_epi8(refusedA), _mm_set1_epi8(refusedB)};
  return copyLineFrom<Width, AtStart, 0>(bytes, end, startA, startB, wanted, area, copy);
}

}  // namespace detail

// The quick read's scan and copy of a line in one pass, into a record area
// of Width bytes (a multiple of 16) and the same bytes into copy. The line
// ends at the first of the bytes end, refusedA and refusedB (the caller
// vouches that one stands behind the bytes that are its own); it is made
// where that byte is end and its index at most Width. Answers that index,
// area and copy then holding the bytes in front of it and spaces behind
// them up to Width; else kNotALine, area and copy holding some of the
// bytes and whatever they held before, for the caller to make anew. In whole blocks:
// bytes[0, Width + 16) may be read.
template <std::size_t Width>
[[gnu::always_inline]] inline std::size_t copyLineInBlocks(const char* bytes, char end,
                                                           char refusedA, char refusedB, char* area,
                                                           char* copy) {
  return detail::copyLine<Width, false>(bytes, end, refusedA, refusedB, end, end, area, copy);
}

// copyLineInBlocks for a line where a record begins, which is not made
// either where its first byte is startA or startB (bytes that the full step
// passes over there): where the first byte is one of those two or of
// refusedA and refusedB, the answer is kNotALine with area and copy as they
// were. The look at the first byte is the block scan's own.
template <std::size_t Width>
[[gnu::always_inline]] inline std::size_t copyLineAtStartInBlocks(const char* bytes, char end,
                                                                  char refusedA, char refusedB,
                                                                  char startA, char startB,
                                                                  char* area, char* copy) {
  return detail::copyLine<Width, true>(bytes, end, refusedA, refusedB, startA, startB, area, copy);
}

// Bit i set where bytes[i] is wanted, for the 16 bytes from bytes.
inline unsigned matchMask16(const char* bytes, char wanted) {
  const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(wanted))));
}

// Length of bytes[0, count) without its trailing spaces.
inline std::size_t trimmedLength(const char* bytes, std::size_t count) {
  const __m128i spaces = _mm_set1_epi8(' ');
  while (count >= 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + count - 16));
    const unsigned other =
        ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, spaces))) & 0xFFFFu;
    if (other != 0) return count - 16 + static_cast<std::size_t>(31 - std::countl_zero(other)) + 1;
    count -= 16;
  }
  // Fewer than 16 bytes are left.
  return byte_scan_portable::trimmedLength(bytes, count);
}

// Copies bytes[0, Width) into out and answers their length without their
// trailing spaces: the writer's step for a record of a fixed width, made
// from five blocks (the last overlapping the fourth) held in registers.
template <std::size_t Width>
inline std::size_t copyAndTrim(const char* bytes, char* out) {
  static_assert(Width > 64 && Width <= 80);
  constexpr std::size_t kLast = Width - 16;
  const auto load = [&](std::size_t at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
  };
  const __m128i b0 = load(0);
  const __m128i b1 = load(16);
  const __m128i b2 = load(32);
  const __m128i b3 = load(48);
  const __m128i b4 = load(kLast);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), b0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), b1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), b2);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 48), b3);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + kLast), b4);
  const __m128i spaces = _mm_set1_epi8(' ');
  // The lanes of a block that hold no space; the end is behind the highest.
  const auto text = [&](__m128i block) {
    return ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, spaces))) & 0xFFFFu;
  };
  const auto endIn = [](std::size_t at, unsigned lanes) {
    return at + static_cast<std::size_t>(32 - std::countl_zero(lanes));
  };
  if (const unsigned lanes = text(b4)) return endIn(kLast, lanes);
  if (const unsigned lanes = text(b3)) return endIn(48, lanes);
  if (const unsigned lanes = text(b2)) return endIn(32, lanes);
  if (const unsigned lanes = text(b1)) return endIn(16, lanes);
  if (const unsigned lanes = text(b0)) return endIn(0, lanes);
  return 0;
}

// Copies bytes[0, Width) into out, with the first stop byte and every byte
// behind it made a space. bytes[0, Width) may all be read; out takes Width
// bytes. Three overlapping 16-byte blocks at 0, 16 and Width - 16 cover the
// bytes.
template <std::size_t Width>
inline StopCopy copyUpToStop(const char* bytes, char stop, char* out) {
  static_assert(Width > 32 && Width <= 48);
  constexpr int kThird = static_cast<int>(Width) - 16;
  __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16));
  __m128i third = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + kThird));
  const __m128i stops = _mm_set1_epi8(stop);
  const __m128i spaces = _mm_set1_epi8(' ');
  std::size_t stopAt = Width;
  const __m128i hits =
      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(first, stops), _mm_cmpeq_epi8(second, stops)),
                   _mm_cmpeq_epi8(third, stops));
  if (_mm_movemask_epi8(hits) != 0) {
    const auto maskOf = [&](__m128i block) {
      return static_cast<std::uint64_t>(
          static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, stops))));
    };
    stopAt = static_cast<std::size_t>(
        std::countr_zero(maskOf(first) | maskOf(second) << 16 | maskOf(third) << kThird));
    const __m128i limit = _mm_set1_epi8(static_cast<char>(stopAt));
    const __m128i lanes = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const auto cut = [&](__m128i block, int offset) {
      const __m128i kept =
          _mm_cmplt_epi8(_mm_add_epi8(lanes, _mm_set1_epi8(static_cast<char>(offset))), limit);
      return _mm_or_si128(_mm_and_si128(kept, block), _mm_andnot_si128(kept, spaces));
    };
    first = cut(first, 0);
    second = cut(second, 16);
    third = cut(third, kThird);
  }
  // The third block goes over the end of the second with the same bytes.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), first);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), second);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + kThird), third);
  const __m128i blank =
      _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(first, spaces), _mm_cmpeq_epi8(second, spaces)),
                    _mm_cmpeq_epi8(third, spaces));
  return StopCopy{stopAt, _mm_movemask_epi8(blank) != 0xFFFF};
}

// copyUpToStop for a stop byte low in the code table (the segment separator
// 0x02), below which bytes are rare in text: the same answer and copy. A
// stop can only stand in a lane where the least of the three blocks' bytes
// is no greater than it; only when there is such a lane are the blocks
// looked at for the stop byte itself.
template <std::size_t Width>
inline StopCopy copyUpToLowStop(const char* bytes, char stop, char* out) {
  static_assert(Width > 32 && Width <= 48);
  constexpr int kThird = static_cast<int>(Width) - 16;
  const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16));
  const __m128i third = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + kThird));
  // The third block goes over the end of the second with the same bytes;
  // where a stop stands, copyUpToStop makes all of out anew.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), first);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), second);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + kThird), third);
  const __m128i least = _mm_min_epu8(_mm_min_epu8(first, second), third);
  const __m128i stops = _mm_set1_epi8(stop);
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(least, stops), stops)) != 0) {
    return copyUpToStop<Width>(bytes, stop, out);
  }
  // Mostly the first block holds text already.
  const __m128i spaces = _mm_set1_epi8(' ');
  const bool holdsText = _mm_movemask_epi8(_mm_cmpeq_epi8(first, spaces)) != 0xFFFF ||
                         _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(second, spaces),
                                                         _mm_cmpeq_epi8(third, spaces))) != 0xFFFF;
  return StopCopy{Width, holdsText};
}

// Whether area[from, kMaxRecordLength) are all spaces, for a record area of
// the service's longest record that begins on a 16-byte boundary; from is
// at most kMaxRecordLength. A first block is read at from, and the aligned
// blocks behind it in one run of fixed loads, entered by one jump at the
// first of them, so that each block costs its two comparisons and nothing
// more.
inline bool spacesOnlyFrom(const char* area, std::size_t from) {
  constexpr std::size_t kArea = kMaxRecordLength;
  static_assert(kArea == std::size_t{16} * 16,
                "the run below holds the 15 aligned blocks behind the first");
  if (from + 16 > kArea) return byte_scan_portable::spacesOnlyFrom(area, from);
  const char* blocks = static_cast<const char*>(__builtin_assume_aligned(area, 16));
  // Every byte is a space when the least and the greatest byte in each
  // lane are.
  __m128i least = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + from));
  __m128i greatest = least;
  const auto take = [&](std::size_t blocksFromEnd) __attribute__((always_inline)) {
    const __m128i block =
        _mm_load_si128(reinterpret_cast<const __m128i*>(blocks + kArea - 16 * blocksFromEnd));
    least = _mm_min_epu8(least, block);
    greatest = _mm_max_epu8(greatest, block);
  };
  // The aligned blocks behind the one that holds from, the last block of
  // the area the last one taken.
  // clang-format off
  switch (kArea / 16 - 1 - from / 16) {
    case 15: take(15); [[fallthrough]];
    case 14: take(14); [[fallthrough]];
    case 13: take(13); [[fallthrough]];
    case 12: take(12); [[fallthrough]];
    case 11: take(11); [[fallthrough]];
    case 10: take(10); [[fallthrough]];
    case 9: take(9); [[fallthrough]];
    case 8: take(8); [[fallthrough]];
    case 7: take(7); [[fallthrough]];
    case 6: take(6); [[fallthrough]];
    case 5: take(5); [[fallthrough]];
    case 4: take(4); [[fallthrough]];
    case 3: take(3); [[fallthrough]];
    case 2: take(2); [[fallthrough]];
    case 1: take(1); [[fallthrough]];
    default: break;
  }
  // clang-format on
  const __m128i spaces = _mm_set1_epi8(' ');
  return _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(least, spaces),
                                         _mm_cmpeq_epi8(greatest, spaces))) == 0xFFFF;
}

}  // namespace byte_scan_sse2
#endif

// The scans this processor runs: the names the service and the entry layout
// call.
#if defined(__SSE2__)
namespace byte_scan_chosen = byte_scan_sse2;
#else
namespace byte_scan_chosen = byte_scan_portable;
#endif
using byte_scan_chosen::copyAndTrim;
using byte_scan_chosen::copyLineAtStartInBlocks;
using byte_scan_chosen::copyLineInBlocks;
using byte_scan_chosen::copyUpToLowStop;
using byte_scan_chosen::copyUpToStop;
using byte_scan_chosen::findFirst;
using byte_scan_chosen::findFirstOf3;
using byte_scan_chosen::matchMask16;
using byte_scan_chosen::spacesOnlyFrom;
using byte_scan_chosen::trimmedLength;

}  // namespace textfile
