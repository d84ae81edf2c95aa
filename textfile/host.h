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
// answers 0 or the errno of the failure, and each makes its call again as
// long as it is interrupted (EINTR), but for three: a close, which Linux has
// done even then; the clock, which is never interrupted; and the two calls
// that may wait for as long as it takes (the wait on the console and a
// write), which give EINTR back once a stop signal has come, so that the
// run can stop. A write is looped here until every byte is taken; a read
// answers what one read gave, and its caller (the record file service's
// buffer, open_files.cpp) reads again as it needs. status.h turns an errno
// into a file status in one function.
//
// Stop signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT) are only noted here; the
// run acts on them at its next safe point (run.h, stopIfSignalled).
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <csignal>
#include <cstddef>
#include <cstdint>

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
  int (*sigprocmask)(int how, const sigset_t* set, sigset_t* old);
  int (*raise)(int signal);
  int (*setrlimit)(int resource, const struct rlimit* limit);
  mode_t (*umask)(mode_t mask);
  uid_t (*geteuid)();
  pid_t (*getpid)();
  int (*chdir)(const char* path);
  int (*statx)(int folder, const char* path, int flags, unsigned mask, struct statx* info);
  int (*linkat)(int fromFolder, const char* from, int toFolder, const char* to, int flags);
  ssize_t (*flistxattr)(int fd, char* names, std::size_t size);
  ssize_t (*listxattrat)(int folder, const char* path, int flags, char* names, std::size_t size);
  ssize_t (*fgetxattr)(int fd, const char* name, void* value, std::size_t size);
  int (*fsetxattr)(int fd, const char* name, const void* value, std::size_t size, int flags);
  int (*fcntl)(int fd, int command, int argument);
  // Opens path only where no link lies on it (openat2 with
  // RESOLVE_NO_SYMLINKS); how is a struct open_how.
  long (*openat2)(int folder, const char* path, const void* how, std::size_t size);
  ssize_t (*readlinkat)(int folder, const char* path, char* buffer, std::size_t size);
  int (*clock_gettime)(clockid_t clock, struct timespec* now);
  pid_t (*tcgetpgrp)(int fd);
  pid_t (*getpgrp)();
  off_t (*lseek)(int fd, off_t offset, int whence);
  // poll with the signal mask set to mask for the wait alone.
  int (*ppoll)(struct pollfd* fds, nfds_t count, const struct timespec* timeout,
               const sigset_t* mask);
};

extern HostCalls hostCalls;

// The current directory as a folder descriptor for the *at calls.
constexpr int kCurrentFolder = AT_FDCWD;

// How a folder is opened to read its entries or to work in it by the *at
// calls: a folder only (ENOTDIR for anything else), never inherited.
constexpr int kReadFolder = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// Opens path (relative to folder); fd is set on success.
int hostOpen(int folder, const char* path, int flags, mode_t mode, int& fd);
// Opens path as hostOpen does, for an open that may wait on another
// process (the break of a lease on the file): EINTR is given back once a
// stop signal has come, so that the run can stop.
int hostOpenWaiting(int folder, const char* path, int flags, int& fd);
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
// Waits until fd takes bytes, for as long as that takes, as a blocking
// write would: 0, EINTR once a stop signal has come, or the errno. Where
// breakOffForStop is set, a stop signal noted before the wait answers EINTR
// at once, also one that comes just before the wait begins; a stopping
// run's hand-over of its console waits without it.
int hostWaitWritable(int fd, bool breakOffForStop = true);
bool hostIsTerminal(int fd);
mode_t hostCreationMask();
uid_t hostEffectiveUser();
pid_t hostProcessId();
// Makes path the current folder: the run's folder, before the run starts.
int hostChangeFolder(const char* path);
// The file attribute flags (STATX_ATTR_*) of the entry path in folder that
// the file system reports; followLinks judges a link by what it leads to.
int hostFileFlags(int folder, const char* path, bool followLinks, std::uint64_t& flags);
// The entry path in folder itself (a link is not followed) and its file
// attribute flags, in one look. Where the kernel has no statx, the entry
// comes from fstatat and flags answers flagsError ENOSYS.
int hostStatEntry(int folder, const char* path, struct stat& info, std::uint64_t& flags,
                  int& flagsError);
// Whether the effective user may open the entry path in folder (links
// followed) for writing, as an open judges it: 0, or the errno.
int hostMayWrite(int folder, const char* path);
// The same for reading.
int hostMayRead(int folder, const char* path);
// Gives the open file fd, created without a name, the name to in folder:
// by the descriptor itself, else through /proc/self/fd where the kernel
// refuses that.
int hostLinkOpenFile(int fd, int folder, const char* to);
// The names of fd's extended attributes, each ended by a NUL.
int hostListAttributes(int fd, char* names, std::size_t capacity, std::size_t& got);
// The same of the entry path in folder, a link not followed, without opening
// it: ENOSYS where the kernel has no listxattrat.
int hostListEntryAttributes(int folder, const char* path, char* names, std::size_t capacity,
                            std::size_t& got);
int hostGetAttribute(int fd, const char* name, char* value, std::size_t capacity, std::size_t& got);
int hostSetAttribute(int fd, const char* name, const char* value, std::size_t size);
// A second descriptor of fd's open file (close-on-exec): it keeps fd's lock
// once fd is closed.
int hostDuplicate(int fd, int& copy);
// The wall clock (CLOCK_REALTIME), the clock that file systems stamp with.
int hostClockNow(struct timespec& now);
// The clock that only goes forward (CLOCK_MONOTONIC), for how long the run
// has gone on; read without entering the kernel on Linux.
int hostSteadyNow(struct timespec& now);
// Whether fd takes bytes at once, asked without waiting: false where it
// would block, where the ask failed, or where a signal broke it off.
bool hostWritableNow(int fd);
// Whether this process is in the foreground of the terminal fd: a job sent
// to the background (zazeduv >run.log &) is not.
bool hostInForeground(int fd);
// Moves fd's offset as lseek does, whence SEEK_SET, SEEK_DATA or SEEK_HOLE;
// at is where it now stands. SEEK_DATA answers ENXIO where no data lies at
// or past offset (the rest of the file is a hole).
int hostSeek(int fd, std::uint64_t offset, int whence, std::uint64_t& at);

// Opens /dev/null on each of standard input, output and error that is not
// open, so that no file the run opens takes their numbers: a console line
// must never land in a DIR listing file. Answers the errno where it cannot.
int hostKeepStandardStreams();

// Notes SIGINT, SIGTERM, SIGHUP and SIGQUIT from now on instead of ending at
// once; a stop signal that was ignored when the run started (nohup, a
// background job) stays ignored. Ignores SIGPIPE, so that a reader that goes
// away cannot kill the run halfway through a file, and SIGXFSZ, so that a
// write past the file size limit fails with EFBIG (no room) instead of
// killing the run with its temporary file left. Blocking calls are not
// restarted after a signal.
void hostCatchStopSignals();
// Gives every stop signal that hostCatchStopSignals caught its default
// action back: once a stopping run has removed its temporary files, a second
// stop signal ends it at once, even while it waits on the console.
void hostReleaseStopSignals();
// Ends the process by signal with its default action, so that the parent
// sees it killed by that signal (a calling shell loop stops). No core file
// is written: the run has already stopped in good order. Returns only where
// the signal could not end the process.
void hostRaiseDefault(int signal);
// A console reader that goes away gives EPIPE instead of ending the process.
void hostIgnoreBrokenPipe();
// The stop signal caught so far, or 0. Read at every record, so inline.
extern volatile std::sig_atomic_t hostStopSignal;
inline int hostCaughtSignal() {
  return hostStopSignal;
}

// A folder's entries as getdents64 writes them into the buffer, one record
// after another: the layout that hostNextFolderEntry reads, and that a
// test's stand-in for the call writes.
struct HostFolderEntry {
  unsigned long long inode;
  long long offset;
  unsigned short recordLength;
  unsigned char type;
  char name[1];
};

// One entry of a folder, as hostNextFolderEntry gives it: the fields
// copied out of the kernel's record, the name in the reader's buffer.
struct FolderEntry {
  const char* name;  // NUL-terminated; good until the next read of the folder
  std::size_t nameLength;
  unsigned read;  // which read of the folder gave it, from 1
};

// The folder reader: the entries of one open folder at a time, read whole
// buffers at a time (32 KiB, the reader's own) and given one by one. The
// folder index, the sweep of leftover temporary files and the check's look
// for case twins read folders this way; none reads one while another read
// is under way, so they share the buffer.
constexpr std::size_t kFolderReadSize = std::size_t{32} * 1024;
// Starts the read of the open folder fd from where its offset stands.
void hostStartFolderRead(int fd);
// The next entry of the folder being read: true with entry set, or false at
// the end of the folder and where a read failed (error, else 0).
bool hostNextFolderEntry(FolderEntry& entry, int& error);

// Whether two stats describe one file: the same device and inode.
inline bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
// Whether two of a stat's times are the same to the nanosecond: a file
// whose change time is as it was has had no write, rename or attribute set
// since.
inline bool sameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// What tells that a file is the one looked at before and unchanged since:
// the same file, size, modification and change times. The folder index
// keeps a folder's, the listing comparison the compared file's.
struct FileStamp {
  dev_t device;
  ino_t inode;
  struct timespec modified;
  struct timespec changed;
  off_t size;
};
inline FileStamp stampOf(const struct stat& info) {
  return FileStamp{info.st_dev, info.st_ino, info.st_mtim, info.st_ctim, info.st_size};
}
inline bool sameStamp(const FileStamp& a, const FileStamp& b) {
  return a.device == b.device && a.inode == b.inode && sameTime(a.modified, b.modified) &&
         sameTime(a.changed, b.changed) && a.size == b.size;
}

// Opens path (relative to folder) as hostOpen does, but only where no
// component of it, the last included, is a link: ELOOP where one is, and
// ENOSYS where the host has no such open (an older kernel, or a filter that
// answers EPERM for calls it does not know). Takes no mode: it never creates.
int hostOpenWithoutLinks(int folder, const char* path, int flags, int& fd);
// The target of the link path in folder ("" for a descriptor of the link
// itself, opened with O_PATH | O_NOFOLLOW), not NUL-terminated; length is
// its length. ENAMETOOLONG where it does not fit in capacity.
int hostReadLink(int folder, const char* path, char* buffer, std::size_t capacity,
                 std::size_t& length);

}  // namespace textfile
