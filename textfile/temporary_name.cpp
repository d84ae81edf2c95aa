// Temporary files' names: ".NAME.zazeduv-PID" or ".NAME.zazeduv-PID-N".
#include "textfile/temporary_name.h"

#include <cstring>

#include "textfile/ascii_case.h"
#include "textfile/decimal.h"

namespace textfile {
namespace {

// Whether the length bytes at tail are "PID" or "PID-N": digits, then at
// most one '-' followed by digits.
bool isProcessTail(const char* tail, std::size_t length) {
  if (length == 0 || !isDecimalDigit(tail[0])) return false;
  bool dash = false;
  for (std::size_t i = 1; i < length; ++i) {
    if (tail[i] == '-' && !dash && i + 1 < length && isDecimalDigit(tail[i + 1])) {
      dash = true;
    } else if (!isDecimalDigit(tail[i])) {
      return false;
    }
  }
  return true;
}

// Where the name's NAME ends and its mark begins (the last mark counts: NAME
// may hold the mark itself), or 0 where the name has not the form.
std::size_t markAt(const char* name, std::size_t length, bool ignoringCase) {
  if (length < 2 + kTemporaryMarkLength || name[0] != '.') return 0;
  for (std::size_t at = length - kTemporaryMarkLength; at > 1; --at) {
    const bool mark = ignoringCase
                          ? equalIgnoringCase(name + at, kTemporaryMark, kTemporaryMarkLength)
                          : std::memcmp(name + at, kTemporaryMark, kTemporaryMarkLength) == 0;
    if (mark) {
      const std::size_t tail = at + kTemporaryMarkLength;
      return isProcessTail(name + tail, length - tail) ? at : 0;
    }
  }
  return 0;
}

}  // namespace

void putTemporaryName(char* into, const char* name, std::size_t nameLength, unsigned long pid,
                      unsigned attempt) {
  char* at = into;
  *at++ = '.';
  std::memcpy(at, name, nameLength);
  at += nameLength;
  std::memcpy(at, kTemporaryMark, kTemporaryMarkLength);
  at = putDecimal(at + kTemporaryMarkLength, pid);
  if (attempt > 0) {
    *at++ = '-';
    at = putDecimal(at, attempt);
  }
  *at = '\0';
}

bool isTemporaryName(const char* entry, std::size_t& nameLength) {
  const std::size_t at = markAt(entry, std::strlen(entry), false);
  if (at == 0) return false;
  nameLength = at - 1;
  return true;
}

bool mayBeTemporaryName(const char* name, std::size_t length) {
  return markAt(name, length, true) != 0;
}

}  // namespace textfile
