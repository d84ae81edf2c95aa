// Faults of the host for tests, through the host layer's table of system calls.
#include "tests/support/host_faults.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "textfile/host.h"

namespace testing_support {
namespace {

// Puts wrappers into the host layer's call table that can make a chosen call fail or run an action
// just before it. Arming a fault fills the slot for its kind of call and installs the wrappers.
// Each wrapper asks strike whether this call is hit, then either sets errno and answers -1 or
// passes its arguments on to the saved real call. The slots and the saved table are shared by the
// whole process, with one slot for each HostCall value, so this count must grow with that enum.
constexpr int kCallKinds = 21;

struct Fault {
  bool armed = false;
  int error = 0;
  int countdown = 0;  // calls still to pass before the fault
  int count = 0;      // calls that fail once it is reached
  void (*action)() = nullptr;
  // The pointer is kept and the text is not copied, so it must stay valid until the fault is spent
  // or replaced.
  const char* pathPart = nullptr;
};

Fault faults[kCallKinds];
textfile::HostCalls realCalls{};
// Tells whether realCalls holds the real table; until then its entries are null and must not be
// called or put back.
bool realCallsKept = false;

Fault& faultOf(HostCall call) {
  return faults[static_cast<int>(call)];
}

// Answers the errno that this call must fail with, or 0 to go on. A call on
// standard output or standard error counts only where pathPart is "console".
int strike(HostCall call, const char* path, int fd = -1) {
  Fault& fault = faultOf(call);
  if (!fault.armed) return 0;
  // Descriptors 0 to 2 count as the console. A wrapper that passes no descriptor leaves fd at -1
  // and skips this filter.
  const bool console = fd >= 0 && fd <= 2;
  const bool wantsConsole =
      fault.pathPart != nullptr && std::strcmp(fault.pathPart, "console") == 0;
  if (fd >= 0 && console != wantsConsole) return 0;
  // A call that passes no path is not filtered by pathPart here, so "for writing" on a close does
  // not stop the fault.
  if (path != nullptr && fault.pathPart != nullptr &&
      std::strstr(path, fault.pathPart) == nullptr) {
    return 0;
  }
  // Only calls that passed the filters above are counted. With nth 3 and count 2, two calls pass
  // while countdown goes from 3 to 1, the third and fourth fail, and the fifth passes again.
  if (fault.countdown > 1) {
    --fault.countdown;
    return 0;
  }
  if (fault.action != nullptr) {
    void (*action)() = fault.action;
    // Disarmed before the action runs, so host calls made by the action itself cannot set it off
    // again, and a fault the action arms for the same kind stays armed.
    fault.armed = false;
    action();
    return 0;
  }
  // countdown stays at 1 once reached, so the calls that follow keep failing until count is used
  // up.
  if (--fault.count <= 0) fault.armed = false;
  return fault.error;
}

int openAt(int folder, const char* path, int flags, mode_t mode) {
  // O_TMPFILE contains the bit of O_DIRECTORY, so the whole mask is compared; testing for a
  // nonzero overlap would take the open of a folder for an unnamed file.
  const bool unnamed = (flags & O_TMPFILE) == O_TMPFILE;
  if (int error = strike(unnamed ? HostCall::kUnnamedOpen : HostCall::kOpen, path)) {
    return errno = error, -1;
  }
  return realCalls.openat(folder, path, flags, mode);
}
// Opens without links count as opens.
long openWithoutLinks(int folder, const char* path, const void* how, std::size_t size) {
  if (int error = strike(HostCall::kOpenWithoutLinks, path)) return errno = error, -1;
  // Reached only if the fault above did not strike, so a call failed as kOpenWithoutLinks does not
  // use up a kOpen count.
  if (int error = strike(HostCall::kOpen, path)) return errno = error, -1;
  return realCalls.openat2(folder, path, how, size);
}
ssize_t readFd(int fd, void* buffer, std::size_t count) {
  if (int error = strike(HostCall::kRead, nullptr, fd)) return errno = error, -1;
  return realCalls.read(fd, buffer, count);
}
ssize_t writeFd(int fd, const void* bytes, std::size_t count) {
  if (int error = strike(HostCall::kWrite, nullptr, fd)) return errno = error, -1;
  return realCalls.write(fd, bytes, count);
}
// True for write-only and read-write descriptors; false for a descriptor that fcntl rejects, whose
// close then goes straight to the real call.
bool openForWriting(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
}
int closeFd(int fd) {
  const Fault& fault = faultOf(HostCall::kClose);
  const bool writingOnly =
      fault.armed && fault.pathPart != nullptr && std::strcmp(fault.pathPart, "for writing") == 0;
  // Closes that do not qualify skip strike altogether and leave the countdown as it was.
  if (writingOnly && (fd <= 2 || !openForWriting(fd))) return realCalls.close(fd);
  if (int error = strike(HostCall::kClose, nullptr, fd)) {
    // The descriptor is really closed even though failure is reported, as Linux releases it on
    // most close errors; otherwise each forced failure would leak one. errno is set afterwards
    // because the real close may change it.
    realCalls.close(fd);
    return errno = error, -1;
  }
  return realCalls.close(fd);
}
int renameAt(int fromFolder, const char* from, int toFolder, const char* to) {
  // pathPart is matched against the new name, not the one being replaced from; linkAt does the
  // same.
  if (int error = strike(HostCall::kRename, to)) return errno = error, -1;
  return realCalls.renameat(fromFolder, from, toFolder, to);
}
int unlinkAt(int folder, const char* path, int flags) {
  if (int error = strike(HostCall::kUnlink, path)) return errno = error, -1;
  return realCalls.unlinkat(folder, path, flags);
}
int setMode(int fd, mode_t mode) {
  if (int error = strike(HostCall::kSetMode, nullptr, fd)) return errno = error, -1;
  return realCalls.fchmod(fd, mode);
}
long readFolder(int fd, void* buffer, std::size_t size) {
  if (int error = strike(HostCall::kReadFolder, nullptr, fd)) return errno = error, -1;
  return realCalls.getdents(fd, buffer, size);
}

int statFd(int fd, struct stat* info) {
  if (int error = strike(HostCall::kStat, nullptr, fd)) return errno = error, -1;
  return realCalls.fstat(fd, info);
}
int statAt(int folder, const char* path, struct stat* info, int flags) {
  if (int error = strike(HostCall::kStatAt, path)) return errno = error, -1;
  return realCalls.fstatat(folder, path, info, flags);
}
// The look at an entry with its flags (a statx of its basic stats) is a stat
// of a path as fstatat is; a statx for the flags alone is not counted.
int statxAt(int folder, const char* path, int flags, unsigned mask, struct statx* info) {
  if (int error = strike(HostCall::kStatx, path)) return errno = error, -1;
  // The three conditions pick out the look at a named entry itself: exactly the basic stats, a
  // path that is not empty, and links not followed. Such a call can be hit by either kind, kStatx
  // first.
  if (mask == STATX_BASIC_STATS && path != nullptr && path[0] != '\0' &&
      (flags & AT_SYMLINK_NOFOLLOW) != 0) {
    if (int error = strike(HostCall::kStatAt, path)) return errno = error, -1;
  }
  return realCalls.statx(folder, path, flags, mask, info);
}
int lockFd(int fd, int operation) {
  // Neither path nor descriptor is handed over, so every flock counts, whatever pathPart says.
  if (int error = strike(HostCall::kLock, nullptr)) return errno = error, -1;
  return realCalls.flock(fd, operation);
}
int linkAt(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
  if (int error = strike(HostCall::kLink, to)) return errno = error, -1;
  return realCalls.linkat(fromFolder, from, toFolder, to, flags);
}
int setAttribute(int fd, const char* name, const void* value, std::size_t size, int flags) {
  // Here the attribute's name stands in for the path, so pathPart selects by attribute;
  // getAttribute works alike.
  if (int error = strike(HostCall::kSetAttribute, name)) return errno = error, -1;
  return realCalls.fsetxattr(fd, name, value, size, flags);
}
ssize_t listEntryAttributes(int folder, const char* path, int flags, char* names,
                            std::size_t size) {
  if (int error = strike(HostCall::kListEntryAttributes, path)) return errno = error, -1;
  return realCalls.listxattrat(folder, path, flags, names, size);
}
ssize_t listAttributes(int fd, char* names, std::size_t size) {
  if (int error = strike(HostCall::kListAttributes, nullptr)) return errno = error, -1;
  return realCalls.flistxattr(fd, names, size);
}
ssize_t getAttribute(int fd, const char* name, void* value, std::size_t size) {
  if (int error = strike(HostCall::kGetAttribute, name)) return errno = error, -1;
  return realCalls.fgetxattr(fd, name, value, size);
}
ssize_t readLinkAt(int folder, const char* path, char* buffer, std::size_t size) {
  if (int error = strike(HostCall::kReadLink, path)) return errno = error, -1;
  return realCalls.readlinkat(folder, path, buffer, size);
}

off_t seekFd(int fd, off_t offset, int whence) {
  if (int error = strike(HostCall::kSeek, nullptr, fd)) return errno = error, -1;
  return realCalls.lseek(fd, offset, whence);
}

void install() {
  // The table is saved only the first time. Saving it again while the wrappers are in place would
  // make them their own real calls, and each would call itself without end.
  if (!realCallsKept) {
    realCalls = textfile::hostCalls;
    realCallsKept = true;
  }
  textfile::hostCalls.openat = openAt;
  textfile::hostCalls.read = readFd;
  textfile::hostCalls.write = writeFd;
  textfile::hostCalls.close = closeFd;
  textfile::hostCalls.renameat = renameAt;
  textfile::hostCalls.unlinkat = unlinkAt;
  textfile::hostCalls.fchmod = setMode;
  textfile::hostCalls.getdents = readFolder;
  textfile::hostCalls.fstat = statFd;
  textfile::hostCalls.fstatat = statAt;
  textfile::hostCalls.statx = statxAt;
  textfile::hostCalls.flock = lockFd;
  textfile::hostCalls.linkat = linkAt;
  textfile::hostCalls.fsetxattr = setAttribute;
  textfile::hostCalls.openat2 = openWithoutLinks;
  textfile::hostCalls.listxattrat = listEntryAttributes;
  textfile::hostCalls.flistxattr = listAttributes;
  textfile::hostCalls.fgetxattr = getAttribute;
  textfile::hostCalls.readlinkat = readLinkAt;
  textfile::hostCalls.lseek = seekFd;
}

}  // namespace

void failHostCall(HostCall call, int error, int nth, int count, const char* pathPart) {
  install();
  Fault& fault = faultOf(call);
  // Replaces any earlier fault of the same kind, spent or not; faults of different kinds can be
  // armed side by side.
  fault = Fault{true, error, nth, count, nullptr, pathPart};
}

void beforeHostCall(HostCall call, void (*action)(), int nth, const char* pathPart) {
  install();
  Fault& fault = faultOf(call);
  // The error is 0 and the count 1 because strike runs the action once and then lets the real call
  // go ahead.
  fault = Fault{true, 0, nth, 1, action, pathPart};
}

void restoreHostCalls() {
  // Without an earlier install, realCalls is still empty and copying it would wipe the host table.
  if (realCallsKept) textfile::hostCalls = realCalls;
  for (Fault& fault : faults) fault = Fault{};
}

}  // namespace testing_support
