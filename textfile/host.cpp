// The host layer: the table of real system calls and the wrappers above it,
// which answer an errno and retry EINTR and short reads and writes.
#include "textfile/host.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "textfile/decimal.h"

namespace textfile {
namespace {

// open takes its mode as a variadic argument; the table's entry does not.
int openAt(int folder, const char* path, int flags, mode_t mode) {
  return ::openat(folder, path, flags, mode);
}

long readFolderEntries(int fd, void* buffer, std::size_t size) {
  return ::syscall(SYS_getdents64, fd, buffer, size);
}

uid_t effectiveUser() {
  return ::geteuid();
}

pid_t ownProcessId() {
  return ::getpid();
}

// The stop signals, and which of them this run catches: one that was
// ignored when the run started is left alone.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr std::size_t kStopSignalCount = std::size(kStopSignals);
bool stopSignalCaught[kStopSignalCount] = {};
// fcntl takes its argument as a variadic one; the table's entry does not.
int controlFile(int fd, int command, int argument) {
  return ::fcntl(fd, command, argument);
}

long openWithoutLinks(int folder, const char* path, const void* how, std::size_t size) {
  return ::syscall(SYS_openat2, folder, path, how, size);
}

bool userKnown = false;
uid_t user = 0;
bool processIdKnown = false;
pid_t processId = 0;

void noteStopSignal(int signal) {
  if (hostStopSignal == 0) hostStopSignal = signal;
}

// A failed call answers its errno; one that reports failure without setting
// errno still answers something that is not success.
int lastError() {
  return errno != 0 ? errno : EIO;
}

// Makes a call that answers -1 with errno on a failure and anything else on
// success, again as long as it is interrupted. Answers 0 or the errno;
// answer is what the call gave, -1 on a failure. A call that may wait on
// the console for as long as it takes (breaksOffForStop) is not made again
// once a stop signal has come: it answers EINTR, so that the run can stop
// instead of waiting on a console that takes nothing.
template <class Call>
int retried(Call call, long& answer, bool breaksOffForStop = false) {
  for (;;) {
    answer = static_cast<long>(call());
    if (answer != -1) return 0;
    if (errno != EINTR) return lastError();
    if (breaksOffForStop && hostStopSignal != 0) return EINTR;
  }
}

// The same for a call that answers 0 or -1, whose answer is not needed.
template <class Call>
int retried(Call call) {
  long answer = 0;
  return retried(call, answer);
}

void setAction(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked write comes back with EINTR
  hostCalls.sigaction(signal, &action, nullptr);
}

// The same for a call that answers a count of bytes: got is the count, 0 on
// a failure.
template <class Call>
int countedCall(Call call, std::size_t& got) {
  long answer = 0;
  const int error = retried(call, answer);
  got = error == 0 ? static_cast<std::size_t>(answer) : 0;
  return error;
}

// listxattrat (Linux 6.13): the attribute names of an entry named in a
// folder, with no open. Its number is one on every architecture that has the
// common table; elsewhere, and where the C library's headers predate it, the
// call answers ENOSYS as an older kernel does.
#if defined(SYS_listxattrat)
constexpr long kListAttributesAt = SYS_listxattrat;
#elif defined(__x86_64__) || defined(__aarch64__) || defined(__riscv)
constexpr long kListAttributesAt = 465;
#else
constexpr long kListAttributesAt = -1;
#endif

ssize_t listAttributesAt(int folder, const char* path, int flags, char* names, std::size_t size) {
  if (kListAttributesAt < 0) {
    errno = ENOSYS;
    return -1;
  }
  return static_cast<ssize_t>(syscall(kListAttributesAt, folder, path, flags, names, size));
}

}  // namespace

volatile std::sig_atomic_t hostStopSignal = 0;

HostCalls hostCalls = {
    .openat = openAt,
    .read = ::read,
    .write = ::write,
    .close = ::close,
    .fstat = ::fstat,
    .fstatat = ::fstatat,
    .renameat = ::renameat,
    .unlinkat = ::unlinkat,
    .fchmod = ::fchmod,
    .fchown = ::fchown,
    .faccessat = ::faccessat,
    .flock = ::flock,
    .getdents = readFolderEntries,
    .poll = ::poll,
    .isatty = ::isatty,
    .sigaction = ::sigaction,
    .sigprocmask = ::sigprocmask,
    .raise = ::raise,
    .setrlimit = ::setrlimit,
    .umask = ::umask,
    .geteuid = effectiveUser,
    .getpid = ownProcessId,
    .chdir = ::chdir,
    .statx = ::statx,
    .linkat = ::linkat,
    .flistxattr = ::flistxattr,
    .listxattrat = listAttributesAt,
    .fgetxattr = ::fgetxattr,
    .fsetxattr = ::fsetxattr,
    .fcntl = controlFile,
    .openat2 = openWithoutLinks,
    .readlinkat = ::readlinkat,
    .clock_gettime = ::clock_gettime,
    .tcgetpgrp = ::tcgetpgrp,
    .getpgrp = ::getpgrp,
    .lseek = ::lseek,
    .ppoll = ::ppoll,
};

int hostOpen(int folder, const char* path, int flags, mode_t mode, int& fd) {
  long answer = -1;
  const int error = retried([&] { return hostCalls.openat(folder, path, flags, mode); }, answer);
  fd = static_cast<int>(answer);
  return error;
}

int hostOpenWaiting(int folder, const char* path, int flags, int& fd) {
  long answer = -1;
  const int error = retried([&] { return hostCalls.openat(folder, path, flags, 0); }, answer, true);
  fd = static_cast<int>(answer);
  return error;
}

int hostRead(int fd, char* buffer, std::size_t capacity, std::size_t& got) {
  return countedCall([&] { return hostCalls.read(fd, buffer, capacity); }, got);
}

int hostWriteAll(int fd, const char* bytes, std::size_t count, std::size_t& written) {
  written = 0;
  while (written < count) {
    long n = 0;
    const int error =
        retried([&] { return hostCalls.write(fd, bytes + written, count - written); }, n, true);
    if (error != 0) return error;
    if (n == 0) return ENOSPC;  // a device that takes nothing more is full
    written += static_cast<std::size_t>(n);
  }
  return 0;
}

int hostClose(int fd) {
  if (hostCalls.close(fd) == 0 || errno == EINTR) return 0;
  return lastError();
}

int hostSeek(int fd, std::uint64_t offset, int whence, std::uint64_t& at) {
  long answer = 0;
  const int error =
      retried([&] { return hostCalls.lseek(fd, static_cast<off_t>(offset), whence); }, answer);
  at = error == 0 ? static_cast<std::uint64_t>(answer) : 0;
  return error;
}

int hostStat(int fd, struct stat& info) {
  return retried([&] { return hostCalls.fstat(fd, &info); });
}

int hostStatAt(int folder, const char* path, struct stat& info, bool followLinks) {
  const int flags = followLinks ? 0 : AT_SYMLINK_NOFOLLOW;
  return retried([&] { return hostCalls.fstatat(folder, path, &info, flags); });
}

int hostRename(int folder, const char* from, const char* to) {
  return retried([&] { return hostCalls.renameat(folder, from, folder, to); });
}

int hostUnlink(int folder, const char* path) {
  return retried([&] { return hostCalls.unlinkat(folder, path, 0); });
}

int hostSetMode(int fd, mode_t mode) {
  return retried([&] { return hostCalls.fchmod(fd, mode); });
}

int hostSetOwner(int fd, uid_t owner, gid_t group) {
  return retried([&] { return hostCalls.fchown(fd, owner, group); });
}

int hostMayChange(int folder) {
  return retried([&] { return hostCalls.faccessat(folder, ".", W_OK | X_OK, AT_EACCESS); });
}

int hostTryLock(int fd) {
  return retried([&] { return hostCalls.flock(fd, LOCK_EX | LOCK_NB); });
}

int hostReadFolder(int fd, char* buffer, std::size_t capacity, std::size_t& got) {
  return countedCall([&] { return hostCalls.getdents(fd, buffer, capacity); }, got);
}

namespace {

struct FolderReader {
  int fd;
  std::size_t at;   // the next record in buffer
  std::size_t got;  // the bytes of the last read
  unsigned reads;   // reads that gave entries so far
  alignas(8) char buffer[kFolderReadSize];
};

FolderReader folderReader;

}  // namespace

void hostStartFolderRead(int fd) {
  folderReader.fd = fd;
  folderReader.at = 0;
  folderReader.got = 0;
  folderReader.reads = 0;
}

bool hostNextFolderEntry(FolderEntry& entry, int& error) {
  FolderReader& r = folderReader;
  error = 0;
  if (r.at >= r.got) {
    std::size_t got = 0;
    error = hostReadFolder(r.fd, r.buffer, sizeof r.buffer, got);
    r.at = 0;
    r.got = error == 0 ? got : 0;
    if (r.got == 0) return false;
    ++r.reads;
  }
  // The record's fields are copied out, not read through a cast: the
  // buffer holds bytes.
  constexpr std::size_t kNameAt = offsetof(HostFolderEntry, name);
  unsigned short recordLength = 0;
  std::memcpy(&recordLength, r.buffer + r.at + offsetof(HostFolderEntry, recordLength),
              sizeof recordLength);
  // A record that the kernel never writes (one that runs past the bytes
  // read) ends the read.
  if (recordLength <= kNameAt || recordLength > r.got - r.at) {
    r.at = r.got;
    return false;
  }
  entry.name = r.buffer + r.at + kNameAt;
  entry.nameLength = strnlen(entry.name, recordLength - kNameAt);
  entry.read = r.reads;
  r.at += recordLength;
  return true;
}

int hostWaitWritable(int fd, bool breakOffForStop) {
  // The stop signals are held from the look at the one caught until the
  // wait, which lets them in: one that comes between the two breaks off the
  // wait instead of being missed by it.
  sigset_t stops;
  sigset_t before;
  sigemptyset(&stops);
  for (int signal : kStopSignals) sigaddset(&stops, signal);
  hostCalls.sigprocmask(SIG_BLOCK, &stops, &before);
  struct pollfd wanted = {fd, POLLOUT, 0};
  long ready = 0;
  const int error = retried(
      [&] {
        if (breakOffForStop && hostStopSignal != 0) return errno = EINTR, -1;
        return hostCalls.ppoll(&wanted, 1, nullptr, &before);
      },
      ready, true);
  hostCalls.sigprocmask(SIG_SETMASK, &before, nullptr);
  return error;
}

bool hostIsTerminal(int fd) {
  return hostCalls.isatty(fd) == 1;
}

mode_t hostCreationMask() {
  const mode_t mask = hostCalls.umask(0);
  hostCalls.umask(mask);
  return mask;
}

// Neither changes while the run goes on, so each is asked for once (plain
// flags, not function statics, whose guards would need the C++ runtime).
uid_t hostEffectiveUser() {
  if (!userKnown) {
    user = hostCalls.geteuid();
    userKnown = true;
  }
  return user;
}

pid_t hostProcessId() {
  if (!processIdKnown) {
    processId = hostCalls.getpid();
    processIdKnown = true;
  }
  return processId;
}

int hostChangeFolder(const char* path) {
  long answer = -1;
  return retried([&] { return hostCalls.chdir(path); }, answer);
}

int hostClockNow(struct timespec& now) {
  return hostCalls.clock_gettime(CLOCK_REALTIME, &now) == 0 ? 0 : lastError();
}

int hostSteadyNow(struct timespec& now) {
  return hostCalls.clock_gettime(CLOCK_MONOTONIC, &now) == 0 ? 0 : lastError();
}

bool hostWritableNow(int fd) {
  struct pollfd wanted = {fd, POLLOUT, 0};
  constexpr int kNoWait = 0;
  return hostCalls.poll(&wanted, 1, kNoWait) == 1 && (wanted.revents & POLLOUT) != 0;
}

bool hostInForeground(int fd) {
  const pid_t foreground = hostCalls.tcgetpgrp(fd);
  return foreground != -1 && foreground == hostCalls.getpgrp();
}

int hostKeepStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    struct stat info;
    if (hostStat(fd, info) != EBADF) continue;
    // The lowest free number is fd itself: the ones below it are open.
    int opened = -1;
    const int flags = fd == 0 ? O_RDONLY : O_WRONLY;
    if (int error = hostOpen(kCurrentFolder, "/dev/null", flags, 0, opened)) return error;
  }
  return 0;
}

void hostCatchStopSignals() {
  for (std::size_t i = 0; i < kStopSignalCount; ++i) {
    struct sigaction old {};
    if (hostCalls.sigaction(kStopSignals[i], nullptr, &old) == 0 && old.sa_handler == SIG_IGN) {
      continue;  // the starter of the run wants it ignored (nohup, a background job)
    }
    setAction(kStopSignals[i], noteStopSignal);
    stopSignalCaught[i] = true;
  }
  setAction(SIGXFSZ, SIG_IGN);
  hostIgnoreBrokenPipe();
}

void hostReleaseStopSignals() {
  for (std::size_t i = 0; i < kStopSignalCount; ++i) {
    if (stopSignalCaught[i]) setAction(kStopSignals[i], SIG_DFL);
    stopSignalCaught[i] = false;
  }
}

void hostRaiseDefault(int signal) {
  setAction(signal, SIG_DFL);
  const struct rlimit noCoreFile = {0, 0};
  hostCalls.setrlimit(RLIMIT_CORE, &noCoreFile);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  hostCalls.sigprocmask(SIG_UNBLOCK, &only, nullptr);
  hostCalls.raise(signal);
}

void hostIgnoreBrokenPipe() {
  setAction(SIGPIPE, SIG_IGN);
}

int hostFileFlags(int folder, const char* path, bool followLinks, std::uint64_t& flags) {
  struct statx info {};
  long answer = 0;
  const int atFlags = AT_STATX_SYNC_AS_STAT | (followLinks ? 0 : AT_SYMLINK_NOFOLLOW);
  flags = 0;
  const int error = retried(
      [&] { return hostCalls.statx(folder, path, atFlags, STATX_TYPE | STATX_MODE, &info); },
      answer);
  if (error != 0) return error;
  flags = info.stx_attributes & info.stx_attributes_mask;
  return 0;
}

int hostStatEntry(int folder, const char* path, struct stat& info, std::uint64_t& flags,
                  int& flagsError) {
  struct statx entry {};
  long answer = 0;
  constexpr int kFlags = AT_STATX_SYNC_AS_STAT | AT_SYMLINK_NOFOLLOW;
  flags = 0;
  flagsError = 0;
  const int error = retried(
      [&] { return hostCalls.statx(folder, path, kFlags, STATX_BASIC_STATS, &entry); }, answer);
  if (error == ENOSYS) {
    flagsError = ENOSYS;
    return hostStatAt(folder, path, info, false);
  }
  if (error != 0) return error;
  info = {};
  info.st_dev = makedev(entry.stx_dev_major, entry.stx_dev_minor);
  info.st_ino = entry.stx_ino;
  info.st_mode = entry.stx_mode;
  info.st_nlink = entry.stx_nlink;
  info.st_uid = entry.stx_uid;
  info.st_gid = entry.stx_gid;
  info.st_rdev = makedev(entry.stx_rdev_major, entry.stx_rdev_minor);
  info.st_size = static_cast<off_t>(entry.stx_size);
  info.st_blksize = entry.stx_blksize;
  info.st_blocks = static_cast<blkcnt_t>(entry.stx_blocks);
  info.st_atim = {entry.stx_atime.tv_sec, entry.stx_atime.tv_nsec};
  info.st_mtim = {entry.stx_mtime.tv_sec, entry.stx_mtime.tv_nsec};
  info.st_ctim = {entry.stx_ctime.tv_sec, entry.stx_ctime.tv_nsec};
  flags = entry.stx_attributes & entry.stx_attributes_mask;
  return 0;
}

int hostMayWrite(int folder, const char* path) {
  long answer = 0;
  return retried([&] { return hostCalls.faccessat(folder, path, W_OK, AT_EACCESS); }, answer);
}

int hostMayRead(int folder, const char* path) {
  long answer = 0;
  return retried([&] { return hostCalls.faccessat(folder, path, R_OK, AT_EACCESS); }, answer);
}

int hostLinkOpenFile(int fd, int folder, const char* to) {
  long answer = 0;
  const int error =
      retried([&] { return hostCalls.linkat(fd, "", folder, to, AT_EMPTY_PATH); }, answer);
  // Older kernels give a descriptor its name this way only to a caller
  // that may search every folder: ENOENT, or EPERM where that is checked.
  if (error != ENOENT && error != EPERM) return error;
  char path[32] = "/proc/self/fd/";
  *putDecimal(path + 14, static_cast<std::uint64_t>(fd)) = '\0';
  return retried(
      [&] { return hostCalls.linkat(kCurrentFolder, path, folder, to, AT_SYMLINK_FOLLOW); },
      answer);
}

int hostListAttributes(int fd, char* names, std::size_t capacity, std::size_t& got) {
  return countedCall([&] { return hostCalls.flistxattr(fd, names, capacity); }, got);
}

int hostListEntryAttributes(int folder, const char* path, char* names, std::size_t capacity,
                            std::size_t& got) {
  return countedCall(
      [&] { return hostCalls.listxattrat(folder, path, AT_SYMLINK_NOFOLLOW, names, capacity); },
      got);
}

int hostGetAttribute(int fd, const char* name, char* value, std::size_t capacity,
                     std::size_t& got) {
  return countedCall([&] { return hostCalls.fgetxattr(fd, name, value, capacity); }, got);
}

int hostSetAttribute(int fd, const char* name, const char* value, std::size_t size) {
  long answer = 0;
  return retried([&] { return hostCalls.fsetxattr(fd, name, value, size, 0); }, answer);
}

int hostDuplicate(int fd, int& copy) {
  long answer = -1;
  const int error = retried([&] { return hostCalls.fcntl(fd, F_DUPFD_CLOEXEC, 0); }, answer);
  copy = static_cast<int>(answer);
  return error;
}

namespace {
// Whether the host lacks openat2, learnt at its first refusal of the call;
// every open then takes the walk of safe_path.h.
bool openWithoutLinksKnownMissing = false;
}  // namespace

int hostOpenWithoutLinks(int folder, const char* path, int flags, int& fd) {
  fd = -1;
  if (openWithoutLinksKnownMissing) return ENOSYS;
  struct open_how how {};
  how.flags = static_cast<std::uint64_t>(flags);
  how.resolve = RESOLVE_NO_SYMLINKS;
  long answer = -1;
  const int error =
      retried([&] { return hostCalls.openat2(folder, path, &how, sizeof how); }, answer);
  // A filter that refuses calls it does not know answers EPERM (a true
  // EPERM of an open is rare, and the walk then learns it all the same).
  if (error == ENOSYS || error == EPERM) {
    openWithoutLinksKnownMissing = true;
    return ENOSYS;
  }
  if (error == 0) fd = static_cast<int>(answer);
  return error;
}

int hostReadLink(int folder, const char* path, char* buffer, std::size_t capacity,
                 std::size_t& length) {
  const int error =
      countedCall([&] { return hostCalls.readlinkat(folder, path, buffer, capacity); }, length);
  if (error == 0 && length >= capacity) return ENAMETOOLONG;
  return error;
}

}  // namespace textfile
