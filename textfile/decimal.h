// Decimal digits of a number, read and written in a caller's buffer: for
// the temporary files' names, the lines on standard error and the numbers
// of the console's lines. A leaf that calls nothing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace textfile {

inline bool isDecimalDigit(char c) {
  return c >= '0' && c <= '9';
}

// Writes the decimal digits of value at at (20 at the most) and answers
// the position behind them.
inline char* putDecimal(char* at, std::uint64_t value) {
  char digits[20];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) *at++ = digits[--count];
  return at;
}

// Writes the lowest width decimal digits of value at at, with leading
// zeros: "007" for 7 in 3.
inline void putFixedDecimal(char* at, std::uint64_t value, std::size_t width) {
  for (std::size_t i = width; i > 0; --i, value /= 10) {
    at[i - 1] = static_cast<char>('0' + value % 10);
  }
}

}  // namespace textfile
