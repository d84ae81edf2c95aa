// The check's look at the board's state: the lock's holder, case twins of
// a listing source, leftover temporary files.
#include "textfile/board_state.h"

#include <fcntl.h>
#include <sys/sysmacros.h>

#include <cstdint>
#include <cstring>

#include "textfile/ascii_case.h"
#include "textfile/board_inputs.h"
#include "textfile/board_lock.h"
#include "textfile/diagnostics.h"
#include "textfile/dry_run.h"
#include "textfile/folder_index.h"
#include "textfile/host.h"
#include "textfile/temporary_name.h"

namespace textfile {
namespace {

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

// The process that holds an flock on the file info describes, or 0 where
// none does or the kernel's table of locks cannot be read. The table is
// read line by line through a small buffer; a line longer than it is no
// flock line and is passed over.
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

void startWarning(ErrorLine& line) {
  startErrorLine(line);
  appendText(line, "check: warning: ");
}

// The host path of entry name in the folder of host.
void appendPathInFolder(ErrorLine& line, const HostName& host, const char* name,
                        std::size_t length) {
  appendQuotedInFolder(line, host.path, host.folderLength, name, length);
}

bool newer(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

}  // namespace

void warnIfBoardHeld() {
  struct stat lock;
  if (hostStatAt(kCurrentFolder, kBoardLockName, lock, false) != 0 || !S_ISREG(lock.st_mode)) {
    return;  // no lock file: no run has locked the board here since it was made
  }
  const std::uint64_t holder = flockHolder(lock);
  if (holder == 0) return;
  ErrorLine line;
  startWarning(line);
  appendText(line, "a run (process ");
  appendNumber(line, holder);
  appendText(line, ") holds the board now through its lock file ");
  appendQuoted(line, kBoardLockName, sizeof kBoardLockName - 1);
  appendText(line, ": the check reads the board while that run changes it");
  emitErrorLine(line);
  countCheckWarning();
}

void warnOfCaseTwins(const FileDescription& file, const HostName& host, const struct stat& info) {
  // Only a listing source is looked at: each lies in its directory's own
  // folder, read once for it, where the other files the run reads may share
  // one folder of thousands.
  if (file.role == nullptr || std::strcmp(file.role, "listing source") != 0) return;
  const char* last = host.path + (host.folderLength == 0 ? 0 : host.folderLength + 1);
  const std::size_t lastLength = std::strlen(last);
  int folder = -1;
  int error = 0;
  if (host.folderLength == 0) {
    error = hostOpen(kCurrentFolder, ".", kReadFolder, 0, folder);
  } else {
    char path[kMaxHostPath];
    std::memcpy(path, host.path, host.folderLength);
    path[host.folderLength] = '\0';
    error = hostOpen(kCurrentFolder, path, kReadFolder, 0, folder);
  }
  if (error != 0) return;  // the source was read there: a folder gone since holds no twin
  for (;;) {
    std::size_t got = 0;
    if (hostReadFolder(folder, folderReadBuffer, sizeof folderReadBuffer, got) != 0 || got == 0)
      break;
    for (std::size_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const HostFolderEntry*>(folderReadBuffer + at);
      at += entry->recordLength;
      const char* name = entry->name;
      if (std::strlen(name) != lastLength || std::memcmp(name, last, lastLength) == 0 ||
          !equalIgnoringCase(name, last, lastLength)) {
        continue;
      }
      struct stat twin;
      if (hostStatAt(folder, name, twin, true) != 0 || !S_ISREG(twin.st_mode)) continue;
      ErrorLine line;
      startWarning(line);
      appendFileName(line, file);
      appendText(line, " has a case twin at host path ");
      appendPathInFolder(line, host, name, lastLength);
      appendText(line, ": the run reads ");
      appendQuoted(line, host.path, std::strlen(host.path));
      if (newer(twin.st_mtim, info.st_mtim)) appendText(line, "; the twin is newer");
      emitErrorLine(line);
      countCheckWarning();
    }
  }
  hostClose(folder);
}

void warnOfLeftoverTemporary(int folder, const HostName& host, const char* name) {
  std::size_t listingLength = 0;
  if (!isTemporaryName(name, listingLength)) return;
  struct stat entry;
  if (hostStatAt(folder, name, entry, false) != 0 || !S_ISREG(entry.st_mode)) return;
  // The run's sweep keeps what the run reads and what a live run holds.
  if (isBoardInput(entry) || flockHolder(entry) != 0) return;
  ErrorLine line;
  startWarning(line);
  appendText(line, "temporary file at host path ");
  appendPathInFolder(line, host, name, std::strlen(name));
  appendText(line, " (");
  appendNumber(line, static_cast<std::uint64_t>(entry.st_size));
  appendText(line, entry.st_size == 1 ? " byte)" : " bytes)");
  appendText(line, " was left by a killed run; the next run that replaces the listing ");
  appendPathInFolder(line, host, name + 1, listingLength);
  appendText(line, " removes it");
  emitErrorLine(line);
  countCheckWarning();
}

}  // namespace textfile
