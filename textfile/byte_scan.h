// Word-at-a-time byte scans for the hot loops: the reader's search for the
// bytes that end or shape a line, and the trimming of trailing spaces by the
// writer and the entry layout. Eight bytes are looked at per step; loads go
// through memcpy, so any alignment is fine.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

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
inline std::uint64_t zeroBytes(std::uint64_t word) { return (word - kOnes) & ~word & kHighs; }
}  // namespace byte_scan_detail

// Index of the first of the bytes a, b and c in bytes[0, count), or count.
inline std::size_t findFirstOf3(const char* bytes, std::size_t count, char a, char b, char c) {
  using namespace byte_scan_detail;
  const std::uint64_t wa = kOnes * static_cast<unsigned char>(a);
  const std::uint64_t wb = kOnes * static_cast<unsigned char>(b);
  const std::uint64_t wc = kOnes * static_cast<unsigned char>(c);
  std::size_t i = 0;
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

// Length of bytes[0, count) without its trailing spaces.
inline std::size_t trimmedLength(const char* bytes, std::size_t count) {
  using namespace byte_scan_detail;
  constexpr std::uint64_t kSpaces = kOnes * 0x20;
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
