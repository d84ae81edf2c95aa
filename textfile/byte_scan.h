// Byte scans for the hot loops: the reader's search for the bytes that end
// or shape a line, the entry layout's search for a segment separator, and
// the trimming of trailing spaces by the writer and the layout. Sixteen bytes
// are looked at per step where the processor has SSE2, eight elsewhere;
// loads never reach past the bytes given and need no alignment.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace textfile {

namespace byte_scan_detail {
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

inline std::uint64_t load(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

// The high bit set in each byte of word that is zero; the lowest one marked
// is always exact (a borrow can only mark bytes above a true zero byte).
inline std::uint64_t zeroBytes(std::uint64_t word) {
  return (word - kOnes) & ~word & kHighs;
}
}  // namespace byte_scan_detail

// Index of the first of the bytes a, b and c in bytes[0, count), or count.
inline std::size_t findFirstOf3(const char* bytes, std::size_t count, char a, char b, char c) {
  using namespace byte_scan_detail;
  const std::uint64_t wa = kOnes * static_cast<unsigned char>(a);
  const std::uint64_t wb = kOnes * static_cast<unsigned char>(b);
  const std::uint64_t wc = kOnes * static_cast<unsigned char>(c);
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(a);
  const __m128i vb = _mm_set1_epi8(b);
  const __m128i vc = _mm_set1_epi8(c);
  for (; i + 16 <= count; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    const __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, va), _mm_cmpeq_epi8(block, vb)),
                     _mm_cmpeq_epi8(block, vc));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    if (mask != 0) return i + static_cast<std::size_t>(std::countr_zero(mask));
  }
#endif
  for (; i + 8 <= count; i += 8) {
    const std::uint64_t word = load(bytes + i);
    const std::uint64_t hits = zeroBytes(word ^ wa) | zeroBytes(word ^ wb) | zeroBytes(word ^ wc);
    if (hits != 0) return i + static_cast<std::size_t>(std::countr_zero(hits)) / 8;
  }
  for (; i < count; ++i) {
    if (bytes[i] == a || bytes[i] == b || bytes[i] == c) return i;
  }
  return count;
}

inline std::size_t findFirst(const char* bytes, std::size_t count, char wanted) {
  return findFirstOf3(bytes, count, wanted, wanted, wanted);
}

// Length of bytes[0, count) without its trailing spaces.
inline std::size_t trimmedLength(const char* bytes, std::size_t count) {
  using namespace byte_scan_detail;
  constexpr std::uint64_t kSpaces = kOnes * 0x20;
#if defined(__SSE2__)
  const __m128i spaces = _mm_set1_epi8(' ');
  while (count >= 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + count - 16));
    const unsigned other =
        ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, spaces))) & 0xFFFFu;
    if (other != 0) return count - 16 + static_cast<std::size_t>(31 - std::countl_zero(other)) + 1;
    count -= 16;
  }
#endif
  while (count >= 8) {
    const std::uint64_t different = load(bytes + count - 8) ^ kSpaces;
    if (different != 0) {
      return count - 8 + static_cast<std::size_t>(63 - std::countl_zero(different)) / 8 + 1;
    }
    count -= 8;
  }
  while (count > 0 && bytes[count - 1] == ' ') --count;
  return count;
}

}  // namespace textfile
