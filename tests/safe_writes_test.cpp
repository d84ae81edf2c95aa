// Whole runs that replace DIR listing files where others can reach the board:
// links planted in the DIR folder, case twins that lead out of the board, a
// run stopped at any point between a DIR listing file's delete and its close
// (a module abort, no room, no file descriptor, a signal), a second run on
// the same board, two boards sharing a DIR folder, a listing source that
// grows while it is read, folders that cannot be read, a CNAMES past the
// highest conference number, and a console that would block.
//
// A run is either the built program, or the driver in a child of the test
// whose host calls a test fault makes fail (host_faults.h). A DIR listing
// file is always replaced whole or not at all: afterwards it holds its old
// bytes or the complete new listing, and no temporary file is left.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver/zazeduv.h"
#include "tests/board_builder.h"
#include "tests/support/host_faults.h"
#include "textfile/temporary_name.h"

namespace {

using namespace board;
using testing_support::entriesOf;
using testing_support::HostCall;
using testing_support::makeFolders;
using testing_support::runInChild;

constexpr int kBoardBusy = textfile::kBoardBusyStatus;
constexpr std::size_t kServiceBuffer = textfile::kBufferSize;

using Names = std::vector<std::string>;

// ---------------------------------------------------------------------------
// The board of these tests: conference 0 "Main Board" lists, in MAIN.LST,
// the one directory FILES\ ("Board files"), whose DIR listing file the
// record names OUT\DIR1 unless a test names another.

const std::string kDescription = "Board files";
const std::string kSourcePath = "FILES/QVFILES.BBS";
const std::string kOldListing =
    dirListing({entryLine("OLD.ZIP", "99", "12-31-89", "The listing of the last run")});

void writeBoard(const std::string& root, const std::string& source) {
  writeSettingsChain(root, cnamesFile({{"Main Board", "MAIN.LST"}}));
  writeFile(root + "/MAIN.LST", dirListFile({{"OUT\\DIR1", "FILES\\", kDescription}}));
  writeFile(root + "/" + kSourcePath, source);
  makeFolders(root + "/OUT");
}

// What a run prints up to the conversion of the directory, and in all.
std::string consoleToTheDirectory() {
  return conferenceLines(0, "Main Board") + directoryLine(kDescription);
}
std::string wholeConsole() {
  return consoleToTheDirectory() + kEndLine;
}

// A listing source of file entries and the DIR listing file it makes: one
// entry line each, the size without its comma.
struct Listing {
  std::string source;
  std::string dirFile;
};

Listing listingOf(unsigned entries, char letter = 'F') {
  std::string source;
  std::vector<std::string> lines;
  lines.reserve(entries);
  for (unsigned n = 0; n < entries; ++n) {
    char name[16];
    char text[48];
    std::snprintf(name, sizeof name, "%c%07u.ZIP", letter, n);
    std::snprintf(text, sizeof text, "File number %u of the listing", n);
    source += std::string(name) + "    1,234  01-02-93  " + text + "\r\n";
    lines.push_back(entryLine(name, "1234", "01-02-93", text));
  }
  return {source, dirListing(lines)};
}

// What an entry is, links not followed: "none", "folder", "link to T", or
// "file" and its bytes.
std::string entryAt(const std::string& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return "none";
  if (S_ISDIR(info.st_mode)) return "folder";
  if (S_ISLNK(info.st_mode)) {
    char target[4096];
    const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
    return "link to " + std::string(target, length > 0 ? static_cast<std::size_t>(length) : 0);
  }
  if (!S_ISREG(info.st_mode)) return "special";
  return "file " + readFile(path);
}

// Where the file system has no unnamed files, the temporary file is made
// under a name of its own.
void forceNamedTemporary() {
  testing_support::failHostCall(HostCall::kUnnamedOpen, EOPNOTSUPP, 1, 1 << 30);
}

// The driver run in a child of the test, after arm has set up its faults.
ChildResult runWithFaults(const std::string& root, void (*arm)()) {
  return runInChild(
      [arm] {
        if (arm != nullptr) arm();
        driver::ZAZEDUV();
      },
      root);
}

// ---------------------------------------------------------------------------
// The built program as a process of its own, for signals and for runs side
// by side.

struct LiveRun {
  pid_t pid = -1;
  int output = -1;
  int errors = -1;
  bool ended = false;  // already reaped; status holds how it ended
  int status = 0;
};

// With ignoredSignal, the program starts with that signal ignored, as under
// nohup or as a background job.
LiveRun startProgram(const std::string& root, int consoleFd = -1, int ignoredSignal = 0) {
  int output[2];
  int errors[2];
  if (::pipe(output) != 0 || ::pipe(errors) != 0) throw std::runtime_error("pipe failed");
  LiveRun run;
  run.pid = ::fork();
  if (run.pid < 0) throw std::runtime_error("fork failed");
  if (run.pid == 0) {
    ::dup2(consoleFd >= 0 ? consoleFd : output[1], STDOUT_FILENO);
    ::dup2(errors[1], STDERR_FILENO);
    const int devNull = ::open("/dev/null", O_RDONLY);
    if (devNull >= 0) ::dup2(devNull, STDIN_FILENO);
    if (::chdir(root.c_str()) != 0) _exit(125);
    if (ignoredSignal != 0) ::signal(ignoredSignal, SIG_IGN);
    ::alarm(120);
    ::execl(ZAZEDUV_BINARY, ZAZEDUV_BINARY, static_cast<char*>(nullptr));
    _exit(126);
  }
  ::close(output[1]);
  ::close(errors[1]);
  run.output = output[0];
  run.errors = errors[0];
  return run;
}

// Reads the run's standard output and standard error to their ends and
// reaps it.
ChildResult finishProgram(LiveRun& run) {
  ChildResult result = testing_support::readOutputs(run.output, run.errors);
  if (!run.ended) {
    while (::waitpid(run.pid, &run.status, 0) < 0 && errno == EINTR) {
    }
    run.ended = true;
  }
  testing_support::noteEnd(run.status, result);
  return result;
}

// The path through /proc of the unnamed file that the run has open in
// folder while it writes a listing there, or "" where it has none.
std::string unnamedFileOf(pid_t pid, const std::string& folder) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const std::string& fd : entriesOf(fds)) {
    char target[4096];
    const std::string path = fds + "/" + fd;
    const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
    if (length > 0 && std::string(target, length).rfind(folder + "/#", 0) == 0) return path;
  }
  return "";
}

// A pipe that holds one page, so that a console fills it at once: its size
// in size.
void makeOnePagePipe(int (&ends)[2], int& size) {
  ASSERT_EQ(::pipe(ends), 0);
  ::fcntl(ends[1], F_SETPIPE_SZ, 4096);
  size = ::fcntl(ends[1], F_GETPIPE_SZ);
}

// Waits, for at most limit, until the pipe behind readEnd holds size bytes;
// answers what it holds.
int waitUntilFull(int readEnd, int size, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int waiting = 0;
  while (::ioctl(readEnd, FIONREAD, &waiting) == 0 && waiting < size &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return waiting;
}

// Everything readEnd gives up to its end (or a failure), then closes it.
std::string readToEnd(int readEnd) {
  std::string bytes;
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(readEnd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(readEnd);
  return bytes;
}

// Waits until the run writes its (unnamed) temporary file in folder and
// stops it there (SIGSTOP). Answers true when it stopped while writing, with
// at least two of the service's buffers of the final size still to come, so
// that it has not reached the close yet. Otherwise (it was too quick) the
// run is let go on, and the caller tries again on a fresh board.
bool stopWhileWriting(LiveRun& run, const std::string& folder, std::size_t finalSize) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  struct stat info;
  while (unnamedFileOf(run.pid, folder).empty()) {
    if (::waitpid(run.pid, &run.status, WNOHANG) == run.pid) {
      run.ended = true;
      return false;
    }
    if (std::chrono::steady_clock::now() > deadline) return false;
    const struct timespec pause { 0, 20 * 1000 };
    ::nanosleep(&pause, nullptr);
  }
  ::kill(run.pid, SIGSTOP);
  int status = 0;
  while (::waitpid(run.pid, &status, WUNTRACED) < 0 && errno == EINTR) {
  }
  if (!WIFSTOPPED(status)) {
    run.ended = true;
    run.status = status;
    return false;
  }
  const std::string temporary = unnamedFileOf(run.pid, folder);
  const bool midway = !temporary.empty() && ::stat(temporary.c_str(), &info) == 0 &&
                      static_cast<std::size_t>(info.st_size) + 2 * kServiceBuffer < finalSize;
  if (!midway) ::kill(run.pid, SIGCONT);
  return midway;
}

// A listing big enough that writing it takes a while.
const Listing& bigListing() {
  static const Listing listing = listingOf(300000);
  return listing;
}

// ---------------------------------------------------------------------------
// What the run writes is a new file under the DIR file's own name, whatever
// entry is put there.

// Replaces OUT/DIR1 with a link to ../victim in one step, as a hostile user
// of the DIR folder would, while the run replaces the listing.
void plantLinkToVictim() {
  ::unlink("OUT/.planted");
  if (::symlink("../victim", "OUT/.planted") != 0 || ::rename("OUT/.planted", "OUT/DIR1") != 0) {
    std::perror("planting the link");
  }
}

TEST(SafeWrites, LinkPlantedWhileTheListingIsWrittenIsReplacedNotFollowed) {
  struct Case {
    const char* name;
    bool oldListing;
    void (*arm)();
  };
  const Case cases[] = {
      {"before the temporary file is created", true,
       +[] { testing_support::beforeHostCall(HostCall::kUnnamedOpen, plantLinkToVictim); }},
      {"before the temporary file is created, no old listing", false,
       +[] { testing_support::beforeHostCall(HostCall::kUnnamedOpen, plantLinkToVictim); }},
      {"before a named temporary file is created", true,
       +[] {
         forceNamedTemporary();
         testing_support::beforeHostCall(HostCall::kOpen, plantLinkToVictim, 1,
                                         textfile::kTemporaryMark);
       }},
      {"before a named temporary file is created, no old listing", false,
       +[] {
         forceNamedTemporary();
         testing_support::beforeHostCall(HostCall::kOpen, plantLinkToVictim, 1,
                                         textfile::kTemporaryMark);
       }},
      {"just before the rename", true,
       +[] { testing_support::beforeHostCall(HostCall::kRename, plantLinkToVictim, 1, "DIR1"); }},
  };
  const Listing listing = listingOf(3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    writeBoard(folder.path(), listing.source);
    writeFile(folder.at("victim"), "the victim's own bytes\n");
    if (c.oldListing) writeFile(folder.at("OUT/DIR1"), kOldListing);
    FileMap before = snapshot(folder.path());

    ChildResult run = runWithFaults(folder.path(), c.arm);
    EXPECT_EQ(run.exitStatus, 0) << run.errors;
    EXPECT_EQ(run.console, wholeConsole());
    EXPECT_EQ(entryAt(folder.at("OUT/DIR1")), "file " + listing.dirFile);
    EXPECT_EQ(entriesOf(folder.at("OUT")), Names{"DIR1"});
    before.erase("OUT/DIR1");
    expectFiles(folder.path(), before, {{"OUT/DIR1", listing.dirFile}});
  }
}

// The record names OUT\DIR1; the folder holds a link in another letter case
// that leads out of the board. Only the entry that the name resolves to is
// replaced, and a link is replaced as an entry, never written through.
TEST(SafeWrites, CaseTwinLinkOutOfTheBoardIsNeverWrittenThrough) {
  struct Case {
    const char* name;
    bool regularDir1;  // OUT/DIR1, the exact spelling, holds the old listing
    bool twinIsLink;   // OUT/dir1 -> ../outside/victim, else a regular old listing
    std::string dir1After;
  };
  const std::string victimLink = "link to ../outside/victim";
  const Case cases[] = {
      {"a regular DIR1 beside the twin link", true, true, victimLink},
      {"the twin link alone", false, true, "none"},
      {"a regular twin alone", false, false, "none"},
  };
  const Listing listing = listingOf(3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder scratch;
    const std::string root = scratch.at("board");
    writeBoard(root, listing.source);
    writeFile(scratch.at("outside/victim"), "outside the board\n");
    if (c.regularDir1) writeFile(root + "/OUT/DIR1", kOldListing);
    if (c.twinIsLink) {
      ASSERT_EQ(::symlink("../outside/victim", (root + "/OUT/dir1").c_str()), 0);
    } else {
      writeFile(root + "/OUT/dir1", kOldListing);
    }

    ChildResult run = runProgram(root);
    EXPECT_EQ(run.exitStatus, 0) << run.errors;
    EXPECT_EQ(run.console, wholeConsole());
    EXPECT_EQ(readFile(scratch.at("outside/victim")), "outside the board\n");
    EXPECT_EQ(entryAt(root + "/OUT/DIR1"), "file " + listing.dirFile);
    EXPECT_EQ(entryAt(root + "/OUT/dir1"), c.dir1After);
  }
}

// ---------------------------------------------------------------------------
// A run stopped between the delete and the close leaves the DIR listing file
// as it was, and no temporary file.

TEST(SafeWrites, StoppedRunLeavesTheOldListingAndNoTemporaryFile) {
  struct Case {
    const char* name;
    unsigned entries;
    bool lastLineWithoutCr;
    void (*arm)();
    int exitStatus;
    std::string block;
  };
  const Case cases[] = {
      {"a read of the source fails", 4000, true, nullptr, kBadLastLine,
       moduleFailure("ioqvf", kBadLastLine, "dsn = " + padded("FILES\\QVFILES.BBS", 43),
                     "Error during QVFILES.BBS read", true)},
      {"no room at a later write", 4000, false,
       +[] { testing_support::failHostCall(HostCall::kWrite, ENOSPC, 2, 1000); }, kNoRoom,
       moduleFailure("iodir", kNoRoom, "", "Error during first write", false)},
      {"no room at the close", 3, false,
       +[] { testing_support::failHostCall(HostCall::kWrite, ENOSPC, 1, 1000); }, kNoRoom,
       moduleFailure("iodir", kNoRoom, "", "Error during close", false)},
      {"no file descriptor left for the temporary file", 3, false,
       +[] { testing_support::failHostCall(HostCall::kUnnamedOpen, EMFILE); }, kHostFailure,
       moduleFailure("iodir", kHostFailure, "", "Error during open", false)},
      {"no file descriptor left for a named temporary file", 3, false,
       +[] {
         forceNamedTemporary();
         testing_support::failHostCall(HostCall::kOpen, EMFILE, 1, 1, textfile::kTemporaryMark);
       },
       kHostFailure, moduleFailure("iodir", kHostFailure, "", "Error during open", false)},
      {"the close of the temporary file fails", 3, false,
       +[] { testing_support::failHostCall(HostCall::kClose, EIO, 1, 1, "for writing"); },
       kHostFailure, moduleFailure("iodir", kHostFailure, "", "Error during close", false)},
      // A new name made unnamed keeps the bits of its create; a named one
      // gets them at the close.
      {"the permission bits cannot be set at the close", 3, false,
       +[] {
         if (::access("OUT/DIR1", F_OK) != 0) forceNamedTemporary();
         testing_support::failHostCall(HostCall::kSetMode, EIO);
       },
       kHostFailure, moduleFailure("iodir", kHostFailure, "", "Error during close", false)},
      // The old listing is replaced by a rename; a new name is made by a link.
      {"the rename (or a new name's link) fails at the close", 3, false,
       +[] {
         if (::access("OUT/DIR1", F_OK) == 0) {
           testing_support::failHostCall(HostCall::kRename, EIO, 1, 1, "DIR1");
         } else {
           testing_support::failHostCall(HostCall::kLink, EIO);
         }
       },
       kHostFailure, moduleFailure("iodir", kHostFailure, "", "Error during close", false)},
      // A write past the limit fails (EFBIG) instead of killing the run.
      {"the file size limit (ulimit -f) is reached at a later write", 4000, false,
       +[] {
         const struct rlimit limit = {100000, 100000};
         ::setrlimit(RLIMIT_FSIZE, &limit);
       },
       kNoRoom, moduleFailure("iodir", kNoRoom, "", "Error during first write", false)},
  };
  for (const Case& c : cases) {
    for (bool oldListing : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (oldListing ? "" : ", no old listing"));
      ScratchFolder folder;
      const Listing listing = listingOf(c.entries);
      ASSERT_GT(listing.dirFile.size(), c.entries > 3 ? 3 * kServiceBuffer : 0);
      writeBoard(folder.path(),
                 listing.source + (c.lastLineWithoutCr ? "a last line without its CR" : ""));
      if (oldListing) writeFile(folder.at("OUT/DIR1"), kOldListing);
      const FileMap before = snapshot(folder.path());

      ChildResult run = runWithFaults(folder.path(), c.arm);
      EXPECT_EQ(run.exitStatus, c.exitStatus);
      EXPECT_EQ(run.console, consoleToTheDirectory() + c.block);
      EXPECT_EQ(entriesOf(folder.at("OUT")), oldListing ? Names{"DIR1"} : Names{});
      expectFiles(folder.path(), before, {});
    }
  }
}

// SIGINT, SIGTERM, SIGHUP and SIGQUIT while the new listing is being
// written: the console lines so far come out whole, the temporary file goes,
// the old listing stays, and the run ends killed by that signal, so that a
// calling shell loop stops too. SIGKILL cannot be caught: the unnamed
// temporary file goes with the process, and the next run replaces the
// listing.
TEST(SafeWrites, SignalWhileWritingLeavesTheOldListing) {
  const Listing& listing = bigListing();
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGKILL}) {
    SCOPED_TRACE(strsignal(signal));
    bool stopped = false;
    for (int attempt = 0; attempt < 5 && !stopped; ++attempt) {
      ScratchFolder folder;
      writeBoard(folder.path(), listing.source);
      writeFile(folder.at("OUT/DIR1"), kOldListing);
      const FileMap before = snapshot(folder.path());

      LiveRun live = startProgram(folder.path());
      stopped = stopWhileWriting(live, folder.at("OUT"), listing.dirFile.size());
      if (stopped) {
        ::kill(live.pid, signal);
        ::kill(live.pid, SIGCONT);
      }
      ChildResult run = finishProgram(live);
      if (!stopped) continue;  // the run was too quick for the test; again

      EXPECT_EQ(readFile(folder.at("OUT/DIR1")), kOldListing);
      EXPECT_EQ(run.signal, signal);
      if (signal != SIGKILL) {
        EXPECT_EQ(run.console, consoleToTheDirectory());
        // The board's one DIR listing file was not yet in place.
        EXPECT_EQ(run.errors, "zazeduv: stopped with no DIR listing file replaced or created\n");
        EXPECT_EQ(entriesOf(folder.at("OUT")), Names{"DIR1"});
        expectFiles(folder.path(), before, {});
        continue;
      }
      // The temporary file had no name: nothing of it is left.
      EXPECT_EQ(entriesOf(folder.at("OUT")), Names{"DIR1"});
      ChildResult next = runProgram(folder.path());
      EXPECT_EQ(next.exitStatus, 0) << next.errors;
      EXPECT_EQ(next.console, wholeConsole());
      EXPECT_EQ(entriesOf(folder.at("OUT")), Names{"DIR1"});
      EXPECT_TRUE(readFile(folder.at("OUT/DIR1")) == listing.dirFile) << "the new listing";
    }
    EXPECT_TRUE(stopped) << "no run could be stopped while it wrote";
  }
}

// A stop signal that was ignored when the run started (nohup, a background
// job) stays ignored: a SIGINT while the listing is written changes nothing,
// and the run completes.
TEST(SafeWrites, StopSignalIgnoredAtTheStartStaysIgnored) {
  const Listing& listing = bigListing();
  bool stopped = false;
  for (int attempt = 0; attempt < 5 && !stopped; ++attempt) {
    ScratchFolder folder;
    writeBoard(folder.path(), listing.source);
    writeFile(folder.at("OUT/DIR1"), kOldListing);
    LiveRun live = startProgram(folder.path(), -1, SIGINT);
    stopped = stopWhileWriting(live, folder.at("OUT"), listing.dirFile.size());
    if (stopped) {
      ::kill(live.pid, SIGINT);
      ::kill(live.pid, SIGCONT);
    }
    ChildResult run = finishProgram(live);
    if (!stopped) continue;  // the run was too quick for the test; again
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exitStatus, 0) << run.errors;
    EXPECT_EQ(run.console, wholeConsole());
    EXPECT_EQ(entriesOf(folder.at("OUT")), Names{"DIR1"});
    EXPECT_TRUE(readFile(folder.at("OUT/DIR1")) == listing.dirFile) << "the new listing";
  }
  EXPECT_TRUE(stopped) << "no run could be stopped while it wrote";
}

// Temporary files of killed runs are removed when a run next replaces a DIR
// listing file in their folder, leftovers of the run's own DIR listing
// files only; one that a live run holds (its lock) stays, and so does every
// entry that does not have the temporary files' name and kind
// (".NAME.zazeduv-PID" or ".NAME.zazeduv-PID-N", a regular file), one of a
// name that is no DIR listing file of the run, and a file that the run
// reads (here the conference's DIR.LST), whatever its name.
TEST(SafeWrites, StaleTemporaryFilesGoAndHeldOnesStay) {
  ScratchFolder folder;
  const Listing listing = listingOf(3);
  writeBoard(folder.path(), listing.source);
  const std::string dirList = "OUT/.DIR1.zazeduv-55";
  writeSettingsChain(folder.path(), cnamesFile({{"Main Board", "OUT\\.DIR1.zazeduv-55"}}));
  writeFile(folder.at(dirList), dirListFile({{"OUT\\DIR1", "FILES\\", kDescription}}));
  writeFile(folder.at("OUT/DIR1"), kOldListing);
  writeFile(folder.at("victim"), "the victim's own bytes\n");
  const Names stale = {".DIR1.zazeduv-12345", ".DIR1.zazeduv-777-3"};
  for (const std::string& name : stale) writeFile(folder.at("OUT/" + name), "stale\r\n");
  const Names others = {".DIR1.zazeduv-99x", "DIR1.zazeduv-5", ".zazeduv-7", ".DIR1.zazeduv-",
                        ".DIR2.zazeduv-777-3"};
  for (const std::string& name : others) writeFile(folder.at("OUT/" + name), "other\r\n");
  ASSERT_EQ(::symlink("../victim", folder.at("OUT/.DIR1.zazeduv-6").c_str()), 0);
  makeFolders(folder.at("OUT/.DIR3.zazeduv-8"));
  // Not in a folder that the run writes in: not looked at.
  writeFile(folder.at("FILES/.X.zazeduv-9"), "stale elsewhere\r\n");
  const std::string held = folder.at("OUT/.DIR1.zazeduv-4242");
  writeFile(held, "held by a live run\r\n");
  const int heldFd = ::open(held.c_str(), O_RDONLY);
  ASSERT_GE(heldFd, 0);
  ASSERT_EQ(::flock(heldFd, LOCK_EX | LOCK_NB), 0);
  FileMap before = snapshot(folder.path());

  ChildResult run = runProgram(folder.path());
  ::close(heldFd);
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_EQ(run.console, wholeConsole());
  for (const std::string& name : stale) before.erase("OUT/" + name);
  expectFiles(folder.path(), before, {{"OUT/DIR1", listing.dirFile}});
  EXPECT_EQ(entryAt(folder.at("OUT/.DIR1.zazeduv-6")), "link to ../victim");
  EXPECT_EQ(entryAt(folder.at("OUT/.DIR3.zazeduv-8")), "folder");
}

// ---------------------------------------------------------------------------
// One run per board; boards that share a DIR folder each leave whole files.

// A run that stops before it reads any file: one line on standard error,
// nothing on the console.
void expectStoppedAtTheStart(const ChildResult& run, int exitStatus) {
  EXPECT_EQ(run.exitStatus, exitStatus) << run.errors;
  EXPECT_EQ(run.console, "");
  ASSERT_FALSE(run.errors.empty());
  EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
  EXPECT_EQ(run.errors.back(), '\n');
}

// The one line of a run that finds the board held by process holder, as
// the kernel's table of locks names it; 0 where the table cannot be read.
std::string busyLine(pid_t holder) {
  const std::string busy = "zazeduv: another run is converting the board in this folder; ";
  if (holder == 0) return busy + "try again later\n";
  return busy + "process " + std::to_string(holder) +
         " holds its lock file \".zazeduv.lock\": try again once it has ended\n";
}

// A second run on a board that a run holds stops before it reads any file:
// one line on standard error that names the holder, nothing on the console,
// exit status 75; where the kernel's table of locks cannot be read, the
// line names none. A process that only locks the board's folder (as anyone
// who may read it can) does not keep the run out.
TEST(SafeWrites, SecondRunOnABoardBeingConvertedStopsWith75) {
  const auto expectBusy = [](const ChildResult& run, pid_t holder) {
    expectStoppedAtTheStart(run, kBoardBusy);
    EXPECT_EQ(run.errors, busyLine(holder));
  };
  {
    SCOPED_TRACE("the board's lock file held by another process");
    ScratchFolder folder;
    writeBoard(folder.path(), listingOf(3).source);
    writeFile(folder.at("OUT/DIR1"), kOldListing);
    ASSERT_EQ(runProgram(folder.path()).exitStatus, 0) << "the first run";
    const FileMap before = snapshot(folder.path());
    const int lock = ::open(folder.at(kBoardLockName).c_str(), O_RDONLY);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    ChildResult run = runProgram(folder.path());
    ChildResult unnamed = testing_support::runInChild(
        [] {
          testing_support::failHostCall(testing_support::HostCall::kOpen, EACCES, 1, 1,
                                        "/proc/locks");
          driver::ZAZEDUV();
        },
        folder.path());
    ::close(lock);
    expectBusy(run, ::getpid());
    expectBusy(unnamed, 0);
    expectFiles(folder.path(), before, {});
  }
  {
    SCOPED_TRACE("the board folder itself locked by another process");
    ScratchFolder folder;
    const Listing listing = listingOf(3);
    writeBoard(folder.path(), listing.source);
    const int lock = ::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    ChildResult run = runProgram(folder.path());
    ::close(lock);
    EXPECT_EQ(run.exitStatus, 0) << run.errors;
    EXPECT_EQ(run.console, wholeConsole());
    EXPECT_TRUE(readFile(folder.at("OUT/DIR1")) == listing.dirFile) << "the new listing";
  }
  {
    SCOPED_TRACE("a run stopped while it writes the board's listing");
    const Listing& listing = bigListing();
    bool stopped = false;
    for (int attempt = 0; attempt < 5 && !stopped; ++attempt) {
      ScratchFolder folder;
      writeBoard(folder.path(), listing.source);
      writeFile(folder.at("OUT/DIR1"), kOldListing);
      LiveRun first = startProgram(folder.path());
      stopped = stopWhileWriting(first, folder.at("OUT"), listing.dirFile.size());
      if (!stopped) {
        finishProgram(first);
        continue;
      }
      ChildResult second = runProgram(folder.path());
      EXPECT_NE(unnamedFileOf(first.pid, folder.at("OUT")), "") << "the first run's temporary file";
      ::kill(first.pid, SIGCONT);
      ChildResult run = finishProgram(first);
      expectBusy(second, first.pid);
      EXPECT_EQ(run.exitStatus, 0) << run.errors;
      EXPECT_EQ(run.console, wholeConsole());
      EXPECT_EQ(entriesOf(folder.at("OUT")), Names{"DIR1"});
      EXPECT_TRUE(readFile(folder.at("OUT/DIR1")) == listing.dirFile) << "the new listing";
    }
    EXPECT_TRUE(stopped) << "no run could be stopped while it wrote";
  }
}

// Two boards whose DIR.LST name the same 300 DIR listing files (through a
// link SHARED to one folder) run at the same time: the first is stopped
// while it writes one of the listings, the second converts its whole board
// meanwhile, then the first goes on. Each file is the whole output of one
// run at every point, never a mix: all the second's while the first is
// stopped; at the end the first's from the listing it was writing on (it
// put them in place after the second had ended), the second's before it.
TEST(SafeWrites, TwoBoardsSharingADirFolderEachLeaveWholeFiles) {
  constexpr int kDirectories = 300;
  const Listing listings[2] = {listingOf(3000, 'A'), listingOf(3000, 'B')};
  Names dirFiles;
  std::string console = conferenceLines(0, "Main Board");
  for (int n = 0; n < kDirectories; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "D%03d.DIR", n);
    dirFiles.push_back(name);
    console += directoryLine("Directory " + std::to_string(n));
  }
  console += kEndLine;
  // Which run wrote each file: "A" the first, "B" the second, "?" neither
  // (a mix, a torn file).
  const auto writers = [&](const std::string& shared) {
    EXPECT_EQ(entriesOf(shared), dirFiles);
    std::string writer;
    for (const std::string& name : dirFiles) {
      const std::string bytes = readFile(shared + "/" + name);
      writer += bytes == listings[0].dirFile ? 'A' : bytes == listings[1].dirFile ? 'B' : '?';
    }
    return writer;
  };

  bool stopped = false;
  for (int attempt = 0; attempt < 5 && !stopped; ++attempt) {
    ScratchFolder scratch;
    const std::string shared = scratch.at("shared");
    makeFolders(shared);
    const std::string roots[2] = {scratch.at("a"), scratch.at("b")};
    for (int board = 0; board < 2; ++board) {
      const std::string& root = roots[board];
      std::vector<Directory> directories;
      for (int n = 0; n < kDirectories; ++n) {
        directories.push_back(
            {"SHARED\\" + dirFiles[n], "FILES\\", "Directory " + std::to_string(n)});
      }
      writeSettingsChain(root, cnamesFile({{"Main Board", "MAIN.LST"}}));
      writeFile(root + "/MAIN.LST", dirListFile(directories));
      writeFile(root + "/" + kSourcePath, listings[board].source);
      ASSERT_EQ(::symlink("../shared", (root + "/SHARED").c_str()), 0);
    }

    LiveRun first = startProgram(roots[0]);
    stopped = stopWhileWriting(first, shared, listings[0].dirFile.size());
    if (!stopped) {
      finishProgram(first);
      continue;  // the first run was too quick for the test; again
    }
    const ChildResult second = runProgram(roots[1]);
    EXPECT_NE(unnamedFileOf(first.pid, shared), "") << "the first run still writes";
    EXPECT_EQ(second.exitStatus, 0) << second.errors;
    EXPECT_EQ(second.console, console);
    EXPECT_EQ(writers(shared), std::string(kDirectories, 'B')) << "the first run stopped";
    ::kill(first.pid, SIGCONT);
    const ChildResult run = finishProgram(first);
    EXPECT_EQ(run.exitStatus, 0) << run.errors;
    EXPECT_EQ(run.console, console);
    const std::string after = writers(shared);
    const std::size_t resumedAt = after.find('A');
    ASSERT_NE(resumedAt, std::string::npos) << after;
    EXPECT_EQ(after, std::string(resumedAt, 'B') + std::string(kDirectories - resumedAt, 'A'))
        << "both runs done";
  }
  EXPECT_TRUE(stopped) << "no run could be stopped while it wrote";
}

// ---------------------------------------------------------------------------
// A listing source is read as long as it was at its open.

// Appends 1,000 complete entry lines to the listing source, as a board that
// takes uploads during the run would.
void appendToTheSource() {
  const int fd = ::open(kSourcePath.c_str(), O_WRONLY | O_APPEND);
  const std::string more = listingOf(1000, 'X').source;
  if (fd < 0 || ::write(fd, more.data(), more.size()) != static_cast<ssize_t>(more.size())) {
    std::perror("appending to the listing source");
  }
  ::close(fd);
}

TEST(SafeWrites, LinesAppendedToTheSourceDuringTheRunAreNotRead) {
  struct Case {
    const char* name;
    void (*arm)();
  };
  // The source is open once the temporary file is created; its reads follow.
  const Case cases[] = {
      {"before the first read",
       +[] { testing_support::beforeHostCall(HostCall::kUnnamedOpen, appendToTheSource); }},
      {"before the second read",
       +[] {
         testing_support::beforeHostCall(
             HostCall::kUnnamedOpen,
             +[] { testing_support::beforeHostCall(HostCall::kRead, appendToTheSource, 2); });
       }},
  };
  // More than one read of the service's buffer.
  const Listing listing = listingOf(2500);
  ASSERT_GT(listing.source.size(), 2 * kServiceBuffer);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    writeBoard(folder.path(), listing.source);
    writeFile(folder.at("OUT/DIR1"), kOldListing);

    ChildResult run = runWithFaults(folder.path(), c.arm);
    EXPECT_EQ(run.exitStatus, 0) << run.errors;
    EXPECT_EQ(run.console, wholeConsole());
    EXPECT_EQ(readFile(folder.at(kSourcePath)).size(),
              listing.source.size() + listingOf(1000, 'X').source.size())
        << "the lines were appended";
    EXPECT_TRUE(readFile(folder.at("OUT/DIR1")) == listing.dirFile)
        << "the listing holds exactly the lines there at the open";
    EXPECT_EQ(entriesOf(folder.at("OUT")), Names{"DIR1"});
  }
}

// ---------------------------------------------------------------------------
// A folder that cannot be read while a name is matched is an error of the
// run, never a file that is not there: the survey of the board's inputs
// meets it first and stops the run before its first write.

TEST(SafeWrites, FolderThatCannotBeReadWhileANameIsMatchedStopsTheRun) {
  struct Case {
    const char* name;
    const char* dirFileName;  // spelled otherwise than the entry OUT/DIR1
    bool sourceFolderOtherCase;
    void (*arm)();
    int exitStatus;
    std::string block;
  };
  const Case cases[] = {
      {"the DIR folder, an I/O error", "OUT\\dir1", false,
       +[] { testing_support::failHostCall(HostCall::kReadFolder, EIO, 1, 1000); }, kHostFailure,
       moduleFailure("iodir", kHostFailure, "", "Error during delete of the data file", false)},
      {"the DIR folder, no permission", "OUT\\dir1", false,
       +[] { testing_support::failHostCall(HostCall::kReadFolder, EACCES, 1, 1000); }, kRefused,
       moduleFailure("iodir", kRefused, "", "Error during delete of the data file", false)},
      {"the listing source's folder, an I/O error", "OUT\\DIR1", true,
       +[] { testing_support::failHostCall(HostCall::kReadFolder, EIO, 1, 1000); }, kHostFailure,
       moduleFailure("ioqvf", kHostFailure, "", "Error during open", false)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    writeSettingsChain(folder.path(), cnamesFile({{"Main Board", "MAIN.LST"}}));
    writeFile(folder.at("MAIN.LST"), dirListFile({{c.dirFileName, "FILES\\", kDescription}}));
    writeFile(folder.at(c.sourceFolderOtherCase ? "Files/QVFILES.BBS" : kSourcePath),
              listingOf(3).source);
    writeFile(folder.at("OUT/DIR1"), kOldListing);
    const FileMap before = snapshot(folder.path());

    ChildResult run = runWithFaults(folder.path(), c.arm);
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    EXPECT_EQ(run.console, c.block);
    EXPECT_EQ(entriesOf(folder.at("OUT")), Names{"DIR1"});
    expectFiles(folder.path(), before, {});
  }
}

// ---------------------------------------------------------------------------
// A console that would block is waited for, never dropped.

// 1,000 conferences with an empty DIR.LST: some 145 KB of console, more than
// the console's buffer and far more than the pipe holds.
std::string writeLongConsoleBoard(const std::string& root) {
  std::vector<Conference> conferences;
  std::string console;
  for (unsigned n = 0; n < 1000; ++n) {
    conferences.push_back({"Conference " + std::to_string(n), "EMPTY.LST"});
    console += conferenceLines(n, "Conference " + std::to_string(n));
  }
  writeSettingsChain(root, cnamesFile(conferences));
  writeFile(root + "/EMPTY.LST", "");
  return console + kEndLine;
}

// Standard output a non-blocking pipe of one page that the test reads
// slowly, and a console whose writes the host answers with EAGAIN: every
// byte arrives, once and in order, and the run ends normally.
TEST(SafeWrites, ConsoleThatWouldBlockIsWaitedFor) {
  {
    SCOPED_TRACE("a non-blocking pipe read slowly");
    ScratchFolder folder;
    const std::string expected = writeLongConsoleBoard(folder.path());
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::fcntl(ends[1], F_SETPIPE_SZ, 4096);
    ASSERT_EQ(::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) | O_NONBLOCK), 0);
    LiveRun live = startProgram(folder.path(), ends[1]);
    ::close(ends[1]);
    std::string console;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    char chunk[4096];
    for (;;) {
      const ssize_t n = ::read(ends[0], chunk, sizeof chunk);
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        break;
      }
      console.append(chunk, static_cast<std::size_t>(n));
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    ::close(ends[0]);
    ChildResult run = finishProgram(live);
    EXPECT_EQ(run.exitStatus, 0) << run.errors;
    EXPECT_EQ(run.console, "");
    EXPECT_EQ(console.size(), expected.size());
    EXPECT_TRUE(console == expected) << "the console's bytes";
  }
  {
    SCOPED_TRACE("writes answered with EAGAIN");
    ScratchFolder folder;
    const std::string expected = writeLongConsoleBoard(folder.path());
    ChildResult run = runWithFaults(
        folder.path(),
        +[] { testing_support::failHostCall(HostCall::kWrite, EAGAIN, 1, 20, "console"); });
    EXPECT_EQ(run.exitStatus, 0) << run.errors;
    EXPECT_EQ(run.console.size(), expected.size());
    EXPECT_TRUE(run.console == expected) << "the console's bytes";
  }
}

// The run's own poll: a wait with any time limit runs out at once, as it
// would for a reader that pauses longer than that limit; a wait without one
// is the real wait.
int (*realPoll)(struct pollfd*, nfds_t, int) = nullptr;
int pollThatRunsOutAtOnce(struct pollfd* fds, nfds_t count, int timeoutMs) {
  if (timeoutMs >= 0) return 0;
  return realPoll(fds, count, timeoutMs);
}

// Standard output a blocking pipe of one page, and a reader that leaves it
// full for 1.5 s, longer than the run waits with any limit of time (the
// run's poll makes every limit run out at once), then reads it to its end:
// every byte of the console arrives, and the run ends normally.
TEST(SafeWrites, ConsoleFullForLongIsWaitedForAsLongAsItTakes) {
  ScratchFolder folder;
  const std::string expected = writeLongConsoleBoard(folder.path());
  int ends[2];
  int pipeSize = 0;
  ASSERT_NO_FATAL_FAILURE(makeOnePagePipe(ends, pipeSize));
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(ends[1], STDOUT_FILENO);
    ::close(ends[0]);
    ::close(ends[1]);
    if (::chdir(folder.path().c_str()) != 0) _exit(125);
    ::alarm(60);
    realPoll = textfile::hostCalls.poll;
    textfile::hostCalls.poll = pollThatRunsOutAtOnce;
    driver::ZAZEDUV();
  }
  ::close(ends[1]);
  EXPECT_EQ(waitUntilFull(ends[0], pipeSize, std::chrono::seconds(10)), pipeSize)
      << "the run never filled the pipe";
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const std::string console = readToEnd(ends[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  ChildResult run;
  testing_support::noteEnd(status, run);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(console.size(), expected.size());
  EXPECT_TRUE(console == expected) << "the console's bytes";
}

// A stop signal while the console is blocked on a pipe that nobody reads:
// what comes out is the run's console up to a line end, every byte once and
// in order, and the run ends killed by the signal.
TEST(SafeWrites, SignalWhileTheConsoleIsBlockedHandsOverEachLineOnce) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(signal));
    ScratchFolder folder;
    const std::string expected = writeLongConsoleBoard(folder.path());
    int ends[2];
    int pipeSize = 0;
    ASSERT_NO_FATAL_FAILURE(makeOnePagePipe(ends, pipeSize));
    LiveRun live = startProgram(folder.path(), ends[1]);
    ::close(ends[1]);
    // The pipe full, and a moment for the run to be waiting on it.
    ASSERT_EQ(waitUntilFull(ends[0], pipeSize, std::chrono::seconds(30)), pipeSize)
        << "the run never filled the pipe";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::kill(live.pid, signal);
    // The pipe stays full until the run has met the signal where it waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::string console = readToEnd(ends[0]);
    ChildResult run = finishProgram(live);
    EXPECT_EQ(run.signal, signal);
    EXPECT_GE(console.size(), static_cast<std::size_t>(pipeSize));
    ASSERT_FALSE(console.empty());
    EXPECT_EQ(console.back(), '\n');
    EXPECT_TRUE(expected.compare(0, console.size(), console) == 0)
        << "not the beginning of the run's console: " << console.size() << " bytes, from byte "
        << pipeSize << ":\n"
        << console.substr(static_cast<std::size_t>(pipeSize), 300);
  }
}

// A second stop signal while a stopping run hands its console lines over to
// a pipe that nobody reads ends the run at once: its temporary files are
// already gone, and it must not wait on that console for ever.
TEST(SafeWrites, SecondStopSignalWhileTheConsoleIsHandedOverEndsTheRunAtOnce) {
  ScratchFolder folder;
  writeLongConsoleBoard(folder.path());
  int ends[2];
  int pipeSize = 0;
  ASSERT_NO_FATAL_FAILURE(makeOnePagePipe(ends, pipeSize));
  LiveRun live = startProgram(folder.path(), ends[1]);
  ::close(ends[1]);
  ASSERT_EQ(waitUntilFull(ends[0], pipeSize, std::chrono::seconds(10)), pipeSize)
      << "the run never filled the pipe";
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ::kill(live.pid, SIGTERM);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  int status = 0;
  EXPECT_EQ(::waitpid(live.pid, &status, WNOHANG), 0) << "the run did not wait on its console";
  ::kill(live.pid, SIGINT);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  pid_t ended = 0;
  while ((ended = ::waitpid(live.pid, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (ended == 0) {
    ::kill(live.pid, SIGKILL);
    ::waitpid(live.pid, &status, 0);
    ADD_FAILURE() << "still waiting on its console after the second signal";
  }
  live.ended = true;
  live.status = status;
  ::close(ends[0]);
  ChildResult run = finishProgram(live);
  if (ended != 0) {
    EXPECT_EQ(run.signal, SIGINT);
  }
}

}  // namespace
