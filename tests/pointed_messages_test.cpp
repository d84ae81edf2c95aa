// The lines on standard error that point at the record: a file named by a
// DIR.LST record comes with that DIR.LST and the record's number, a DIR.LST
// with its conference and the CNAMES line that names it, a folder the run
// may not create in is named as the folder; and a run that stops says how
// many DIR listing files it had already put in place, and the last. Behind
// a semicolon, a line says how to mend what it can tell: a directory field
// without its closing backslash, a DIR listing file's mode or flags, a
// folder the run may not create files in.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/zazeduv.h"
#include "tests/board_builder.h"
#include "tests/support/host_faults.h"
#include "textfile/host.h"

namespace {

using namespace board;
using testing_support::HostCall;
using testing_support::makeFolders;

const std::string kSource = dosText({"GAME.ZIP       12,345  01-02-93  A small puzzle game"});
const std::string kNoneInPlace = "zazeduv: stopped with no DIR listing file replaced or created\n";

// Conference 0 with two directories whose listing sources are there, and
// conference 1 with the given DIR.LST records; its DIR.LST is TOOLS.LST.
void writeTwoConferenceBoard(const ScratchFolder& f, const std::vector<Directory>& tools) {
  writeSettingsChain(f, cnamesFile({{"Main Board", "MAIN.LST"}, {"Tools", "TOOLS.LST"}}));
  writeFile(f.at("MAIN.LST"), dirListFile({{"FILES\\FILES.DIR", "FILES\\", "New files"},
                                           {"OTHER\\OTHER.DIR", "OTHER\\", "Other files"}}));
  writeFile(f.at("FILES/QVFILES.BBS"), kSource);
  writeFile(f.at("OTHER/QVFILES.BBS"), kSource);
  if (!tools.empty()) writeFile(f.at("TOOLS.LST"), dirListFile(tools));
}

// A run in a child of this process, with a host fault armed first where
// arm is given.
ChildResult runWith(const std::string& folder, void (*arm)()) {
  return testing_support::runInChild(
      [arm] {
        if (arm != nullptr) arm();
        driver::ZAZEDUV();
      },
      folder);
}

// The run's last line where it had put the two DIR listing files of
// conference 0 in place.
const std::string kTwoInPlace =
    "zazeduv: stopped after 2 DIR listing files replaced or created, the last "
    "\"OTHER\\OTHER.DIR\" at host path \"OTHER/OTHER.DIR\"\n";

TEST(PointedMessages, EachFileIsNamedWithWhatNamedItAndTheStoppedRunSaysHowFarItGot) {
  struct Case {
    const char* name;
    std::vector<Directory> tools;  // conference 1's DIR.LST; none: it is missing
    void (*arm)();
    int exitStatus;
    std::string errors;  // all of standard error
  };
  // The folder the run may not create in, as the test made it: its owner
  // and mode and, for a run that is not root's on a writable file system, a
  // mend (a run as root has none that a mode gives).
  const std::string folderFacts =
      "; the folder has owner uid " + std::to_string(::geteuid()) + ", mode 0755";
  const Case cases[] = {
      {"a missing DIR.LST, with its conference and CNAMES line",
       {},
       nullptr,
       kNotFound,
       "zazeduv: directory list \"TOOLS.LST\" (conference 1, line 64 of CNAMES): not found at "
       "host path \"TOOLS.LST\"; no entry \"TOOLS.LST\" in any letter case in folder \".\" (the "
       "run's folder)\n" +
           kTwoInPlace},
      {"a missing listing source, with its DIR.LST and record",
       {{"TOOLS\\TOOLS.DIR", "TOOLS\\", "Tools"}, {"TOOLS\\MORE.DIR", "MORE\\", "More tools"}},
       nullptr,
       kNotFound,
       "zazeduv: listing source \"MORE\\QVFILES.BBS\" (record 2 of directory list "
       "\"TOOLS.LST\"): not found at host path \"MORE/QVFILES.BBS\"; no entry \"MORE\" in any "
       "letter case in folder \".\" (the run's folder)\n"
       "zazeduv: stopped after 3 DIR listing files replaced or created, the last "
       "\"TOOLS\\TOOLS.DIR\" at host path \"TOOLS/TOOLS.DIR\"\n"},
      {"a DIR listing file the run refuses, with its DIR.LST and record",
       {{"TOOLS\\QVFILES.BBS", "TOOLS\\", "Tools"}},
       nullptr,
       kRefused,
       "zazeduv: DIR listing file \"TOOLS\\QVFILES.BBS\" (record 1 of directory list "
       "\"TOOLS.LST\"): it is a file that the run is reading (host path "
       "\"TOOLS/QVFILES.BBS\")\n" +
           kTwoInPlace},
      {"a folder the run may not create in, named as the folder",
       {{"TOOLS\\TOOLS.DIR", "TOOLS\\", "Tools"}},
       +[] { testing_support::failHostCall(HostCall::kUnnamedOpen, EACCES, 3); },
       kRefused,
       std::string("zazeduv: DIR listing file \"TOOLS\\TOOLS.DIR\" (record 1 of directory list "
                   "\"TOOLS.LST\"): the run may not create files in its folder \"TOOLS\": ") +
           std::strerror(EACCES) + " (host path \"TOOLS/TOOLS.DIR\")" + folderFacts +
           (::geteuid() == 0 ? "" : ": chmod u+wx TOOLS") + "\n" + kTwoInPlace},
      {"a read-only file system under the DIR listing file",
       {{"TOOLS\\TOOLS.DIR", "TOOLS\\", "Tools"}},
       +[] { testing_support::failHostCall(HostCall::kUnnamedOpen, EROFS, 1); },
       kHostFailure,
       std::string("zazeduv: DIR listing file \"FILES\\FILES.DIR\" (record 1 of directory list "
                   "\"MAIN.LST\"): the run may not create files in its folder \"FILES\": ") +
           std::strerror(EROFS) + " (host path \"FILES/FILES.DIR\")" + folderFacts + "\n" +
           kNoneInPlace},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    writeTwoConferenceBoard(folder, c.tools);
    if (!c.tools.empty()) writeFile(folder.at("TOOLS/QVFILES.BBS"), kSource);
    for (const char* name : {"FILES", "OTHER", "TOOLS"}) ::chmod(folder.at(name).c_str(), 0755);
    const ChildResult run = runWith(folder.path(), c.arm);
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.errors;
    EXPECT_EQ(run.errors, c.errors);
  }
}

// A board of three directories that stops at the first or at the third:
// none is in place, or the first two, the second the last.
TEST(PointedMessages, TheStoppedRunsLineAtDirectoryOneAndThree) {
  struct Case {
    const char* name;
    const char* missingSource;
    std::string last;
  };
  const Case cases[] = {
      {"stop at directory 1", "FILES/QVFILES.BBS", kNoneInPlace},
      {"stop at directory 3", "THIRD/QVFILES.BBS",
       "zazeduv: stopped after 2 DIR listing files replaced or created, the last "
       "\"OTHER\\OTHER.DIR\" at host path \"OTHER/OTHER.DIR\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    writeSettingsChain(folder, cnamesFile({{"Main Board", "MAIN.LST"}}));
    writeFile(folder.at("MAIN.LST"), dirListFile({{"FILES\\FILES.DIR", "FILES\\", "New files"},
                                                  {"OTHER\\OTHER.DIR", "OTHER\\", "Other files"},
                                                  {"THIRD\\THIRD.DIR", "THIRD\\", "Third"}}));
    for (const char* source : {"FILES/QVFILES.BBS", "OTHER/QVFILES.BBS", "THIRD/QVFILES.BBS"}) {
      writeFile(folder.at(source), kSource);
    }
    std::filesystem::remove(folder.at(c.missingSource));
    const ChildResult run = runProgram(folder.path());
    EXPECT_EQ(run.exitStatus, kNotFound);
    ASSERT_GE(run.errors.size(), c.last.size());
    EXPECT_EQ(run.errors.substr(run.errors.size() - c.last.size()), c.last) << run.errors;
    // The line comes once, last, and a run that completes has none.
    EXPECT_EQ(run.errors.find("zazeduv: stopped"), run.errors.size() - c.last.size());
    writeFile(folder.at(c.missingSource), kSource);
    const ChildResult completed = runProgram(folder.path());
    EXPECT_EQ(completed.exitStatus, 0);
    EXPECT_EQ(completed.errors, "");
  }
}

// A close that fails once its DIR listing file is in place (the removal of
// the old case twin, the look at the file afterwards) still stops the run,
// but the stopped run's line counts and names that file, and the failure's
// line says it is in place and names the twin; an extended attribute of the
// old listing that cannot be carried over fails the close before it, keeps
// the old listing and is named.
TEST(PointedMessages, CloseThatFailsAfterTheListingIsInPlaceCountsItAndNamesWhatFailed) {
  struct Case {
    const char* name;
    const char* oldEntry;  // the old listing's entry in FILES
    void (*arm)();
    int exitStatus;
    std::string errors;
    bool inPlace;
  };
  const std::string inPlaceLine =
      "zazeduv: stopped after 1 DIR listing file replaced or created, the last "
      "\"FILES\\FILES.DIR\" at host path \"FILES/FILES.DIR\"\n";
  const std::string failing =
      "zazeduv: DIR listing file \"FILES\\FILES.DIR\" (record 1 of directory list "
      "\"MAIN.LST\"): ";
  const Case cases[] = {
      {"the old case twin cannot be removed", "files.dir",
       +[] { testing_support::failHostCall(HostCall::kUnlink, EPERM, 1, 1, "files.dir"); },
       kRefused,
       failing + "put in place, but its old case twin \"files.dir\" could not be removed: " +
           std::strerror(EPERM) + " (host path \"FILES/FILES.DIR\")\n" + inPlaceLine,
       true},
      {"the look at the listing in place fails", "FILES.DIR",
       +[] {
         testing_support::beforeHostCall(
             HostCall::kRename,
             +[] { testing_support::failHostCall(HostCall::kStatAt, EIO, 1, 1, "FILES.DIR"); });
       },
       kHostFailure,
       failing + "put in place, but the look at it afterwards failed: " + std::strerror(EIO) +
           " (host path \"FILES/FILES.DIR\")\n" + inPlaceLine,
       true},
      {"a user attribute of the old listing cannot be read", "FILES.DIR",
       +[] { testing_support::failHostCall(HostCall::kGetAttribute, EIO, 1, 1, "user.origin"); },
       kHostFailure,
       failing + "the extended attribute \"user.origin\" of the old file could not be read: " +
           std::strerror(EIO) + " (host path \"FILES/FILES.DIR\")\n" + kNoneInPlace,
       false},
  };
  const std::string oldListing = "the listing of the last run\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    writeTwoConferenceBoard(folder, {});
    const std::string old = folder.at(std::string("FILES/") + c.oldEntry);
    writeFile(old, oldListing);
    if (::setxattr(old.c_str(), "user.origin", "board", 5, 0) != 0) {
      GTEST_SKIP() << "no user attributes on this file system: " << std::strerror(errno);
    }
    const ChildResult run = runWith(folder.path(), c.arm);
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.errors;
    EXPECT_EQ(run.errors, c.errors);
    EXPECT_NE(run.console.find("Error during close"), std::string::npos) << run.console;
    const std::vector<std::string> after = testing_support::entriesOf(folder.at("FILES"));
    EXPECT_EQ(after.size(), std::string(c.oldEntry) == "files.dir" ? 3u : 2u);
    EXPECT_EQ(readFile(folder.at("FILES/FILES.DIR")) == oldListing, !c.inPlace);
  }
}

// ---------------------------------------------------------------------------
// How to mend.

// A directory field without its closing backslash makes the listing source
// its last folder's name with QVFILES.BBS joined to it. Where that folder is
// there (in any letter case, as the run matches a name), the line says so;
// where the field names no folder, or a file, or ends with its backslash,
// the line is today's.
TEST(PointedMessages, DirectoryFieldWithoutItsClosingBackslashIsNamedWhereItIsAFolder) {
  struct Case {
    const char* name;
    const char* directory;  // conference 1's directory field
    std::string errors;
  };
  const std::string named = "zazeduv: listing source ";
  const std::string record = " (record 1 of directory list \"TOOLS.LST\"): not found at host path ";
  const Case cases[] = {
      {"a folder in another letter case", "C:\\FILES\\LANG",
       named + "\"C:\\FILES\\LANGQVFILES.BBS\"" + record +
           "\"C/files/LANGQVFILES.BBS\"; no entry \"LANGQVFILES.BBS\" in any letter case in "
           "folder \"C/files\"; the directory field lacks its closing \"\\\": \"C:\\FILES\\LANG\" "
           "is a folder (host path \"C/files/lang\")\n" +
           kTwoInPlace},
      {"a relative field in the run's folder", "TOOLS",
       named + "\"TOOLSQVFILES.BBS\"" + record +
           "\"TOOLSQVFILES.BBS\"; no entry \"TOOLSQVFILES.BBS\" in any letter case in folder "
           "\".\" (the run's folder); the directory field lacks its closing \"\\\": \"TOOLS\" is a "
           "folder (host path \"TOOLS\")\n" +
           kTwoInPlace},
      {"a field that names no folder", "C:\\FILES\\NONE",
       named + "\"C:\\FILES\\NONEQVFILES.BBS\"" + record +
           "\"C/files/NONEQVFILES.BBS\"; no entry \"NONEQVFILES.BBS\" in any letter case in "
           "folder \"C/files\"\n" +
           kTwoInPlace},
      {"a field that names a file", "C:\\FILES\\README",
       named + "\"C:\\FILES\\READMEQVFILES.BBS\"" + record +
           "\"C/files/READMEQVFILES.BBS\"; no entry \"READMEQVFILES.BBS\" in any letter case "
           "in folder \"C/files\"\n" +
           kTwoInPlace},
      {"a field with its backslash, whose folder is missing", "C:\\FILES\\GONE\\",
       named + "\"C:\\FILES\\GONE\\QVFILES.BBS\"" + record +
           "\"C/files/GONE/QVFILES.BBS\"; no entry \"GONE\" in any letter case in folder "
           "\"C/files\"\n" +
           kTwoInPlace},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    writeTwoConferenceBoard(folder, {{"TOOLS\\TOOLS.DIR", c.directory, "Tools"}});
    writeFile(folder.at("C/files/lang/QVFILES.BBS"), kSource);
    writeFile(folder.at("C/files/readme"), "a file\r\n");
    writeFile(folder.at("TOOLS/QVFILES.BBS"), kSource);
    for (bool check : {false, true}) {
      const ChildResult run = testing_support::runInChild(
          [check] { driver::ZAZEDUV(check ? driver::RunMode::kCheck : driver::RunMode::kConvert); },
          folder.path());
      EXPECT_EQ(run.exitStatus, kNotFound) << run.errors;
      if (check) {
        // The check says the same of it, among its own lines.
        const std::string line = c.errors.substr(0, c.errors.find('\n') + 1);
        EXPECT_NE(run.errors.find(line), std::string::npos) << run.errors;
      } else {
        EXPECT_EQ(run.errors, c.errors);
      }
    }
  }
}

constexpr uid_t kNobody = 65534;  // the run's user where the run is no root's
constexpr uid_t kDaemon = 1;      // another user
// How a child that could not become its user ends.
constexpr int kCannotSwitch = 124;

// What the statx of a path holding "TOOLS.DIR" adds to its flags.
std::uint64_t markedFlags = 0;

int statxMarked(int folder, const char* path, int flags, unsigned mask, struct statx* info) {
  const int result = ::statx(folder, path, flags, mask, info);
  if (result == 0 && std::strstr(path, "TOOLS.DIR") != nullptr) {
    info->stx_attributes |= markedFlags;
    info->stx_attributes_mask |= markedFlags;
  }
  return result;
}

// A name as a line on standard error shows it: a byte outside printable
// ASCII as \xHH.
std::string shown(const std::string& name) {
  std::string text;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      text += c;
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      text += hex;
    }
  }
  return text;
}

void setOwner(const std::string& path, uid_t owner) {
  if (::lchown(path.c_str(), owner, owner) != 0) std::perror("lchown");
}

// A DIR listing file that the run may not write, or that is marked immutable
// or append-only, and a folder that the run may not create files in: the
// line gives the owner and mode and, where the run's user can do it, what
// mends it, with the host path as a shell takes it. The board is nobody's;
// the run is nobody's, or root's where it is marked.
TEST(PointedMessages, FileOrFolderTheRunMayNotWriteSaysItsOwnerModeAndMend) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files away and to run as nobody";
  struct Case {
    const char* name;
    const char* dirFile;  // conference 1's DIR listing file, in TOOLS
    void (*plant)(const ScratchFolder& f);
    std::uint64_t flags;  // what statx says of TOOLS.DIR
    uid_t user;
    int exitStatus;
    std::string says;  // behind the record, before the stopped run's line
  };
  const Case cases[] = {
      {"a read-only file of the run's user", "TOOLS\\TOOLS.DIR",
       +[](const ScratchFolder& f) { ::chmod(f.at("TOOLS/TOOLS.DIR").c_str(), 0444); }, 0, kNobody,
       kRefused,
       "it is a file that the run may not write (host path \"TOOLS/TOOLS.DIR\"); the file has "
       "owner uid 65534, mode 0444: chmod u+w TOOLS/TOOLS.DIR"},
      {"a link to a read-only file of the run's user", "TOOLS\\TOOLS.DIR",
       +[](const ScratchFolder& f) {
         ::rename(f.at("TOOLS/TOOLS.DIR").c_str(), f.at("TOOLS/REAL").c_str());
         ::chmod(f.at("TOOLS/REAL").c_str(), 0400);
         ASSERT_EQ(::symlink("REAL", f.at("TOOLS/TOOLS.DIR").c_str()), 0);
         setOwner(f.at("TOOLS/TOOLS.DIR"), kNobody);
       },
       0, kNobody, kRefused,
       "it is a link to a file that the run may not write (host path \"TOOLS/TOOLS.DIR\"); the "
       "file has owner uid 65534, mode 0400: chmod u+w TOOLS/TOOLS.DIR"},
      {"another user's file that the run's user may not write", "TOOLS\\TOOLS.DIR",
       +[](const ScratchFolder& f) { setOwner(f.at("TOOLS/TOOLS.DIR"), kDaemon); }, 0, kNobody,
       kRefused,
       "it is a file that the run may not write (host path \"TOOLS/TOOLS.DIR\"); the file has "
       "owner uid 1, mode 0644: run as root, or as uid 1"},
      {"another user's read-only file", "TOOLS\\TOOLS.DIR",
       +[](const ScratchFolder& f) {
         setOwner(f.at("TOOLS/TOOLS.DIR"), kDaemon);
         ::chmod(f.at("TOOLS/TOOLS.DIR").c_str(), 0444);
       },
       0, kNobody, kRefused,
       "it is a file that the run may not write (host path \"TOOLS/TOOLS.DIR\"); the file has "
       "owner uid 1, mode 0444: run as root, or as uid 1 after chmod u+w TOOLS/TOOLS.DIR"},
      // The host path as one word of a shell: in single quotes where it holds
      // a quote, as $'...' where it holds a byte outside printable ASCII.
      {"a name with a quote", "TOOLS\\IT'S.DIR",
       +[](const ScratchFolder& f) {
         ::rename(f.at("TOOLS/TOOLS.DIR").c_str(), f.at("TOOLS/IT'S.DIR").c_str());
         ::chmod(f.at("TOOLS/IT'S.DIR").c_str(), 0444);
       },
       0, kNobody, kRefused,
       "it is a file that the run may not write (host path \"TOOLS/IT'S.DIR\"); the file has "
       "owner uid 65534, mode 0444: chmod u+w 'TOOLS/IT'\\''S.DIR'"},
      {"a name with a control byte", "TOOLS\\A\x01.DIR",
       +[](const ScratchFolder& f) {
         ::rename(f.at("TOOLS/TOOLS.DIR").c_str(), f.at("TOOLS/A\x01.DIR").c_str());
         ::chmod(f.at("TOOLS/A\x01.DIR").c_str(), 0444);
       },
       0, kNobody, kRefused,
       "it is a file that the run may not write (host path \"TOOLS/A\\x01.DIR\"); the file has "
       "owner uid 65534, mode 0444: chmod u+w $'TOOLS/A\\x01.DIR'"},
      {"an immutable file, run as root", "TOOLS\\TOOLS.DIR", nullptr, STATX_ATTR_IMMUTABLE, 0,
       kRefused,
       "it is a file marked immutable or append-only (host path \"TOOLS/TOOLS.DIR\"); the file "
       "has owner uid 65534, mode 0644, marked immutable: as root, chattr -i TOOLS/TOOLS.DIR"},
      {"an append-only file", "TOOLS\\TOOLS.DIR", nullptr, STATX_ATTR_APPEND, kNobody, kRefused,
       "it is a file marked immutable or append-only (host path \"TOOLS/TOOLS.DIR\"); the file "
       "has owner uid 65534, mode 0644, marked append-only: as root, chattr -a TOOLS/TOOLS.DIR"},
      // chattr does not follow a link: it is given the link's target.
      {"a link to a file marked both", "TOOLS\\TOOLS.DIR",
       +[](const ScratchFolder& f) {
         ::rename(f.at("TOOLS/TOOLS.DIR").c_str(), f.at("TOOLS/REAL").c_str());
         ASSERT_EQ(::symlink("REAL", f.at("TOOLS/TOOLS.DIR").c_str()), 0);
       },
       STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND, 0, kRefused,
       "it is a link to a file marked immutable or append-only (host path "
       "\"TOOLS/TOOLS.DIR\"); the file has owner uid 65534, mode 0644, marked immutable and "
       "append-only: as root, chattr -i -a \"$(readlink -f TOOLS/TOOLS.DIR)\""},
      // The folder: where the old listing is there (the delete) and where
      // it is not (the open for output), the same line.
      {"the run's user's folder that it may not write in", "TOOLS\\TOOLS.DIR",
       +[](const ScratchFolder& f) { ::chmod(f.at("TOOLS").c_str(), 0555); }, 0, kNobody, kRefused,
       std::string("the run may not create files in its folder \"TOOLS\": ") +
           std::strerror(EACCES) +
           " (host path \"TOOLS/TOOLS.DIR\"); the folder has owner uid 65534, mode 0555: chmod "
           "u+wx TOOLS"},
      {"a folder without the old listing", "TOOLS\\NEW.DIR",
       +[](const ScratchFolder& f) { ::chmod(f.at("TOOLS").c_str(), 0555); }, 0, kNobody, kRefused,
       std::string("the run may not create files in its folder \"TOOLS\": ") +
           std::strerror(EACCES) +
           " (host path \"TOOLS/NEW.DIR\"); the folder has owner uid 65534, mode 0555: chmod "
           "u+wx TOOLS"},
      {"another user's folder", "TOOLS\\TOOLS.DIR",
       +[](const ScratchFolder& f) { setOwner(f.at("TOOLS"), kDaemon); }, 0, kNobody, kRefused,
       std::string("the run may not create files in its folder \"TOOLS\": ") +
           std::strerror(EACCES) +
           " (host path \"TOOLS/TOOLS.DIR\"); the folder has owner uid 1, mode 0755: run as "
           "root, or as uid 1"},
      // A sticky folder lets the run create files, not replace another's.
      {"another user's file in a sticky folder", "TOOLS\\TOOLS.DIR",
       +[](const ScratchFolder& f) {
         setOwner(f.at("TOOLS"), kDaemon);
         ::chmod(f.at("TOOLS").c_str(), 01777);
         setOwner(f.at("TOOLS/TOOLS.DIR"), kDaemon);
         ::chmod(f.at("TOOLS/TOOLS.DIR").c_str(), 0666);
       },
       0, kNobody, kRefused,
       std::string("the run may not replace it in its folder \"TOOLS\": ") + std::strerror(EPERM) +
           " (host path \"TOOLS/TOOLS.DIR\"); the folder has owner uid 1, mode 1777: its sticky "
           "bit lets only root and the owners of the folder and of the file replace the file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    writeTwoConferenceBoard(folder, {{c.dirFile, "TOOLS\\", "Tools"}});
    writeFile(folder.at("TOOLS/QVFILES.BBS"), kSource);
    writeFile(folder.at("TOOLS/TOOLS.DIR"), "the listing of the last run\r\n");
    ::chmod(folder.path().c_str(), 0755);
    setOwner(folder.path(), kNobody);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path())) {
      setOwner(entry.path(), kNobody);
      ::chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0644);
    }
    if (c.plant != nullptr) c.plant(folder);
    markedFlags = c.flags;
    const std::string expected = "zazeduv: DIR listing file \"" + shown(c.dirFile) +
                                 "\" (record 1 of directory list \"TOOLS.LST\"): " + c.says + "\n" +
                                 kTwoInPlace;
    for (bool check : {false, true}) {
      const uid_t user = c.user;
      const ChildResult run = testing_support::runInChild(
          [user, check] {
            if (user != 0 &&
                (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0)) {
              _exit(kCannotSwitch);
            }
            textfile::hostCalls.statx = statxMarked;
            driver::ZAZEDUV(check ? driver::RunMode::kCheck : driver::RunMode::kConvert);
          },
          folder.path());
      if (run.exitStatus == kCannotSwitch) GTEST_SKIP() << "cannot run as uid " << user;
      EXPECT_EQ(run.exitStatus, c.exitStatus) << run.errors;
      if (check) {
        // The check foresees the refusal with the run's own line.
        const std::string line = expected.substr(0, expected.find('\n') + 1);
        EXPECT_NE(run.errors.find(line), std::string::npos) << run.errors;
      } else {
        EXPECT_EQ(run.errors, expected);
      }
    }
  }
}

}  // namespace
