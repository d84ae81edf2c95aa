// DOS path names taken apart into drive, components and climbs.
#include "textfile/dos_path.h"

#include <cstring>

#include "textfile/ascii_case.h"
#include "textfile/status.h"

namespace textfile {
namespace {

bool isSeparator(char c) {
  return c == '\\' || c == '/';
}

}  // namespace

// One pass over the name uses path.parts as a stack: a component is pushed, ".." pops it. The
// parts point into nameField, so the field must outlive path.
unsigned char parseDosPath(const char* nameField, std::uint16_t nameFieldWidth,
                           std::uint16_t nameLength, DosPath& path) {
  // Tested before any byte is read, so the scans below stay inside the field.
  if (nameLength > nameFieldWidth) return kNotFound;
  std::size_t length = nameLength;
  while (length > 0 && nameField[length - 1] == ' ') --length;
  if (length == 0) return kNotFound;
  if (std::memchr(nameField, '\0', length) != nullptr) return kNotFound;

  const char* rest = nameField;
  const char* end = nameField + length;
  path.drive = 0;
  if (length >= 2 && nameField[1] == ':' && isAsciiLetter(nameField[0])) {
    path.drive = nameField[0];
    // A separator after the colon is left to the loop, which skips it, so "C:X" and "C:\X" give
    // the same parts.
    rest += 2;
  } else if (isSeparator(nameField[0])) {
    path.drive = 'C';
  }

  path.count = 0;
  path.climbs = 0;
  while (rest < end) {
    while (rest < end && isSeparator(*rest)) ++rest;
    const char* start = rest;
    while (rest < end && !isSeparator(*rest)) ++rest;
    const std::size_t partLength = static_cast<std::size_t>(rest - start);
    if (partLength == 0 || (partLength == 1 && start[0] == '.')) continue;
    if (partLength == 2 && start[0] == '.' && start[1] == '.') {
      // "A\..\..\X" pops A, then counts one climb, leaving X; on a drive the second ".." changes
      // nothing.
      if (path.count > 0) {
        --path.count;
      } else if (path.drive == 0) {
        ++path.climbs;
      }
      continue;
    }
    // Tested only when a component is about to be stored, so those already popped don't count.
    if (path.count == kMaxDosComponents) return kHostFailure;
    path.parts[path.count++] = DosComponent{start, partLength};
  }
  return 0;
}

}  // namespace textfile
