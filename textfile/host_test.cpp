// The host layer's wrappers retry a call that a signal interrupted (EINTR),
// each of them, however often it comes; only the console's wait and write
// give EINTR back, and only once a stop signal has come, so that the run
// can stop instead of waiting on a console that takes nothing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"
#include "textfile/host.h"

namespace {

using testing_support::fileExists;
using testing_support::inFolder;
using testing_support::ScratchFolder;
using testing_support::writeFile;
using textfile::hostCalls;
using textfile::kCurrentFolder;

textfile::HostCalls realCalls{};
int interruptions = 0;  // calls still to fail with EINTR before the real one

bool interrupted() {
  if (interruptions == 0) return false;
  --interruptions;
  errno = EINTR;
  return true;
}

// Every call of the table that can wait fails with EINTR while interruptions
// last, then is the real call.
void interruptCalls() {
  realCalls = hostCalls;
  hostCalls.openat = [](int folder, const char* path, int flags, mode_t mode) {
    return interrupted() ? -1 : realCalls.openat(folder, path, flags, mode);
  };
  hostCalls.read = [](int fd, void* buffer, std::size_t count) -> ssize_t {
    return interrupted() ? -1 : realCalls.read(fd, buffer, count);
  };
  hostCalls.write = [](int fd, const void* bytes, std::size_t count) -> ssize_t {
    return interrupted() ? -1 : realCalls.write(fd, bytes, count);
  };
  hostCalls.fstat = [](int fd, struct stat* info) {
    return interrupted() ? -1 : realCalls.fstat(fd, info);
  };
  hostCalls.fstatat = [](int folder, const char* path, struct stat* info, int flags) {
    return interrupted() ? -1 : realCalls.fstatat(folder, path, info, flags);
  };
  hostCalls.renameat = [](int fromFolder, const char* from, int toFolder, const char* to) {
    return interrupted() ? -1 : realCalls.renameat(fromFolder, from, toFolder, to);
  };
  hostCalls.unlinkat = [](int folder, const char* path, int flags) {
    return interrupted() ? -1 : realCalls.unlinkat(folder, path, flags);
  };
  hostCalls.fchmod = [](int fd, mode_t mode) {
    return interrupted() ? -1 : realCalls.fchmod(fd, mode);
  };
  hostCalls.fchown = [](int fd, uid_t owner, gid_t group) {
    return interrupted() ? -1 : realCalls.fchown(fd, owner, group);
  };
  hostCalls.faccessat = [](int folder, const char* path, int mode, int flags) {
    return interrupted() ? -1 : realCalls.faccessat(folder, path, mode, flags);
  };
  hostCalls.flock = [](int fd, int operation) {
    return interrupted() ? -1 : realCalls.flock(fd, operation);
  };
  hostCalls.getdents = [](int fd, void* buffer, std::size_t size) -> long {
    return interrupted() ? -1 : realCalls.getdents(fd, buffer, size);
  };
  hostCalls.poll = [](struct pollfd* fds, nfds_t count, int timeoutMs) {
    return interrupted() ? -1 : realCalls.poll(fds, count, timeoutMs);
  };
  hostCalls.ppoll = [](struct pollfd* fds, nfds_t count, const struct timespec* timeout,
                       const sigset_t* mask) {
    return interrupted() ? -1 : realCalls.ppoll(fds, count, timeout, mask);
  };
}

struct WrapperCase {
  const char* name;
  // Makes the wrapper's call on the file "file" (open on fd) of the
  // current folder; answers what the wrapper answered.
  std::function<int(int fd)> call;
  // What the call did, where it changed something.
  std::function<bool()> done;
};

TEST(Host, EveryWrapperRetriesAnInterruptedCall) {
  char buffer[4096];
  std::size_t count = 0;
  struct stat info;
  const WrapperCase cases[] = {
      {"open",
       [](int) {
         int fd = -1;
         return textfile::hostOpen(kCurrentFolder, "file", O_RDONLY, 0, fd);
       },
       nullptr},
      {"read", [&](int fd) { return textfile::hostRead(fd, buffer, sizeof buffer, count); },
       [&] { return count == 5; }},
      {"write all", [&](int fd) { return textfile::hostWriteAll(fd, "bytes", 5, count); },
       [&] { return count == 5; }},
      {"stat", [&](int fd) { return textfile::hostStat(fd, info); }, nullptr},
      {"stat in a folder, link followed or not",
       [&](int) {
         return textfile::hostStatAt(kCurrentFolder, "file", info, true) +
                textfile::hostStatAt(kCurrentFolder, "file", info, false);
       },
       nullptr},
      {"rename", [](int) { return textfile::hostRename(kCurrentFolder, "file", "moved"); },
       [] { return fileExists("moved") && !fileExists("file"); }},
      {"unlink", [](int) { return textfile::hostUnlink(kCurrentFolder, "file"); },
       [] { return !fileExists("file"); }},
      {"set the mode", [](int fd) { return textfile::hostSetMode(fd, 0640); },
       [] {
         struct stat now;
         return ::stat("file", &now) == 0 && (now.st_mode & 07777) == 0640;
       }},
      {"set the owner", [](int fd) { return textfile::hostSetOwner(fd, ::geteuid(), ::getegid()); },
       nullptr},
      {"may change the folder", [](int) { return textfile::hostMayChange(kCurrentFolder); },
       nullptr},
      {"lock", [](int fd) { return textfile::hostTryLock(fd); }, nullptr},
      {"read a folder",
       [&](int) {
         const int folder = ::open(".", O_RDONLY | O_DIRECTORY);
         if (folder < 0) return -1;
         return textfile::hostReadFolder(folder, buffer, sizeof buffer, count);
       },
       [&] { return count > 0; }},
      {"wait until the file takes bytes", [](int fd) { return textfile::hostWaitWritable(fd); },
       nullptr},
  };
  for (const WrapperCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    writeFile(folder.at("file"), "bytes");
    inFolder(folder, [&] {
      const int fd = ::open("file", O_RDWR);
      ASSERT_GE(fd, 0);
      interruptCalls();
      interruptions = 3;
      EXPECT_EQ(c.call(fd), 0);
      EXPECT_EQ(interruptions, 0) << "the call was not made";
      if (c.done) {
        EXPECT_TRUE(c.done()) << "the call did not do its work";
      }
    });
  }
}

// Once a stop signal has come, the console's wait and write answer EINTR
// instead of waiting again; every other call is still made again.
TEST(Host, OnlyTheConsolesWaitAndWriteBreakOffForAStopSignal) {
  ScratchFolder folder;
  writeFile(folder.at("file"), "bytes");
  inFolder(folder, [] {
    const int fd = ::open("file", O_RDWR);
    ASSERT_GE(fd, 0);
    interruptCalls();
    textfile::hostStopSignal = SIGINT;
    std::size_t written = 0;
    interruptions = 1;
    EXPECT_EQ(textfile::hostWriteAll(fd, "bytes", 5, written), EINTR);
    interruptions = 1;
    EXPECT_EQ(textfile::hostWaitWritable(fd), EINTR);
    interruptions = 1;
    struct stat info;
    EXPECT_EQ(textfile::hostStat(fd, info), 0);
    EXPECT_EQ(interruptions, 0);
  });
}

// A stop signal that comes after the wait on a full console has looked for
// one, just before it begins to wait, breaks the wait off: it is held until
// the wait lets it in, instead of being taken before a wait without end.
TEST(Host, StopSignalJustBeforeTheConsoleWaitBreaksItOff) {
  ScratchFolder folder;
  inFolder(folder, [] {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
    char page[4096] = {};
    while (::write(ends[1], page, sizeof page) > 0) {
    }
    textfile::hostCatchStopSignals();
    static textfile::HostCalls real = hostCalls;
    hostCalls.ppoll = [](struct pollfd* fds, nfds_t count, const struct timespec* timeout,
                         const sigset_t* mask) {
      ::kill(::getpid(), SIGTERM);
      return real.ppoll(fds, count, timeout, mask);
    };
    ::alarm(10);  // a wait that is not broken off ends the test's child
    EXPECT_EQ(textfile::hostWaitWritable(ends[1]), EINTR);
    EXPECT_EQ(textfile::hostCaughtSignal(), SIGTERM);
  });
}

}  // namespace
