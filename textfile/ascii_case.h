// ASCII letter case, the only case the board's names know: a byte outside
// A-Z and a-z is its own case. For the DOS name's parts and their matching
// in a folder. A leaf that calls nothing.
#pragma once

#include <cstddef>

namespace textfile {

inline char asciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline char asciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

inline bool isAsciiLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Whether the first length bytes of a and b are equal ignoring ASCII case.
inline bool equalIgnoringCase(const char* a, const char* b, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  }
  return true;
}

}  // namespace textfile
