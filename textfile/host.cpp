// The host layer: the table of real system calls and the wrappers above it,
// which answer an errno and retry EINTR and short reads and writes.
#include "textfile/host.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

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
// answer is what the call gave, -1 on a failure.
template <class Call>
int retried(Call call, long& answer) {
  for (;;) {
    answer = static_cast<long>(call());
    if (answer != -1) return 0;
    if (errno != EINTR) return lastError();
  }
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

}  // namespace

volatile std::sig_atomic_t hostStopSignal = 0;

// Where not even /dev/null can stand in for a standard stream, the run
// stops before it opens a board file.
constexpr int kStreamsLostStatus = 30;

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
    .umask = ::umask,
    .geteuid = effectiveUser,
    .getpid = ownProcessId,
    .clock_gettime = ::clock_gettime,
};

int hostOpen(int folder, const char* path, int flags, mode_t mode, int& fd) {
  long answer = -1;
  const int error = retried([&] { return hostCalls.openat(folder, path, flags, mode); }, answer);
  fd = static_cast<int>(answer);
  return error;
}

int hostRead(int fd, char* buffer, std::size_t capacity, std::size_t& got) {
  return countedCall([&] { return hostCalls.read(fd, buffer, capacity); }, got);
}

int hostWriteAll(int fd, const char* bytes, std::size_t count, std::size_t& written) {
  written = 0;
  while (written < count) {
    ssize_t n = hostCalls.write(fd, bytes + written, count - written);
    if (n < 0) {
      // A write that a stop signal broke off goes back, so that the run
      // can stop instead of waiting on a console that takes nothing.
      if (errno == EINTR && hostStopSignal == 0) continue;
      return lastError();
    }
    if (n == 0) return ENOSPC;  // a device that takes nothing more is full
    written += static_cast<std::size_t>(n);
  }
  return 0;
}

int hostClose(int fd) {
  if (hostCalls.close(fd) == 0 || errno == EINTR) return 0;
  return lastError();
}

int hostStat(int fd, struct stat& info) {
  return hostCalls.fstat(fd, &info) == 0 ? 0 : lastError();
}

int hostStatAt(int folder, const char* path, struct stat& info, bool followLinks) {
  const int flags = followLinks ? 0 : AT_SYMLINK_NOFOLLOW;
  return hostCalls.fstatat(folder, path, &info, flags) == 0 ? 0 : lastError();
}

int hostRename(int folder, const char* from, const char* to) {
  return hostCalls.renameat(folder, from, folder, to) == 0 ? 0 : lastError();
}

int hostUnlink(int folder, const char* path) {
  return hostCalls.unlinkat(folder, path, 0) == 0 ? 0 : lastError();
}

int hostSetMode(int fd, mode_t mode) {
  long answer = 0;
  return retried([&] { return hostCalls.fchmod(fd, mode); }, answer);
}

int hostSetOwner(int fd, uid_t owner, gid_t group) {
  return hostCalls.fchown(fd, owner, group) == 0 ? 0 : lastError();
}

int hostMayChange(int folder) {
  return hostCalls.faccessat(folder, ".", W_OK | X_OK, AT_EACCESS) == 0 ? 0 : lastError();
}

int hostTryLock(int fd) {
  long answer = 0;
  return retried([&] { return hostCalls.flock(fd, LOCK_EX | LOCK_NB); }, answer);
}

int hostReadFolder(int fd, char* buffer, std::size_t capacity, std::size_t& got) {
  return countedCall([&] { return hostCalls.getdents(fd, buffer, capacity); }, got);
}

int hostWaitWritable(int fd, int timeoutMs) {
  struct pollfd wanted = {fd, POLLOUT, 0};
  int ready = hostCalls.poll(&wanted, 1, timeoutMs);
  if (ready > 0) return 0;
  if (ready == 0) return ETIMEDOUT;
  return lastError();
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

int hostClockNow(struct timespec& now) {
  return hostCalls.clock_gettime(CLOCK_REALTIME, &now) == 0 ? 0 : lastError();
}

void hostKeepStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    struct stat info;
    if (hostCalls.fstat(fd, &info) == 0 || errno != EBADF) continue;
    // The lowest free number is fd itself: the ones below it are open.
    int opened = -1;
    if (hostOpen(kCurrentFolder, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0, opened) != 0) {
      _exit(kStreamsLostStatus);
    }
  }
}

void hostCatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = noteStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked write comes back with EINTR
  constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
  for (int signal : kStopSignals) hostCalls.sigaction(signal, &action, nullptr);
  hostIgnoreBrokenPipe();
}

void hostIgnoreBrokenPipe() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  hostCalls.sigaction(SIGPIPE, &ignore, nullptr);
}

}  // namespace textfile
