// The board's lock as the board's users meet it: the sysop who owns the
// board runs by hand, root runs from cron, and a user who may only read the
// board tries too. Each run and each check runs as its user in a child of
// the test, on a board in a folder of its own under /tmp that every user
// can reach; the check foresees every stop of the run at the lock, and
// creates nothing. A run takes the lock only where zazeduv.cnf is.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver/zazeduv.h"
#include "tests/board_builder.h"
#include "tests/support/host_faults.h"
#include "textfile/host.h"

namespace {

using namespace board;
using testing_support::entriesOf;
using testing_support::makeFolders;
using testing_support::runInChild;

constexpr uid_t kRoot = 0;
constexpr uid_t kSysop = 1;       // daemon: the board's owner
constexpr uid_t kReader = 65534;  // nobody: may read the board, not write in it
constexpr int kLockFailed = textfile::kBoardLockFailedStatus;

// How a child that could not become its user ends.
constexpr int kCannotSwitch = 124;
constexpr int kCannotReach = 123;
constexpr int kUserLearntBefore = 122;

// The board of one directory, with an old listing, every file and folder
// given to owner, the folders 0755 and the files 0644.
void writeBoardOf(const std::string& board, uid_t owner) {
  writeSettingsChain(board, cnamesFile({{kOneConferenceName, "MAIN.LST"}}));
  writeFile(board + "/MAIN.LST",
            dirListFile({{"FILES\\GAMES.DIR", "FILES\\", kOneDirectoryDescription}}));
  writeFile(board + "/" + kOneDirectorySource,
            dosText({"GAME.ZIP       12,345  01-02-93  A small puzzle game"}));
  writeFile(board + "/" + kOneDirectoryDirFile, "old listing\r\n");
  const auto give = [owner](const std::filesystem::path& path, bool folder) {
    if (::chown(path.c_str(), owner, owner) != 0) throw std::runtime_error("chown failed");
    ::chmod(path.c_str(), folder ? 0755 : 0644);
  };
  give(board, true);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(board)) {
    give(entry.path(), entry.is_directory());
  }
}

// The board's run (or check) as user in folder, in a child that becomes
// that user first and then enters the folder, as a user's own shell would.
// It runs under umask 0, so that the lock file's mode is the run's own.
ChildResult runAs(uid_t user, const std::string& folder, driver::RunMode mode) {
  return runInChild([user, &folder, mode] {
    if (user != kRoot) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0) {
        _exit(kCannotSwitch);
      }
    }
    if (::chdir(folder.c_str()) != 0) _exit(kCannotReach);
    // The host layer learns the user once: it must learn the new one.
    if (textfile::hostEffectiveUser() != user) _exit(kUserLearntBefore);
    ::umask(0);
    ::alarm(60);
    driver::ZAZEDUV(mode);
  });
}

// Why the child of result could not run as user in folder, or "" where it
// ran; a test that cannot run its users is skipped with that reason.
std::string whyNotRun(const ChildResult& result, uid_t user, const std::string& folder) {
  if (result.exitStatus == kCannotSwitch) return "cannot switch to uid " + std::to_string(user);
  if (result.exitStatus == kCannotReach) {
    return "uid " + std::to_string(user) + " cannot reach " + folder;
  }
  return "";
}

// What the entry at path is, links not followed: "none", "link to T", or
// its kind, owner, mode, links and size.
std::string entryState(const std::string& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return "none";
  if (S_ISLNK(info.st_mode)) {
    char target[4096];
    const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
    return "link to " + std::string(target, length > 0 ? static_cast<std::size_t>(length) : 0);
  }
  const char* kind = S_ISREG(info.st_mode) ? "file" : S_ISDIR(info.st_mode) ? "folder" : "special";
  char text[128];
  std::snprintf(text, sizeof text, "%s owner %u mode %04o links %u", kind,
                static_cast<unsigned>(info.st_uid), static_cast<unsigned>(info.st_mode & 07777),
                static_cast<unsigned>(info.st_nlink));
  std::string state = text;
  if (S_ISREG(info.st_mode)) state += " size " + std::to_string(info.st_size);
  return state;
}

ino_t inodeOf(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// ---------------------------------------------------------------------------
// The lock shared by the board's owner and root, and kept from everyone
// else.

// Lock files made before the first run, the board being the sysop's.
void rootsLock(const std::string& lock) {
  writeFile(lock, "");
  ::chmod(lock.c_str(), 0600);
}
void rootsFileWithBytes(const std::string& lock) {
  writeFile(lock, "secret");
  ::chmod(lock.c_str(), 0600);
}
void sysopsLock(const std::string& lock, mode_t mode) {
  writeFile(lock, "");
  ::chmod(lock.c_str(), mode);
  if (::chown(lock.c_str(), kSysop, kSysop) != 0) std::perror("chown");
}

struct Step {
  uid_t user;
  int status;        // the run's exit status, and the check's
  std::string line;  // where it stops: its one line on standard error
};

struct LockCase {
  const char* name;
  uid_t boardOwner;
  void (*plant)(const std::string& lock);  // the lock file before the first run, if any
  std::vector<Step> steps;
  std::string lockAfter;  // entryState of the lock file after the last step
};

const std::string kLockLine = "zazeduv: cannot lock the board: lock file \".zazeduv.lock\" ";
const std::string kSysopsLock = "file owner 1 mode 0600 links 1 size 0";

// Each step is a check, then a run, of its user. A check creates and
// changes nothing and exits as the run does; where the run stops at the
// lock, both say the same line first, the run only that line and nothing on
// the console, and no board file changes. A lock file that is there is kept
// (the same file) by every step.
void expectStep(const std::string& board, const Step& step, std::string& whyNot) {
  SCOPED_TRACE("as uid " + std::to_string(step.user));
  const std::string lock = board + "/" + kBoardLockName;
  const std::string lockBefore = entryState(lock);
  const ino_t inodeBefore = inodeOf(lock);
  const FileMap before = snapshot(board);
  const ChildResult check = runAs(step.user, board, driver::RunMode::kCheck);
  whyNot = whyNotRun(check, step.user, board);
  if (!whyNot.empty()) return;
  ASSERT_NE(check.exitStatus, kUserLearntBefore) << "the test process knew its user";
  EXPECT_EQ(check.exitStatus, step.status) << check.errors;
  EXPECT_EQ(entryState(lock), lockBefore) << "the check changed the lock file";
  expectFiles(board, before, {});
  const ChildResult run = runAs(step.user, board, driver::RunMode::kConvert);
  EXPECT_EQ(run.exitStatus, step.status) << run.errors;
  if (inodeBefore != 0 && lockBefore.rfind("file", 0) == 0) {
    EXPECT_EQ(inodeOf(lock), inodeBefore) << "the lock file was replaced";
  }
  if (step.status == 0) {
    EXPECT_EQ(check.errors.find("cannot lock"), std::string::npos) << check.errors;
    EXPECT_EQ(run.console, oneDirectoryConsole(false));
    return;
  }
  EXPECT_EQ(check.console, "");
  EXPECT_EQ(check.errors.rfind(step.line + "\n", 0), 0u) << check.errors;
  EXPECT_EQ(run.console, "");
  EXPECT_EQ(run.errors, step.line + "\n");
  EXPECT_EQ(entryState(lock), lockBefore);
  expectFiles(board, before, {});
}

TEST(BoardLock, SharedByTheBoardsOwnerAndRootAndKeptFromEveryoneElse) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as the board's users";
  const std::string rootsLockLine =
      kLockLine +
      "in the run's folder (owner 0, mode 0600): only root may open it; a run as root gives it "
      "to the board's owner, uid 1 (or, as root: chown 1 .zazeduv.lock)";
  const std::string linkLine =
      kLockLine + "in the run's folder: it is a symbolic link, which is never followed";
  const std::string notRegular = "it is not a regular file";
  const std::vector<LockCase> cases = {
      {"root from cron first, then the sysop by hand",
       kSysop,
       nullptr,
       {{kRoot, 0, ""}, {kSysop, 0, ""}},
       kSysopsLock},
      {"the sysop by hand first, then root from cron",
       kSysop,
       nullptr,
       {{kSysop, 0, ""}, {kRoot, 0, ""}, {kSysop, 0, ""}},
       kSysopsLock},
      {"a lock of root's in the sysop's board: the sysop is told, root hands it over",
       kSysop,
       rootsLock,
       {{kSysop, kLockFailed, rootsLockLine}, {kRoot, 0, ""}, {kSysop, 0, ""}},
       kSysopsLock},
      {"a file of root's with bytes under the lock's name is never given away",
       kSysop,
       rootsFileWithBytes,
       {{kRoot, 0, ""},
        {kSysop, kLockFailed,
         kLockLine + "in the run's folder (owner 0, mode 0600): only root may open it; it is not "
                     "empty, so a run as root keeps it: as root, see what it holds, then remove "
                     "it or chown 1 .zazeduv.lock"}},
       "file owner 0 mode 0600 links 1 size 6"},
      {"root's own board keeps root's lock; a reader is told to run as root",
       kRoot,
       nullptr,
       {{kRoot, 0, ""},
        {kReader, kLockFailed,
         kLockLine + "in the run's folder (owner 0, mode 0600): only root may open it: run as "
                     "root"}},
       "file owner 0 mode 0600 links 1 size 0"},
      {"a reader cannot take the sysop's lock",
       kSysop,
       nullptr,
       {{kSysop, 0, ""},
        {kReader, kLockFailed,
         kLockLine + "in the run's folder (owner 1, mode 0600): only its owner and root may "
                     "open it: run as uid 1 or as root"}},
       kSysopsLock},
      {"a reader cannot create the lock",
       kSysop,
       nullptr,
       {{kReader, kLockFailed,
         kLockLine + "cannot be created in the run's folder (owner 1, mode 0755): " +
             std::strerror(EACCES) + "; run as root, or as uid 1"}},
       "none"},
      {"the sysop may not create the lock in a board folder of its own that it may not write",
       kSysop,
       [](const std::string& lock) {
         ::chmod(std::filesystem::path(lock).parent_path().c_str(), 0555);
       },
       {{kSysop, kLockFailed,
         kLockLine + "cannot be created in the run's folder (owner 1, mode 0555): " +
             std::strerror(EACCES) + "; chmod u+wx ."},
        {kRoot, 0, ""}},
       kSysopsLock},
      {"the sysop's lock that its owner may not open",
       kSysop,
       [](const std::string& lock) { sysopsLock(lock, 0200); },
       {{kSysop, kLockFailed,
         kLockLine + "in the run's folder (owner 1, mode 0200): its owner may not open it (chmod "
                     "600 it)"},
        {kRoot, 0, ""}},
       "file owner 1 mode 0200 links 1 size 0"},
      // A lock file that another user could hold or swap: the run stops
      // before any file is read; a link is neither followed nor replaced, a
      // FIFO does not hang the run.
      {"a link to a file of the sysop's",
       kSysop,
       [](const std::string& lock) {
         sysopsLock(lock + ".target", 0600);
         ASSERT_EQ(::symlink(".zazeduv.lock.target", lock.c_str()), 0);
       },
       {{kSysop, kLockFailed, linkLine}, {kRoot, kLockFailed, linkLine}},
       "link to .zazeduv.lock.target"},
      {"a link that leads nowhere",
       kSysop,
       [](const std::string& lock) { ASSERT_EQ(::symlink("nowhere", lock.c_str()), 0); },
       {{kSysop, kLockFailed, linkLine}, {kRoot, kLockFailed, linkLine}},
       "link to nowhere"},
      {"a file of another user",
       kSysop,
       [](const std::string& lock) {
         writeFile(lock, "");
         ::chmod(lock.c_str(), 0600);
         if (::chown(lock.c_str(), kReader, kReader) != 0) std::perror("chown");
       },
       {{kSysop, kLockFailed,
         kLockLine + "in the run's folder (owner 65534, mode 0600): it belongs neither to the "
                     "run's user, nor to the board's owner (the owner of the run's folder), nor "
                     "to root"},
        {kRoot, kLockFailed,
         kLockLine + "in the run's folder (owner 65534, mode 0600): it belongs neither to the "
                     "run's user, nor to the board's owner (the owner of the run's folder), nor "
                     "to root"}},
       "file owner 65534 mode 0600 links 1 size 0"},
      {"the sysop's file that others may open",
       kSysop,
       [](const std::string& lock) { sysopsLock(lock, 0644); },
       {{kSysop, kLockFailed,
         kLockLine + "in the run's folder (owner 1, mode 0644): users other than its owner may "
                     "open it (chmod 600 it)"},
        {kRoot, kLockFailed,
         kLockLine + "in the run's folder (owner 1, mode 0644): users other than its owner may "
                     "open it (chmod 600 it)"}},
       "file owner 1 mode 0644 links 1 size 0"},
      {"the sysop's lock with a second name",
       kSysop,
       [](const std::string& lock) {
         sysopsLock(lock, 0600);
         ASSERT_EQ(::link(lock.c_str(), (lock + ".other").c_str()), 0);
       },
       {{kSysop, kLockFailed,
         kLockLine + "in the run's folder (owner 1, mode 0600): it has more names than one (a "
                     "hard link)"},
        {kRoot, kLockFailed,
         kLockLine + "in the run's folder (owner 1, mode 0600): it has more names than one (a "
                     "hard link)"}},
       "file owner 1 mode 0600 links 2 size 0"},
      {"a FIFO of the sysop's",
       kSysop,
       [](const std::string& lock) {
         ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);
         ASSERT_EQ(::chown(lock.c_str(), kSysop, kSysop), 0);
       },
       {{kSysop, kLockFailed,
         kLockLine + "in the run's folder (owner 1, mode 0600): " + notRegular},
        {kRoot, kLockFailed,
         kLockLine + "in the run's folder (owner 1, mode 0600): " + notRegular}},
       "special owner 1 mode 0600 links 1"},
      {"a folder of the sysop's",
       kSysop,
       [](const std::string& lock) {
         ASSERT_EQ(::mkdir(lock.c_str(), 0700), 0);
         ASSERT_EQ(::chown(lock.c_str(), kSysop, kSysop), 0);
       },
       {{kSysop, kLockFailed,
         kLockLine + "in the run's folder (owner 1, mode 0700): " + notRegular},
        {kRoot, kLockFailed,
         kLockLine + "in the run's folder (owner 1, mode 0700): " + notRegular}},
       "folder owner 1 mode 0700 links 2"},
  };
  for (const LockCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder shared(testing_support::Reach::kEveryUser);
    const std::string board = shared.at("board");
    writeBoardOf(board, c.boardOwner);
    if (c.plant != nullptr) c.plant(board + "/" + kBoardLockName);
    for (const Step& step : c.steps) {
      std::string whyNot;
      expectStep(board, step, whyNot);
      if (!whyNot.empty()) GTEST_SKIP() << whyNot;
    }
    EXPECT_EQ(entryState(board + "/" + kBoardLockName), c.lockAfter);
    EXPECT_FALSE(testing_support::fileExists(board + "/nowhere"));
  }
}

// ---------------------------------------------------------------------------
// Only a board is locked.

// A folder without zazeduv.cnf gets no lock file: the run and the check end
// as they do without one, at its open (status 13), and create nothing,
// whether or not the user may write in the folder; a zazeduv.cnf in any
// letter case makes it a board.
TEST(BoardLock, OnlyAFolderThatHoldsZazeduvCnfIsLocked) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as a user who may not write";
  const std::string noSettingsConsole =
      moduleFailure("iocnf", kNotFound, "Dataset = zazeduv.cnf ", "Error during open", false);
  ScratchFolder shared(testing_support::Reach::kEveryUser);
  const std::string empty = shared.at("empty");
  makeFolders(empty);
  ChildResult results[2][2];  // [the reader][the check]
  for (bool reader : {false, true}) {
    for (bool check : {false, true}) {
      SCOPED_TRACE(std::string(reader ? "a reader" : "root") + (check ? "'s check" : "'s run"));
      const uid_t user = reader ? kReader : kRoot;
      ChildResult& result = results[reader][check];
      result = runAs(user, empty, check ? driver::RunMode::kCheck : driver::RunMode::kConvert);
      const std::string whyNot = whyNotRun(result, user, empty);
      if (!whyNot.empty()) GTEST_SKIP() << whyNot;
      ASSERT_NE(result.exitStatus, kUserLearntBefore) << "the test process knew its user";
      EXPECT_EQ(result.exitStatus, kNotFound) << result.errors;
      EXPECT_EQ(result.console, noSettingsConsole);
      EXPECT_EQ(result.errors.rfind("zazeduv: settings file \"zazeduv.cnf\": not found", 0), 0u)
          << result.errors;
      EXPECT_EQ(result.errors.find("lock"), std::string::npos) << result.errors;
      EXPECT_EQ(entriesOf(empty), std::vector<std::string>{});
    }
  }
  // What the user may do in the folder changes nothing of what is said.
  EXPECT_EQ(results[true][false].errors, results[false][false].errors);
  EXPECT_EQ(results[true][true].errors, results[false][true].errors);

  const std::string dangling = shared.at("dangling");
  makeFolders(dangling);
  ASSERT_EQ(::symlink("nowhere.cnf", (dangling + "/zazeduv.cnf").c_str()), 0);
  const ChildResult linked = runAs(kRoot, dangling, driver::RunMode::kConvert);
  EXPECT_EQ(linked.exitStatus, kNotFound) << linked.errors;
  EXPECT_EQ(entriesOf(dangling), std::vector<std::string>{"zazeduv.cnf"});

  const std::string upper = shared.at("upper");
  writeBoardOf(upper, kRoot);
  std::filesystem::rename(upper + "/zazeduv.cnf", upper + "/ZAZEDUV.CNF");
  const ChildResult board = runAs(kRoot, upper, driver::RunMode::kConvert);
  EXPECT_EQ(board.exitStatus, 0) << board.errors;
  EXPECT_EQ(entryState(upper + "/" + kBoardLockName), "file owner 0 mode 0600 links 1 size 0");
}

// A zazeduv.cnf that the run's start did not find (one made just after it)
// but that the run then reads: the board is locked before any DIR listing
// file is touched. Here the start's look is made to miss it.
TEST(BoardLock, ZazeduvCnfFoundOnlyAfterTheStartIsLockedBeforeAnyWrite) {
  ScratchFolder shared(testing_support::Reach::kEveryUser);
  const std::string board = shared.at("board");
  writeBoardOf(board, ::geteuid());
  const ChildResult run = runInChild(
      [] {
        testing_support::failHostCall(testing_support::HostCall::kStatAt, ENOENT, 1, 1 << 30,
                                      "zazeduv.cnf");
        ::umask(0);
        driver::ZAZEDUV();
      },
      board);
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_EQ(entryState(board + "/" + kBoardLockName),
            "file owner " + std::to_string(::geteuid()) + " mode 0600 links 1 size 0");
}

}  // namespace
