// Decimal digits of a number, written into a caller's buffer: for the
// temporary files' names and the lines on standard error. A leaf that calls
// nothing.
#pragma once

#include <cstdint>

namespace textfile {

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

}  // namespace textfile
