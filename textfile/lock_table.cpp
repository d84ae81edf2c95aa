// The kernel's table of locks, /proc/locks: who holds an flock on a file.
#include "textfile/lock_table.h"

#include <fcntl.h>
#include <sys/sysmacros.h>

#include <cstring>

#include "textfile/ascii_case.h"
#include "textfile/host.h"

namespace textfile {
namespace {

// The unit's one object: the read buffer of flockHolder, which keeps
// nothing from one call to the next, so a test needs no reset of it.
char locksBuffer[4096];

// The next field of a /proc/locks line from at, up to a space; at moves
// behind it and the spaces after it.
bool nextField(const char*& at, const char* end, const char*& field, std::size_t& length) {
  while (at < end && *at == ' ') ++at;
  field = at;
  while (at < end && *at != ' ') ++at;
  length = static_cast<std::size_t>(at - field);
  return length > 0;
}

bool isField(const char* field, std::size_t length, const char* text) {
  return length == std::strlen(text) && std::memcmp(field, text, length) == 0;
}

// Reads a number in base from field; false where anything else stands there.
bool readNumber(const char*& at, const char* end, unsigned base, std::uint64_t& value) {
  const char* start = at;
  value = 0;
  for (; at < end; ++at) {
    unsigned digit = 0;
    if (*at >= '0' && *at <= '9') {
      digit = static_cast<unsigned>(*at - '0');
    } else if (base == 16 && asciiLower(*at) >= 'a' && asciiLower(*at) <= 'f') {
      digit = static_cast<unsigned>(asciiLower(*at) - 'a' + 10);
    } else {
      break;
    }
    value = value * base + digit;
  }
  return at > start;
}

// One line of /proc/locks, "1: FLOCK  ADVISORY  WRITE 4242 08:01:1234 0 EOF":
// the process that holds an flock on the file info describes, else 0. A
// line of a waiter ("1: -> FLOCK ...") holds nothing.
std::uint64_t holderIn(const char* line, const char* end, const struct stat& info) {
  const char* field = nullptr;
  std::size_t length = 0;
  if (!nextField(line, end, field, length)) return 0;  // "1:"
  if (!nextField(line, end, field, length)) return 0;  // the kind, or "->"
  if (!isField(field, length, "FLOCK")) return 0;
  if (!nextField(line, end, field, length)) return 0;  // ADVISORY
  if (!nextField(line, end, field, length)) return 0;  // READ or WRITE
  if (!nextField(line, end, field, length)) return 0;  // the process
  const char* number = field;
  std::uint64_t process = 0;
  if (!readNumber(number, field + length, 10, process)) return 0;
  if (!nextField(line, end, field, length)) return 0;  // major:minor:inode
  const char* at = field;
  const char* fieldEnd = field + length;
  std::uint64_t majorNumber = 0;
  std::uint64_t minorNumber = 0;
  std::uint64_t inode = 0;
  if (!readNumber(at, fieldEnd, 16, majorNumber) || at == fieldEnd || *at++ != ':') return 0;
  if (!readNumber(at, fieldEnd, 16, minorNumber) || at == fieldEnd || *at++ != ':') return 0;
  if (!readNumber(at, fieldEnd, 10, inode) || at != fieldEnd) return 0;
  const bool same = majorNumber == major(info.st_dev) && minorNumber == minor(info.st_dev) &&
                    inode == static_cast<std::uint64_t>(info.st_ino);
  return same ? process : 0;
}

}  // namespace

// The table is read line by line through a small buffer; a line longer
// than it is no flock line and is passed over.
std::uint64_t flockHolder(const struct stat& info) {
  int fd = -1;
  if (hostOpen(kCurrentFolder, "/proc/locks", O_RDONLY | O_CLOEXEC | O_NOCTTY, 0, fd) != 0) {
    return 0;
  }
  std::uint64_t holder = 0;
  std::size_t kept = 0;
  bool overlong = false;  // the start of the line kept was dropped
  for (bool atEnd = false; !atEnd && holder == 0;) {
    std::size_t got = 0;
    if (hostRead(fd, locksBuffer + kept, sizeof locksBuffer - kept, got) != 0) break;
    atEnd = got == 0;
    const std::size_t end = kept + got;
    std::size_t start = 0;
    for (std::size_t at = kept; at < end && holder == 0; ++at) {
      if (locksBuffer[at] != '\n') continue;
      if (!overlong) holder = holderIn(locksBuffer + start, locksBuffer + at, info);
      overlong = false;
      start = at + 1;
    }
    if (atEnd && start < end && !overlong && holder == 0) {
      holder = holderIn(locksBuffer + start, locksBuffer + end, info);
    }
    kept = end - start;
    if (kept == sizeof locksBuffer) {
      kept = 0;
      overlong = true;
    } else {
      std::memmove(locksBuffer, locksBuffer + start, kept);
    }
  }
  hostClose(fd);
  return holder;
}

}  // namespace textfile
