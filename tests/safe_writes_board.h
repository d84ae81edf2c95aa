// The boards and runs that the tests of safe replacement share: a board of
// one directory whose DIR listing file is OUT\\DIR1, listing sources of many
// entries and the DIR listing files they make, faults armed in a child of
// the test, and the built program as a process of its own that a test can
// stop while it writes and send signals to.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver/zazeduv.h"
#include "tests/board_builder.h"
#include "tests/support/host_faults.h"
#include "textfile/service_limits.h"

namespace safe_writes {

using namespace board;
using testing_support::entriesOf;
using testing_support::HostCall;
using testing_support::makeFolders;
using testing_support::runInChild;

constexpr std::size_t kServiceBuffer = textfile::kBufferSize;

using Names = std::vector<std::string>;

// ---------------------------------------------------------------------------
// The board of these tests: conference 0 "Main Board" lists, in MAIN.LST,
// the one directory FILES\ ("Board files"), whose DIR listing file the
// record names OUT\DIR1 unless a test names another.

inline const std::string kDescription = "Board files";
inline const std::string kSourcePath = "FILES/QVFILES.BBS";
inline const std::string kOldListing =
    dirListing({entryLine("OLD.ZIP", "99", "12-31-89", "The listing of the last run")});

inline void writeBoard(const std::string& root, const std::string& source) {
  writeSettingsChain(root, cnamesFile({{"Main Board", "MAIN.LST"}}));
  writeFile(root + "/MAIN.LST", dirListFile({{"OUT\\DIR1", "FILES\\", kDescription}}));
  writeFile(root + "/" + kSourcePath, source);
  makeFolders(root + "/OUT");
}

// What a run prints up to the conversion of the directory, and in all.
inline std::string consoleToTheDirectory() {
  return conferenceLines(0, "Main Board") + directoryLine(kDescription);
}
inline std::string wholeConsole() {
  return consoleToTheDirectory() + kEndLine;
}

// A listing source of file entries and the DIR listing file it makes: one
// entry line each, the size without its comma.
struct Listing {
  std::string source;
  std::string dirFile;
};

inline Listing listingOf(unsigned entries, char letter = 'F') {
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

// Where the file system has no unnamed files, the temporary file is made
// under a name of its own.
inline void forceNamedTemporary() {
  testing_support::failHostCall(HostCall::kUnnamedOpen, EOPNOTSUPP, 1, 1 << 30);
}

// The driver run in a child of the test, after arm has set up its faults.
inline ChildResult runWithFaults(const std::string& root, void (*arm)()) {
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
inline LiveRun startProgram(const std::string& root, int consoleFd = -1, int ignoredSignal = 0) {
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
inline ChildResult finishProgram(LiveRun& run) {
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
inline std::string unnamedFileOf(pid_t pid, const std::string& folder) {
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

// Waits until the run writes its (unnamed) temporary file in folder and
// stops it there (SIGSTOP). Answers true when it stopped while writing, with
// at least two of the service's buffers of the final size still to come, so
// that it has not reached the close yet. Otherwise (it was too quick) the
// run is let go on, and the caller tries again on a fresh board.
inline bool stopWhileWriting(LiveRun& run, const std::string& folder, std::size_t finalSize) {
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
inline const Listing& bigListing() {
  static const Listing listing = listingOf(300000);
  return listing;
}

// Runs the program (with ignoredSignal ignored, 0 for none) on a fresh board
// of bigListing() whose OUT/DIR1 holds kOldListing, until a run is stopped
// while it writes that listing (stopWhileWriting), five times at most; a run
// too quick for that is let finish, and the next try gets a board of its
// own. The stopped run goes to body(folder, live, before), before being the
// board's files as they were before the run, which lets it go on and ends
// it. Answers whether a run could be stopped.
template <class Body>
bool withRunStoppedWhileWriting(int ignoredSignal, Body body) {
  const Listing& listing = bigListing();
  for (int attempt = 0; attempt < 5; ++attempt) {
    ScratchFolder folder;
    writeBoard(folder.path(), listing.source);
    writeFile(folder.at("OUT/DIR1"), kOldListing);
    const FileMap before = snapshot(folder.path());
    LiveRun live = startProgram(folder.path(), -1, ignoredSignal);
    if (stopWhileWriting(live, folder.at("OUT"), listing.dirFile.size())) {
      body(folder, live, before);
      return true;
    }
    finishProgram(live);
  }
  return false;
}

}  // namespace safe_writes
