// Replacing a file through the record file service: the delete resolves and
// checks the entry and removes nothing; the open for output writes a new,
// private, locked temporary file beside it; the close puts that file in
// place under the name as written with the old file's owner and mode, or
// leaves the old file as it was. Also: input is read only as long as it was
// at its open. Each case runs in a child process whose current directory is
// a scratch folder; a board folder OUT lies in it, and outside OUT a victim
// file that no case may change.
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/host_faults.h"
#include "tests/support/replacement_steps.h"
#include "tests/support/status_texts.h"
#include "tests/support/test_support.h"
#include "textfile/host.h"
#include "textfile/record_file.h"
#include "textfile/replacement.h"

namespace {
using namespace replacement_steps;  // NOLINT(google-build-using-namespace)

// The driver's sequence step by step: after the delete the old file is still
// there; after the open a locked temporary file takes the records while the
// old file stays untouched: an unnamed file in the same folder, which has no
// name to be opened by and the mode of a plain create, or where there are
// none a file ".DIR1.zazeduv-PID" beside it, mode 0600. The close renames it
// over DIR1. A delete that no open follows removes nothing.
TEST(Replacement, OldFileStaysWholeBesideAPrivateLockedTemporaryUntilTheClose) {
  for (bool named : {false, true}) {
    SCOPED_TRACE(named ? "a named temporary file" : "an unnamed temporary file");
    ScratchFolder folder;
    writeFile(folder.at("OUT/DIR1"), kOld);
    writeFile(folder.at("OUT/DIR2"), kOld);
    inFolder(folder, [&] {
      if (named) forceNamedTemporary();
      const std::string name = "OUT\\DIR1";
      const std::string other = "OUT\\DIR2";
      EXPECT_EQ(statusText(textfile::deleteFile(dirFile(other))), kOk);
      EXPECT_EQ(statusText(textfile::deleteFile(dirFile(name))), kOk);
      EXPECT_EQ(entriesOf("OUT"), (Names{"DIR1", "DIR2"}));
      EXPECT_EQ(readFile("OUT/DIR1"), kOld);

      Handle handle = textfile::kNoHandle;
      ASSERT_EQ(statusText(textfile::openOutput(dirFile(name), handle)), kOk);
      const std::string temporary = ".DIR1.zazeduv-" + std::to_string(::getpid());
      const std::string written = named ? "OUT/" + temporary : unnamedFileIn("OUT");
      ASSERT_NE(written, "") << "no unnamed file is open in OUT";
      EXPECT_EQ(entriesOf("OUT"),
                named ? (Names{temporary, "DIR1", "DIR2"}) : (Names{"DIR1", "DIR2"}));
      struct stat info;
      ASSERT_EQ(::stat(written.c_str(), &info), 0);
      EXPECT_TRUE(S_ISREG(info.st_mode));
      const mode_t mask = ::umask(0);
      ::umask(mask);
      EXPECT_EQ(info.st_mode & 07777, named ? 0600u : 0666u & ~mask);
      const int probe = ::open(written.c_str(), O_RDONLY);
      ASSERT_GE(probe, 0);
      EXPECT_NE(::flock(probe, LOCK_EX | LOCK_NB), 0) << "the temporary file is not locked";
      ::close(probe);

      // More than the service's buffer, so that records reach the host.
      const std::string area = record("new line");
      for (int n = 0; n < 8000; ++n) {
        ASSERT_EQ(statusText(textfile::writeRecord(handle, area.data())), kOk);
      }
      EXPECT_EQ(readFile("OUT/DIR1"), kOld);
      EXPECT_GT(readFile(written).size(), 0u);

      EXPECT_EQ(statusText(textfile::closeFile(handle)), kOk);
      EXPECT_EQ(entriesOf("OUT"), (Names{"DIR1", "DIR2"}));
      std::string expected;
      for (int n = 0; n < 8000; ++n) expected += "new line\r\n";
      EXPECT_TRUE(readFile("OUT/DIR1") == expected);
      EXPECT_EQ(readFile("OUT/DIR2"), kOld);
      testing_support::restoreHostCalls();
    });
  }
}

// What may never be replaced is refused with "9"/37 at the delete and at an
// open for output alike, whether named directly or through a link, and
// nothing in the folder changes. A missing file is "9"/13 at the delete.
TEST(Replacement, DeleteAndOpenRefuseWhatMayNotBeReplaced) {
  struct Case {
    const char* name;
    const char* entry;     // the DIR file's name in OUT
    const char* heldOpen;  // a file in OUT that the child reads meanwhile
    std::string delete_;   // status of the delete
    std::string open;      // status of an open for output without a delete
  };
  const Case cases[] = {
      {"a folder", "SUB", nullptr, kRefused, kRefused},
      {"a FIFO", "FIFO", nullptr, kRefused, kRefused},
      {"a socket", "SOCKET", nullptr, kRefused, kRefused},
      {"a device", "DEVICE", nullptr, kRefused, kRefused},
      {"a link to a device", "TONULL", nullptr, kRefused, kRefused},
      {"a link to a folder", "TOSUB", nullptr, kRefused, kRefused},
      {"a link to a FIFO", "TOFIFO", nullptr, kRefused, kRefused},
      {"a file being read", "IN.TXT", "IN.TXT", kRefused, kRefused},
      {"a link to a file being read", "TOIN", "IN.TXT", kRefused, kRefused},
      {"a second name of a file being read", "HARD", "IN.TXT", kRefused, kRefused},
      {"a file being read, in other letter case", "in.txt", "IN.TXT", kRefused, kRefused},
      {"nothing", "MISSING", nullptr, kNotFound, kOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    const std::string out = folder.at("OUT");
    makeFolders(out + "/SUB");
    writeFile(out + "/IN.TXT", "a line being read\r\n");
    ASSERT_EQ(::mkfifo((out + "/FIFO").c_str(), 0644), 0);
    const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = out + "/SOCKET";
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    if (::mknod((out + "/DEVICE").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
      if (std::string(c.entry) == "DEVICE") {
        ::close(server);
        continue;  // no device node can be made here; the link to one stays tested
      }
    }
    ASSERT_EQ(::symlink("/dev/null", (out + "/TONULL").c_str()), 0);
    ASSERT_EQ(::symlink("SUB", (out + "/TOSUB").c_str()), 0);
    ASSERT_EQ(::symlink("FIFO", (out + "/TOFIFO").c_str()), 0);
    ASSERT_EQ(::symlink("IN.TXT", (out + "/TOIN").c_str()), 0);
    ASSERT_EQ(::link((out + "/IN.TXT").c_str(), (out + "/HARD").c_str()), 0);
    const auto before = folderState(out);

    inFolder(folder, [&] {
      Handle input = textfile::kNoHandle;
      if (c.heldOpen != nullptr) {
        const std::string held = std::string("OUT/") + c.heldOpen;
        ASSERT_EQ(statusText(textfile::openInput(textFile(held), input)), kOk);
      }
      const std::string name = std::string("OUT\\") + c.entry;
      EXPECT_EQ(statusText(textfile::deleteFile(dirFile(name))), c.delete_);
      EXPECT_EQ(folderState("OUT"), before) << "after the delete";
      // Another name in between, so that the open resolves the name anew.
      const std::string elsewhere = "ELSEWHERE";
      textfile::deleteFile(dirFile(elsewhere));
      Handle output = textfile::kNoHandle;
      EXPECT_EQ(statusText(textfile::openOutput(dirFile(name), output)), c.open);
      if (c.open == kOk) {
        EXPECT_EQ(statusText(textfile::closeFile(output)), kOk);
      } else {
        EXPECT_EQ(folderState("OUT"), before) << "after the open";
      }
      if (input != textfile::kNoHandle) textfile::closeFile(input);
    });
    ::close(server);
  }
}

// The new file takes the name as the record spells it. Where the delete
// resolved a case twin, that twin goes once the new file is in place; no
// other entry is opened, changed or removed, and a link is replaced as an
// entry, never written through.
TEST(Replacement, NameAsWrittenReplacesTheResolvedEntryOnly) {
  struct Case {
    const char* name;
    const char* record;                          // the DIR file name the record gives
    std::map<std::string, std::string> entries;  // in OUT: "file", "hard link" or a link target
    std::string statuses;
    std::map<std::string, std::string> after;
  };
  const std::string oldFile = "file " + kOld;
  const std::string newFile = "file " + kNewBytes;
  const Case cases[] = {
      {"nothing there", "OUT\\DIR1", {}, kCreated, {{"DIR1", newFile}}},
      {"the exact spelling", "OUT\\DIR1", {{"DIR1", "file"}}, kReplaced, {{"DIR1", newFile}}},
      {"a case twin alone", "OUT\\DIR1", {{"dir1", "file"}}, kReplaced, {{"DIR1", newFile}}},
      {"the folder and the file in other letter case",
       "out/Dir1",
       {{"dir1", "file"}},
       kReplaced,
       {{"Dir1", newFile}}},
      // Of several twins, the first in byte order is the entry.
      {"two case twins",
       "OUT\\DIR1",
       {{"dir1", "file"}, {"Dir1", "file"}},
       kReplaced,
       {{"DIR1", newFile}, {"dir1", oldFile}}},
      {"the exact spelling beside a twin link out of the folder",
       "OUT\\DIR1",
       {{"DIR1", "file"}, {"dir1", "../victim"}},
       kReplaced,
       {{"DIR1", newFile}, {"dir1", "link to ../victim"}}},
      {"a twin link out of the folder alone",
       "OUT\\DIR1",
       {{"dir1", "../victim"}},
       kReplaced,
       {{"DIR1", newFile}}},
      {"a link out of the folder",
       "OUT\\DIR1",
       {{"DIR1", "../victim"}},
       kReplaced,
       {{"DIR1", newFile}}},
      {"a second name of a file out of the folder",
       "OUT\\DIR1",
       {{"DIR1", "hard link"}},
       kReplaced,
       {{"DIR1", newFile}}},
      {"a link that leads nowhere",
       "OUT\\DIR1",
       {{"DIR1", "../nowhere/target"}},
       kReplaced,
       {{"DIR1", newFile}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    makeFolders(folder.at("OUT"));
    writeFile(folder.at("victim"), kVictim);
    for (const auto& [entry, what] : c.entries) {
      if (what == "file") {
        writeFile(folder.at("OUT/" + entry), kOld);
      } else if (what == "hard link") {
        ASSERT_EQ(::link(folder.at("victim").c_str(), folder.at("OUT/" + entry).c_str()), 0);
      } else {
        ASSERT_EQ(::symlink(what.c_str(), folder.at("OUT/" + entry).c_str()), 0);
      }
    }
    inFolder(folder, [&] { EXPECT_EQ(replace(c.record), c.statuses); });
    EXPECT_EQ(folderState(folder.at("OUT")), c.after);
    EXPECT_EQ(entryAt(folder.at("victim")), "file " + kVictim);
    EXPECT_EQ(entriesOf(folder.path()), (Names{"OUT", "victim"}));
  }
}

// Someone who guesses the temporary file's name and puts an entry there
// first: a link to a file outside, or a regular file that a live process
// holds locked. Neither is opened, followed or removed; the run takes the
// next free name and replaces DIR1 all the same.
TEST(Replacement, EntryAtTheTemporaryNameIsNeverOpenedOrRemoved) {
  ScratchFolder folder;
  writeFile(folder.at("OUT/DIR1"), kOld);
  writeFile(folder.at("victim"), kVictim);
  inFolder(folder, [&] {
    const std::string pid = std::to_string(::getpid());
    const std::string planted = "OUT/.DIR1.zazeduv-" + pid;
    const std::string held = "OUT/.DIR1.zazeduv-" + pid + "-1";
    ASSERT_EQ(::symlink("../victim", planted.c_str()), 0);
    writeFile(held, "held\r\n");
    const int lock = ::open(held.c_str(), O_RDONLY);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);

    EXPECT_EQ(replace("OUT\\DIR1"), kReplaced);
    EXPECT_EQ(entryAt(planted), "link to ../victim");
    EXPECT_EQ(entryAt(held), "file held\r\n");
    EXPECT_EQ(entryAt("OUT/DIR1"), "file " + kNewBytes);
    EXPECT_EQ(entriesOf("OUT").size(), 3u) << "no temporary file is left";
    ::close(lock);
  });
  EXPECT_EQ(readFile(folder.at("victim")), kVictim);
}

// Each step of a replacement is made in its own state only; one asked for
// in another state is refused and changes nothing: no file is put in place
// before it was written, no second temporary file is made, and the folder of
// a replacement stays open while its temporary file is there.
TEST(Replacement, StepOutOfItsStateIsRefused) {
  using textfile::ReplacementState;
  ScratchFolder folder;
  writeFile(folder.at("OUT/DIR1"), kOld);
  inFolder(folder, [&] {
    forceNamedTemporary();  // so that the temporary file shows in the folder
    const std::string name = "OUT\\DIR1";
    textfile::Replacement replacement{};
    const char* why = nullptr;
    EXPECT_EQ(textfile::putInPlace(replacement, -1, why), EINVAL);
    ASSERT_EQ(statusText(textfile::resolveReplacement(dirFile(name), replacement)), kOk);
    EXPECT_EQ(replacement.state, ReplacementState::kResolved);
    EXPECT_NE(statusText(textfile::resolveReplacement(dirFile(name), replacement)), kOk);
    EXPECT_EQ(replacement.state, ReplacementState::kResolved);
    EXPECT_EQ(textfile::putInPlace(replacement, -1, why), EINVAL);
    EXPECT_EQ(readFile("OUT/DIR1"), kOld);

    int fd = -1;
    ASSERT_EQ(textfile::createTemporary(replacement, fd), 0);
    EXPECT_EQ(replacement.state, ReplacementState::kWriting);
    int second = -1;
    EXPECT_EQ(textfile::createTemporary(replacement, second), EINVAL);
    EXPECT_EQ(second, -1);
    textfile::dropReplacement(replacement);
    EXPECT_EQ(replacement.state, ReplacementState::kWriting);
    const std::string temporary = ".DIR1.zazeduv-" + std::to_string(::getpid());
    EXPECT_EQ(entriesOf("OUT"), (Names{temporary, "DIR1"}));

    ::close(fd);
    textfile::discardTemporary(replacement);
    EXPECT_EQ(replacement.state, ReplacementState::kResolved);
    textfile::dropReplacement(replacement);
    EXPECT_EQ(replacement.state, ReplacementState::kClosed);
    textfile::discardTemporary(replacement);
    EXPECT_EQ(replacement.state, ReplacementState::kClosed);
    EXPECT_EQ(entriesOf("OUT"), Names{"DIR1"});
    EXPECT_EQ(readFile("OUT/DIR1"), kOld);
    testing_support::restoreHostCalls();
  });
}

// A close that cannot put the new file in place: the old file stays as it
// was (or the name stays free) and the temporary file goes.
TEST(Replacement, FailedCloseKeepsTheOldFile) {
  struct Case {
    const char* name;
    HostCall call;
    int error;
    const char* pathPart;
    std::string status;
  };
  const Case cases[] = {
      {"no room for the last bytes", HostCall::kWrite, ENOSPC, nullptr, kNoRoom},
      {"the permission bits cannot be set", HostCall::kSetMode, EIO, nullptr, kHostFailure},
      {"the rename fails", HostCall::kRename, EIO, "DIR1", kHostFailure},
      {"no room for the rename", HostCall::kRename, ENOSPC, "DIR1", kNoRoom},
      // A network file system reports a lost write at the close.
      {"the close of the temporary file fails", HostCall::kClose, EIO, "for writing", kHostFailure},
      {"the temporary file cannot be given its name", HostCall::kLink, EIO, nullptr, kHostFailure},
      {"the temporary file's name cannot be checked", HostCall::kStatAt, EIO, ".zazeduv-",
       kHostFailure},
  };
  for (const Case& c : cases) {
    for (bool oldThere : {true, false}) {
      // A new name takes the file at once: no temporary name, no rename.
      if (!oldThere && (c.call == HostCall::kStatAt || c.call == HostCall::kRename)) continue;
      SCOPED_TRACE(std::string(c.name) + (oldThere ? "" : ", no old file"));
      ScratchFolder folder;
      makeFolders(folder.at("OUT"));
      if (oldThere) writeFile(folder.at("OUT/DIR1"), kOld);
      inFolder(folder, [&] {
        // An unnamed file for a new name keeps the bits of its create; a
        // named one gets them at the close.
        if (!oldThere && c.call == HostCall::kSetMode) forceNamedTemporary();
        const Handle handle = openWithOneRecord("OUT\\DIR1");
        testing_support::failHostCall(c.call, c.error, 1, 1, c.pathPart);
        EXPECT_EQ(statusText(textfile::closeFile(handle)), c.status);
        testing_support::restoreHostCalls();
        EXPECT_FALSE(textfile::listingPutInPlace(handle));
      });
      EXPECT_EQ(entriesOf(folder.at("OUT")), oldThere ? Names{"DIR1"} : Names{});
      if (oldThere) {
        EXPECT_EQ(readFile(folder.at("OUT/DIR1")), kOld);
      }
    }
  }
}

void setInodeFlags(const std::string& path, long flags) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd >= 0) {
    ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    ::close(fd);
  }
}

// A file that the run's user could not open for writing (as DOS refuses a
// read-only file), or one marked immutable or append-only (which root may
// not replace either), is refused with "9"/37 at the delete and at an open
// for output without one, directly or through a link, and stays as it was.
// Root may replace a read-only file, as it may write it.
TEST(Replacement, ReadOnlyImmutableAndAppendOnlyFilesAreRefused) {
  struct Case {
    const char* name;
    mode_t mode;
    long flags;     // FS_IOC_SETFLAGS
    bool asNobody;  // the run's user is nobody, who owns the file
    bool viaLink;   // DIR1 is a link to the file
    std::string status;
  };
  const Case cases[] = {
      {"a read-only file of the run's own user", 0444, 0, true, false, kRefused},
      {"a link to a read-only file of the run's own user", 0444, 0, true, true, kRefused},
      {"a read-only file, run as root", 0444, 0, false, false, kOk},
      {"an immutable file, run as root", 0644, FS_IMMUTABLE_FL, false, false, kRefused},
      {"a link to an immutable file, run as root", 0644, FS_IMMUTABLE_FL, false, true, kRefused},
      {"an append-only file, run as root", 0644, FS_APPEND_FL, false, false, kRefused},
  };
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to mark files and to run as nobody";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    makeFolders(folder.at("OUT"));
    const std::string file = folder.at(c.viaLink ? "OUT/FILE" : "OUT/DIR1");
    writeFile(file, kOld);
    if (c.viaLink) {
      ASSERT_EQ(::symlink("FILE", folder.at("OUT/DIR1").c_str()), 0);
    }
    ASSERT_EQ(::chown(folder.at("OUT").c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    if (c.flags != 0) {
      setInodeFlags(file, c.flags);
      std::uint64_t flags = 0;
      ASSERT_EQ(textfile::hostFileFlags(textfile::kCurrentFolder, file.c_str(), false, flags), 0);
      if ((flags & (STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND)) == 0) {
        std::printf("[  SKIPPED ] %s: this file system has no such flags\n", c.name);
        continue;
      }
    }
    const auto before = folderState(folder.at("OUT"));
    inFolder(folder, [&] {
      if (c.asNobody) {
        ASSERT_TRUE(becomeNobody());
      }
      const std::string name = "OUT\\DIR1";
      if (c.status != kOk) {
        EXPECT_EQ(statusText(textfile::deleteFile(dirFile(name))), c.status);
        Handle output = textfile::kNoHandle;
        EXPECT_EQ(statusText(textfile::openOutput(dirFile(name), output)), c.status);
      } else {
        EXPECT_EQ(replace(name), kReplaced);
      }
    });
    if (c.flags != 0) setInodeFlags(file, 0);
    if (c.status != kOk) {
      EXPECT_EQ(folderState(folder.at("OUT")), before);
    } else {
      EXPECT_EQ(entryAt(file), "file " + kNewBytes);
    }
  }
}

// Replaces the temporary file's name by a link to ../victim in one step, as
// a user who may write the DIR folder would.
void swapTemporaryForLink() {
  const std::string temporary = "OUT/.DIR1.zazeduv-" + std::to_string(::getpid());
  if (::symlink("../victim", "OUT/planted") != 0 ||
      ::rename("OUT/planted", temporary.c_str()) != 0) {
    std::perror("swapping the temporary file");
  }
}

// An entry put under the temporary file's name before the check at the
// close is never renamed into place: the old listing stays and the close
// fails. Put there between the check and the rename, it is renamed (as its
// maker could rename it over the listing at any time), but never written or
// followed, and the close reports it.
TEST(Replacement, EntrySwappedForTheTemporaryFileIsNeverPutInPlace) {
  struct Case {
    const char* name;
    HostCall before;
    const char* pathPart;
    std::string dir1After;
  };
  const Case cases[] = {
      {"before the check", HostCall::kStatAt, ".zazeduv-", "file " + kOld},
      {"between the check and the rename", HostCall::kRename, "DIR1", "link to ../victim"},
  };
  for (const Case& c : cases) {
    for (bool named : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (named ? ", a named temporary file" : ""));
      ScratchFolder folder;
      writeFile(folder.at("OUT/DIR1"), kOld);
      writeFile(folder.at("victim"), kVictim);
      inFolder(folder, [&] {
        if (named) forceNamedTemporary();
        const Handle handle = openWithOneRecord("OUT\\DIR1");
        testing_support::beforeHostCall(c.before, swapTemporaryForLink, 1, c.pathPart);
        EXPECT_EQ(statusText(textfile::closeFile(handle)), kHostFailure);
        testing_support::restoreHostCalls();
        EXPECT_EQ(entryAt("OUT/DIR1"), c.dir1After);
      });
      EXPECT_EQ(readFile(folder.at("victim")), kVictim);
    }
  }
}

// Plants a link to ../victim under the DIR listing file's own name, as a
// user who may write the DIR folder would.
void plantLinkAtTheName() {
  if (::symlink("../victim", "OUT/DIR1") != 0) std::perror("planting a link");
}

// A name free at the delete takes the file written at once, with no
// temporary name; an entry that took the name meanwhile is replaced as an
// old file is (never written or followed), and a failed link leaves nothing.
TEST(Replacement, NewNameTakesTheFileAtOnceOrIsReplacedWhenTakenMeanwhile) {
  struct Case {
    const char* name;
    void (*before)();
    int linkError;
    std::string status;
    std::string dir1After;
  };
  const Case cases[] = {
      {"the name still free", nullptr, 0, kOk, "file new line one\r\n"},
      {"a link put at the name meanwhile", plantLinkAtTheName, 0, kOk, "file new line one\r\n"},
      {"no room for the name", nullptr, ENOSPC, kNoRoom, "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    makeFolders(folder.at("OUT"));
    writeFile(folder.at("victim"), kVictim);
    inFolder(folder, [&] {
      const Handle handle = openWithOneRecord("OUT\\DIR1");
      if (c.before != nullptr) testing_support::beforeHostCall(HostCall::kLink, c.before, 1);
      if (c.linkError != 0) testing_support::failHostCall(HostCall::kLink, c.linkError);
      EXPECT_EQ(statusText(textfile::closeFile(handle)), c.status);
      testing_support::restoreHostCalls();
      EXPECT_EQ(entryAt("OUT/DIR1"), c.dir1After);
    });
    EXPECT_EQ(entriesOf(folder.at("OUT")), c.dir1After == "none" ? Names{} : Names{"DIR1"});
    EXPECT_EQ(readFile(folder.at("victim")), kVictim);
  }
}

// A failure right after the temporary file's creation (its lock, its stat)
// removes it and fails the open; a case twin that cannot be removed (or
// looked at) once the new file is in place fails the close.
TEST(Replacement, FailureAroundTheTemporaryFileLeavesNoTemporaryAndIsReported) {
  struct Case {
    const char* name;
    HostCall call;
    const char* pathPart;
    const char* record;
    std::string statuses;
    Names after;
  };
  const std::string atOpen = "00 ret 0 / 9/30 ret 30";
  const std::string atClose = "00 ret 0 / 00 ret 0 / 00 ret 0 / 9/30 ret 30";
  const Case cases[] = {
      {"the lock of the new temporary file",
       HostCall::kLock,
       nullptr,
       "OUT\\DIR1",
       atOpen,
       {"DIR1"}},
      {"the stat of the new temporary file",
       HostCall::kStat,
       nullptr,
       "OUT\\DIR1",
       atOpen,
       {"DIR1"}},
      {"the removal of the case twin",
       HostCall::kUnlink,
       "DIR1",
       "OUT\\Dir1",
       atClose,
       {"DIR1", "Dir1"}},
      {"the stat of the case twin",
       HostCall::kStatAt,
       "DIR1",
       "OUT\\Dir1",
       atClose,
       {"DIR1", "Dir1"}},
  };
  for (const Case& c : cases) {
    for (bool named : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (named ? ", a named temporary file" : ""));
      ScratchFolder folder;
      writeFile(folder.at("OUT/DIR1"), kOld);
      inFolder(folder, [&] {
        if (named) forceNamedTemporary();
        static HostCall call;
        static const char* pathPart;
        call = c.call;
        pathPart = c.pathPart;
        // Armed as the temporary file is created, or for the close.
        const auto arm = +[] { testing_support::failHostCall(call, EIO, 1, 1, pathPart); };
        if (c.statuses == atOpen) {
          testing_support::beforeHostCall(named ? HostCall::kOpen : HostCall::kUnnamedOpen, arm, 1,
                                          named ? ".zazeduv-" : nullptr);
        } else {
          testing_support::beforeHostCall(HostCall::kRename, arm, 1);
        }
        EXPECT_EQ(replace(c.record), c.statuses);
        testing_support::restoreHostCalls();
      });
      EXPECT_EQ(entriesOf(folder.at("OUT")), c.after);
    }
  }
}

// Once the rename (or the link of a new name) has put the new file in place,
// it stays there: a failure after it (the look at the name, the removal of
// the case twin that the delete found) fails the close with a reason that
// says the file is in place and names the twin, and each of those steps is
// still made when the other fails.
TEST(Replacement, FailureAfterTheListingIsInPlaceLeavesItThereAndSaysSo) {
  struct Case {
    const char* name;
    bool oldThere;        // an old file DIR1, a case twin of the name written
    const char* written;  // the name written
    HostCall before;      // the faults are armed just before this call
    HostCall call;
    int error;
    const char* pathPart;
    HostCall secondCall;  // a second fault beside it, where secondError is not 0
    int secondError;
    const char* secondPathPart;
    std::string status;
    Names after;
    std::string reason;
  };
  const std::string eio = std::strerror(EIO);
  const std::string eperm = std::strerror(EPERM);
  const Case cases[] = {
      {"the look at the file put in place",
       true,
       "OUT\\Dir1",
       HostCall::kRename,
       HostCall::kStatAt,
       EIO,
       "Dir1",
       HostCall::kRead,
       0,
       nullptr,
       kHostFailure,
       {"Dir1"},
       "put in place, but the look at it afterwards failed: " + eio},
      {"the removal of the case twin",
       true,
       "OUT\\Dir1",
       HostCall::kRename,
       HostCall::kUnlink,
       EPERM,
       "DIR1",
       HostCall::kRead,
       0,
       nullptr,
       kRefused,
       {"DIR1", "Dir1"},
       "put in place, but its old case twin \"DIR1\" could not be removed: " + eperm},
      {"both",
       true,
       "OUT\\Dir1",
       HostCall::kRename,
       HostCall::kStatAt,
       EIO,
       "Dir1",
       HostCall::kUnlink,
       EPERM,
       "DIR1",
       kHostFailure,
       {"DIR1", "Dir1"},
       "put in place, but the look at it afterwards failed: " + eio +
           "; its old case twin \"DIR1\" could not be removed: " + eperm},
      {"the look at a new name after its link",
       false,
       "OUT\\DIR1",
       HostCall::kLink,
       HostCall::kStatAt,
       EIO,
       "DIR1",
       HostCall::kRead,
       0,
       nullptr,
       kHostFailure,
       {"DIR1"},
       "put in place, but the look at it afterwards failed: " + eio},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    makeFolders(folder.at("OUT"));
    if (c.oldThere) writeFile(folder.at("OUT/DIR1"), kOld);
    inFolder(folder, [&] {
      static const Case* armed;
      armed = &c;
      const Handle handle = openWithOneRecord(c.written);
      testing_support::beforeHostCall(
          c.before, +[] {
            testing_support::failHostCall(armed->call, armed->error, 1, 1, armed->pathPart);
            if (armed->secondError != 0) {
              testing_support::failHostCall(armed->secondCall, armed->secondError, 1, 1,
                                            armed->secondPathPart);
            }
          });
      EXPECT_EQ(statusText(textfile::closeFile(handle)), c.status);
      testing_support::restoreHostCalls();
      const char* reason = textfile::lastFailure(handle).reason;
      EXPECT_EQ(reason != nullptr ? reason : "(none)", c.reason);
      EXPECT_TRUE(textfile::listingPutInPlace(handle));
    });
    EXPECT_EQ(entriesOf(folder.at("OUT")), c.after);
    EXPECT_EQ(readFile(folder.at("OUT/" + c.after.back())), "new line one\r\n");
  }
}

// The name that a replacement mapped is the one its reports give, whatever
// the service opened in between: the delete of OUT\DIR1, the open of
// another file for input, then the open of OUT\DIR1 for output.
TEST(Replacement, ReportsNameTheFileReplacedWhateverCameBetween) {
  for (bool failAtOpen : {false, true}) {
    SCOPED_TRACE(failAtOpen ? "a failed open" : "a failed close");
    ScratchFolder folder;
    writeFile(folder.at("OUT/DIR1"), kOld);
    writeFile(folder.at("IN/OTHER.TXT"), "a line\r\n");
    inFolder(folder, [&] {
      const std::string name = "OUT\\DIR1";
      const std::string other = "IN\\OTHER.TXT";
      EXPECT_EQ(statusText(textfile::deleteFile(dirFile(name))), kOk);
      Handle input = textfile::kNoHandle;
      ASSERT_EQ(statusText(textfile::openInput(textFile(other), input)), kOk);
      Handle output = textfile::kNoHandle;
      if (failAtOpen) {
        testing_support::failHostCall(HostCall::kUnnamedOpen, EACCES);
        EXPECT_EQ(statusText(textfile::openOutput(dirFile(name), output)), kRefused);
      } else {
        ASSERT_EQ(statusText(textfile::openOutput(dirFile(name), output)), kOk);
        testing_support::failHostCall(HostCall::kRename, EIO);
        EXPECT_EQ(statusText(textfile::closeFile(output)), kHostFailure);
      }
      testing_support::restoreHostCalls();
      EXPECT_STREQ(textfile::lastFailure(output).hostPath, "OUT/DIR1");
      textfile::closeFile(input);
    });
  }
}

// ---------------------------------------------------------------------------

// Bytes added to a file after its open for input are never read: the
// records are those of the file as it was, and a last line that only the
// added bytes would end is cut short ("9"/18).
TEST(Replacement, InputIsReadAsLongAsItWasAtItsOpen) {
  struct Case {
    const char* name;
    std::string atTheOpen;
    std::string added;
    std::size_t records;  // lines read before the last status
    std::string last;     // the status after them
  };
  std::string longFile;  // more than one buffer of the service
  for (int n = 0; n < 3000; ++n) longFile += "a line of the file as it was at its open\r\n";
  const Case cases[] = {
      {"lines added behind whole lines", "one\r\ntwo\r\n", "three\r\nfour\r\n", 2, kEnd},
      {"the CR of the last line added", "one\r\ntwo", "\r\n", 1, kBadLastLine},
      {"lines added behind more than a buffer", longFile, "added\r\nadded\r\n", 3000, kEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    writeFile(folder.at("IN.TXT"), c.atTheOpen);
    inFolder(folder, [&] {
      const std::string name = "IN.TXT";
      Handle handle = textfile::kNoHandle;
      ASSERT_EQ(statusText(textfile::openInput(textFile(name), handle)), kOk);
      const int fd = ::open("IN.TXT", O_WRONLY | O_APPEND);
      ASSERT_EQ(::write(fd, c.added.data(), c.added.size()), static_cast<ssize_t>(c.added.size()));
      ::close(fd);
      char area[256];
      std::uint16_t length = 0;
      std::size_t records = 0;
      std::string status;
      while ((status = statusText(textfile::readNext(handle, area, length))) == kOk) ++records;
      EXPECT_EQ(records, c.records);
      EXPECT_EQ(status, c.last);
      textfile::closeFile(handle);
    });
  }
}

}  // namespace
