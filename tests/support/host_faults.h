// Faults of the host, caused through the host layer's table of system calls:
// a chosen call fails with a chosen errno, or an action runs just before it,
// deterministically and without a tracer. Used in a child process (the table
// belongs to the process), by unit tests and by whole runs of the driver.
#pragma once

namespace testing_support {

enum class HostCall {
  kOpen,   // openat (and openat2), also of folders
  kRead,   // read of an open file
  kWrite,  // write of a file or of the console
  kClose,
  kRename,
  kUnlink,
  kSetMode,       // fchmod
  kReadFolder,    // getdents64
  kUnnamedOpen,   // openat of an unnamed temporary file (O_TMPFILE), which kOpen leaves out
  kStat,          // fstat of an open file or folder
  kLock,          // flock
  kLink,          // linkat
  kSetAttribute,  // fsetxattr
  kStatAt,        // fstatat (stat and lstat) of a path
  // The calls below are counted on their own, beside any kind above that
  // also counts them (an openat2 is also a kOpen, a statx of an entry also
  // a kStatAt).
  kOpenWithoutLinks,     // openat2
  kStatx,                // every statx, also the one for the flags alone
  kListEntryAttributes,  // listxattrat of a path
  kListAttributes,       // flistxattr
  kGetAttribute,         // fgetxattr
  kReadLink,             // readlinkat
  kSeek,                 // lseek
};

// The nth call from now (1 is the next one) of call, and the count - 1 calls
// after it, fail with error. Where pathPart is given, only calls whose path
// holds it count (open, rename, unlink, fstatat). Calls on standard output and
// standard error count only where pathPart is "console", and then only they.
// For kClose, a pathPart of "for writing" counts only descriptors open for
// writing.
void failHostCall(HostCall call, int error, int nth = 1, int count = 1,
                  const char* pathPart = nullptr);

// Runs action just before the nth call from now of call (once).
void beforeHostCall(HostCall call, void (*action)(), int nth = 1, const char* pathPart = nullptr);

// Puts the real calls back and forgets every fault.
void restoreHostCalls();

}  // namespace testing_support
