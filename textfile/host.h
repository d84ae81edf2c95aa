// The host layer: the one place where the record file service, DOS names
// and the console meet the operating system.
//
// Every system call of textfile/ goes through the table hostCalls, one entry
// per call, filled with the real POSIX calls. A test binary may point an
// entry at a function of its own to make a chosen call fail with a chosen
// errno, or to act between two calls (plant a link after a delete, append to
// a file after its open); the program itself never changes the table.
//
// Above the table sit the wrappers that the rest of textfile/ uses. Each
// answers 0 or the errno of the failure; EINTR is retried and short reads
// and writes are looped here and nowhere above. record_file.cpp turns an
// errno into a file status in one function.
//
// Stop signals (SIGINT, SIGTERM, SIGHUP) are only noted here; the run acts
// on them at its next safe point (console.h, stopIfSignalled).
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <csignal>
#include <cstddef>

namespace textfile {

struct HostCalls {
  int (*openat)(int folder, const char* path, int flags, mode_t mode);
  ssize_t (*read)(int fd, void* buffer, std::size_t count);
  ssize_t (*write)(int fd, const void* bytes, std::size_t count);
  int (*close)(int fd);
  int (*fstat)(int fd, struct stat* info);
  int (*fstatat)(int folder, const char* path, struct stat* info, int flags);
  int (*renameat)(int fromFolder, const char* from, int toFolder, const char* to);
  int (*unlinkat)(int folder, const char* path, int flags);
  int (*fchmod)(int fd, mode_t mode);
  int (*fchown)(int fd, uid_t owner, gid_t group);
  int (*faccessat)(int folder, const char* path, int mode, int flags);
  int (*flock)(int fd, int operation);
  long (*getdents)(int fd, void* buffer, std::size_t size);
  int (*poll)(struct pollfd* fds, nfds_t count, int timeoutMs);
  int (*isatty)(int fd);
  int (*sigaction)(int signal, const struct sigaction* action, struct sigaction* old);
  mode_t (*umask)(mode_t mask);
  uid_t (*geteuid)();
  pid_t (*getpid)();
  int (*clock_gettime)(clockid_t clock, struct timespec* now);
};

extern HostCalls hostCalls;

// The current directory as a folder descriptor for the *at calls.
constexpr int kCurrentFolder = AT_FDCWD;

// Opens path (relative to folder); fd is set on success.
int hostOpen(int folder, const char* path, int flags, mode_t mode, int& fd);
// Reads up to capacity bytes; got is 0 at the end of the file.
int hostRead(int fd, char* buffer, std::size_t capacity, std::size_t& got);
// Writes all count bytes; on failure written holds how many reached the host.
int hostWriteAll(int fd, const char* bytes, std::size_t count, std::size_t& written);
// Closes fd. An EINTR still leaves it closed on Linux, so it counts as done.
int hostClose(int fd);
int hostStat(int fd, struct stat& info);
// The entry path in folder: followLinks judges a link by what it leads to.
int hostStatAt(int folder, const char* path, struct stat& info, bool followLinks);
int hostRename(int folder, const char* from, const char* to);
int hostUnlink(int folder, const char* path);
int hostSetMode(int fd, mode_t mode);
int hostSetOwner(int fd, uid_t owner, gid_t group);
// Whether the effective user may create and remove entries in folder.
int hostMayChange(int folder);
// An exclusive flock that never waits: EWOULDBLOCK where another holds it.
int hostTryLock(int fd);
// Reads the next entries of an open folder into buffer; got is 0 at its end.
int hostReadFolder(int fd, char* buffer, std::size_t capacity, std::size_t& got);
// Waits until fd takes bytes, for at most timeoutMs: 0, or ETIMEDOUT.
int hostWaitWritable(int fd, int timeoutMs);
bool hostIsTerminal(int fd);
mode_t hostCreationMask();
uid_t hostEffectiveUser();
pid_t hostProcessId();
// The wall clock (CLOCK_REALTIME), the clock that file systems stamp with.
int hostClockNow(struct timespec& now);

// Opens /dev/null on each of standard input, output and error that is not
// open, so that no file the run opens takes their numbers: a console line
// must never land in a DIR listing file.
void hostKeepStandardStreams();

// Notes SIGINT, SIGTERM and SIGHUP from now on instead of ending at once,
// and ignores SIGPIPE, so that a reader that goes away cannot kill the run
// halfway through a file. Blocking calls are not restarted after a signal.
void hostCatchStopSignals();
// A console reader that goes away gives EPIPE instead of ending the process.
void hostIgnoreBrokenPipe();
// The stop signal caught so far, or 0. Read at every record, so inline.
extern volatile std::sig_atomic_t hostStopSignal;
inline int hostCaughtSignal() {
  return hostStopSignal;
}

// Folder entries as getdents64 gives them.
struct HostFolderEntry {
  unsigned long long inode;
  long long offset;
  unsigned short recordLength;
  unsigned char type;
  char name[1];
};

}  // namespace textfile
