// Temporary files' names: ".NAME.zazeduv-PID" or ".NAME.zazeduv-PID-N".
#include "textfile/temporary_name.h"

#include <cstring>

#include "textfile/decimal.h"

namespace textfile {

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
  if (entry[0] != '.') return false;
  // The last mark counts: NAME may hold the mark itself.
  const char* mark = nullptr;
  for (const char* found = std::strstr(entry + 1, kTemporaryMark); found != nullptr;
       found = std::strstr(found + 1, kTemporaryMark)) {
    mark = found;
  }
  if (mark == nullptr || mark == entry + 1) return false;
  const char* digits = mark + kTemporaryMarkLength;
  if (*digits < '0' || *digits > '9') return false;
  bool dash = false;
  for (const char* c = digits; *c != '\0'; ++c) {
    if (*c == '-' && !dash && c[1] >= '0' && c[1] <= '9') {
      dash = true;
    } else if (*c < '0' || *c > '9') {
      return false;
    }
  }
  nameLength = static_cast<std::size_t>(mark - (entry + 1));
  return true;
}

}  // namespace textfile
