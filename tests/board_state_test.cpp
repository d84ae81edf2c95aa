// What the check finds in the board's state besides its files' contents: a
// case twin of a listing source, a temporary file left by a killed run, a
// run holding the board now, and a DIR listing file that the run would
// refuse. Each warning is one line on standard error and makes a check that
// would pass exit with 3; the check changes nothing and takes no lock.
#include <fcntl.h>
#include <linux/stat.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "driver/zazeduv.h"
#include "tests/board_builder.h"
#include "textfile/host.h"

namespace {

using namespace board;

const std::string kGamesSource = dosText({"GAME.ZIP       12,345  01-02-93  A small puzzle game"});
const std::string kConsole =
    conferenceLines(0, kOneConferenceName) + directoryLine(kOneDirectoryDescription) + kEndLine;

ChildResult runCheck(const std::string& folder) {
  return testing_support::runProgramWith(folder, {"--check"});
}

// Sets the modification time of path to seconds past the epoch.
void stamp(const std::string& path, time_t seconds) {
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The run reads the name as written where it is there, else the first in
// byte order of the names that equal it ignoring case; the check names that
// one, and says where the other is newer. A real run of the same board
// shows that it reads the one named.
TEST(BoardState, CaseTwinOfAListingSourceNamesTheOneTheRunReads) {
  struct Case {
    const char* name;
    std::string read;  // the entry the run reads, in FILES
    std::string twin;  // its twin there
    bool twinNewer;
    std::string warning;
  };
  const std::vector<Case> cases = {
      {"name as written, twin newer", "QVFILES.BBS", "qvfiles.bbs", true,
       "zazeduv: check: warning: listing source \"FILES\\QVFILES.BBS\" has a case twin at host "
       "path \"FILES/qvfiles.bbs\": the run reads \"FILES/QVFILES.BBS\"; the twin is newer\n"},
      {"name as written, twin older", "QVFILES.BBS", "qvfiles.bbs", false,
       "zazeduv: check: warning: listing source \"FILES\\QVFILES.BBS\" has a case twin at host "
       "path \"FILES/qvfiles.bbs\": the run reads \"FILES/QVFILES.BBS\"\n"},
      {"neither as written: the first in byte order", "Qvfiles.bbs", "qvfiles.bbs", true,
       "zazeduv: check: warning: listing source \"FILES\\QVFILES.BBS\" has a case twin at host "
       "path \"FILES/qvfiles.bbs\": the run reads \"FILES/Qvfiles.bbs\"; the twin is newer\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder checked;
    ScratchFolder converted;
    for (const ScratchFolder* f : {&checked, &converted}) {
      writeSettingsChain(*f, cnamesFile({{kOneConferenceName, "MAIN.LST"}}));
      writeFile(f->at("MAIN.LST"),
                dirListFile({{"FILES\\GAMES.DIR", "FILES\\", kOneDirectoryDescription}}));
      writeFile(f->at("FILES/" + c.read), kGamesSource);
      writeFile(f->at("FILES/" + c.twin),
                dosText({"TWIN.ZIP          100  01-02-93  The other spelling"}));
      stamp(f->at("FILES/" + c.read), 1000000000);
      stamp(f->at("FILES/" + c.twin), c.twinNewer ? 1000000100 : 999999900);
    }
    const FileMap before = snapshot(checked.path());
    const ChildResult check = runCheck(checked.path());
    EXPECT_EQ(check.exitStatus, 3);
    EXPECT_EQ(check.console, kConsole);
    EXPECT_NE(check.errors.find(c.warning), std::string::npos) << check.errors;
    EXPECT_TRUE(snapshot(checked.path()) == before);

    const ChildResult run = runProgram(converted.path());
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_NE(readFile(converted.at("FILES/GAMES.DIR")).find("GAME.ZIP"), std::string::npos);
  }
}

// A named temporary file of a DIR listing file of the board, left by a run
// that was killed: the check gives its size and leaves it; the run removes
// it. One that a live process holds locked is a running run's, and neither
// the check nor the run counts it as left over.
TEST(BoardState, LeftoverTemporaryFileOfAKilledRun) {
  const std::string leftover = "FILES/.GAMES.DIR.zazeduv-4242";
  {
    ScratchFolder folder;
    writeOneDirectoryBoard(folder, kGamesSource);
    writeFile(folder.at(leftover), std::string(415, 'x'));
    const ChildResult check = runCheck(folder.path());
    EXPECT_EQ(check.exitStatus, 3);
    EXPECT_EQ(check.console, kConsole);
    // The line of what the run would do goes out at the DIR listing file's
    // close: heading, rule and the entry line.
    EXPECT_EQ(check.errors,
              "zazeduv: check: warning: temporary file at host path "
              "\"FILES/.GAMES.DIR.zazeduv-4242\" (415 bytes) was left by a killed run; the next "
              "run that replaces the listing \"FILES/GAMES.DIR\" removes it\n"
              "zazeduv: check: DIR listing file \"FILES\\GAMES.DIR\" at host path "
              "\"FILES/GAMES.DIR\": the run would create it (3 lines)\n"
              "zazeduv: check: 0 problems, 1 warning\n");
    EXPECT_TRUE(testing_support::fileExists(folder.at(leftover)));
    EXPECT_EQ(runProgram(folder.path()).exitStatus, 0);
    EXPECT_FALSE(testing_support::fileExists(folder.at(leftover)));
  }
  {
    ScratchFolder folder;
    writeOneDirectoryBoard(folder, kGamesSource);
    writeFile(folder.at(leftover), "being written");
    const int held = ::open(folder.at(leftover).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    const ChildResult check = runCheck(folder.path());
    ::close(held);
    EXPECT_EQ(check.exitStatus, 0) << check.errors;
    EXPECT_EQ(check.errors.find("temporary file"), std::string::npos) << check.errors;
  }
}

// A small folder that holds DIR listing files of the run only once the run
// has made them (a first run) is looked at again at each of them; a leftover
// there is still named once by the check, and removed by the run.
TEST(BoardState, LeftoverInAFolderOfListingsNotYetMadeIsNamedOnce) {
  ScratchFolder folder;
  writeSettingsChain(folder, cnamesFile({{kOneConferenceName, "MAIN.LST"}}));
  writeFile(folder.at("MAIN.LST"), dirListFile({{"OUT\\A.DIR", "FILES\\", "First"},
                                                {"OUT\\B.DIR", "FILES\\", "Second"},
                                                {"OUT\\C.DIR", "FILES\\", "Third"}}));
  writeFile(folder.at("FILES/QVFILES.BBS"), kGamesSource);
  const std::string leftover = "OUT/.C.DIR.zazeduv-4242";
  writeFile(folder.at(leftover), "left over");
  const ChildResult check = runCheck(folder.path());
  EXPECT_EQ(check.exitStatus, 3) << check.errors;
  std::size_t named = 0;
  for (std::size_t at = check.errors.find(leftover); at != std::string::npos;
       at = check.errors.find(leftover, at + 1)) {
    ++named;
  }
  EXPECT_EQ(named, 1u) << check.errors;
  EXPECT_TRUE(testing_support::fileExists(folder.at(leftover)));
  const ChildResult run = runProgram(folder.path());
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_FALSE(testing_support::fileExists(folder.at(leftover)));
  EXPECT_TRUE(testing_support::fileExists(folder.at("OUT/C.DIR")));
}

// A run holding the board's lock is named by its process, found without
// taking the lock: the check runs on while the lock is held, and says so.
TEST(BoardState, RunHoldingTheBoardNow) {
  ScratchFolder folder;
  writeOneDirectoryBoard(folder, kGamesSource);
  const std::string lock = folder.at(kBoardLockName);
  const int fd = ::open(lock.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);

  const ChildResult unheld = runCheck(folder.path());
  EXPECT_EQ(unheld.exitStatus, 0) << unheld.errors;
  EXPECT_EQ(unheld.errors.find("holds the board"), std::string::npos) << unheld.errors;

  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  const ChildResult held = runCheck(folder.path());
  ::close(fd);
  EXPECT_EQ(held.exitStatus, 3);
  EXPECT_EQ(held.console, kConsole);
  EXPECT_EQ(
      held.errors.find("zazeduv: check: warning: a run (process " + std::to_string(::getpid()) +
                       ") holds the board now through its lock file \".zazeduv.lock\": the "
                       "check reads the board while that run changes it\n"),
      0u)
      << held.errors;
}

// A DIR listing file that the run would refuse at its delete: the check
// foresees the refusal with the run's own block, status and line. The file
// system's flags and the permission check come through the host layer, so
// that the cases hold whoever runs the tests.
std::uint64_t fileFlag = 0;  // what statxFlagged adds for GAMES.DIR

int statxFlagged(int folder, const char* path, int flags, unsigned mask, struct statx* info) {
  const int result = ::statx(folder, path, flags, mask, info);
  if (result == 0 && std::strstr(path, "GAMES.DIR") != nullptr) {
    info->stx_attributes |= fileFlag;
    info->stx_attributes_mask |= fileFlag;
  }
  return result;
}

int accessDenied(int folder, const char* path, int mode, int flags) {
  if (std::strstr(path, "GAMES.DIR") != nullptr && (mode & W_OK) != 0) {
    errno = EACCES;
    return -1;
  }
  return ::faccessat(folder, path, mode, flags);
}

TEST(BoardState, DirListingFileTheRunWouldRefuseIsFoundByTheCheck) {
  struct Case {
    const char* name;
    void (*fault)();
    std::string line;
  };
  const std::vector<Case> cases = {
      {"marked immutable",
       [] {
         fileFlag = STATX_ATTR_IMMUTABLE;
         textfile::hostCalls.statx = statxFlagged;
       },
       "zazeduv: DIR listing file \"FILES\\GAMES.DIR\" (record 1 of directory list "
       "\"MAIN.LST\"): it is a file marked immutable or "
       "append-only"},
      {"marked append-only",
       [] {
         fileFlag = STATX_ATTR_APPEND;
         textfile::hostCalls.statx = statxFlagged;
       },
       "zazeduv: DIR listing file \"FILES\\GAMES.DIR\" (record 1 of directory list "
       "\"MAIN.LST\"): it is a file marked immutable or "
       "append-only"},
      {"a mount point",
       [] {
         fileFlag = STATX_ATTR_MOUNT_ROOT;
         textfile::hostCalls.statx = statxFlagged;
       },
       "zazeduv: DIR listing file \"FILES\\GAMES.DIR\" (record 1 of directory list "
       "\"MAIN.LST\"): it is a mount point"},
      {"read-only", [] { textfile::hostCalls.faccessat = accessDenied; },
       "zazeduv: DIR listing file \"FILES\\GAMES.DIR\" (record 1 of directory list "
       "\"MAIN.LST\"): it is a file that the run may not write"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChildResult results[2];
    for (bool check : {false, true}) {
      ScratchFolder folder;
      writeOneDirectoryBoard(folder, kGamesSource);
      writeFile(folder.at("FILES/GAMES.DIR"), "old listing\r\n");
      results[check] = testing_support::runInChild(
          [&] {
            c.fault();
            driver::ZAZEDUV(check ? driver::RunMode::kCheck : driver::RunMode::kConvert);
          },
          folder.path());
      EXPECT_EQ(readFile(folder.at("FILES/GAMES.DIR")), "old listing\r\n");
    }
    EXPECT_NE(results[0].exitStatus, 0);
    EXPECT_EQ(results[1].exitStatus, results[0].exitStatus);
    EXPECT_EQ(results[1].console, results[0].console);
    EXPECT_NE(results[0].errors.find(c.line), std::string::npos) << results[0].errors;
    EXPECT_NE(results[1].errors.find(c.line), std::string::npos) << results[1].errors;
  }
}

// A file mounted over a DIR listing file, which no rename may replace: the
// run refuses it before anything is written, with the line the check gives
// for it and the same status; the mounted file and the one under it stay.
TEST(BoardState, DirListingFileThatIsAMountPointIsRefusedByTheRunAndTheCheck) {
  ScratchFolder folder;
  writeOneDirectoryBoard(folder, kGamesSource);
  const std::string listing = folder.at(kOneDirectoryDirFile);
  const std::string mounted = folder.at("mounted");
  writeFile(listing, "old listing\r\n");
  writeFile(mounted, "mounted file\r\n");
  if (::mount(mounted.c_str(), listing.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    GTEST_SKIP() << "cannot bind-mount a file here: " << std::strerror(errno);
  }
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{listing};
  const std::string line =
      "zazeduv: DIR listing file \"FILES\\GAMES.DIR\" (record 1 of directory list "
      "\"MAIN.LST\"): it is a mount point (host path \"FILES/GAMES.DIR\")\n";
  const ChildResult check = runCheck(folder.path());
  const ChildResult run = runProgram(folder.path());
  EXPECT_EQ(run.exitStatus, kRefused) << run.errors;
  EXPECT_EQ(check.exitStatus, kRefused) << check.errors;
  EXPECT_EQ(check.console, run.console);
  EXPECT_NE(run.errors.find(line), std::string::npos) << run.errors;
  EXPECT_NE(check.errors.find(line), std::string::npos) << check.errors;
  EXPECT_EQ(readFile(listing), "mounted file\r\n");
  EXPECT_EQ(testing_support::entriesOf(folder.at("FILES")),
            (std::vector<std::string>{"GAMES.DIR", "QVFILES.BBS"}));
}

}  // namespace
