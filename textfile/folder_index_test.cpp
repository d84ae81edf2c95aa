// The folder index behind DOS name matching: a folder read once answers the
// later matches of its names, stays right through the run's own creates,
// renames and removals, notices changes made by others, and past its bound
// matches as a read of the whole folder would. The cases go through the
// record file service in a child process whose current directory is a
// scratch folder; every file there holds its own name as its first line, so
// a look-up tells which entry it reached.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/zazeduv.h"
#include "tests/board_builder.h"
#include "tests/support/host_faults.h"
#include "tests/support/status_texts.h"
#include "tests/support/test_support.h"
#include "textfile/folder_index.h"
#include "textfile/host.h"
#include "textfile/record_file.h"

namespace {

using testing_support::entriesOf;
using testing_support::HostCall;
using testing_support::inFolder;
using testing_support::kHostFailure;
using testing_support::kNotFound;
using testing_support::kOk;
using testing_support::kRefused;
using testing_support::makeFolders;
using testing_support::readFile;
using testing_support::ScratchFolder;
using testing_support::statusText;
using testing_support::writeFile;
using textfile::FileDescription;
using textfile::Handle;
using textfile::Organisation;

// The service keeps a pointer to the name: it must outlive the call.
FileDescription named(const std::string& name) {
  const auto length = static_cast<std::uint16_t>(name.size());
  return FileDescription{name.data(), length, length, Organisation::kLineSequential, 80};
}

// The first line of the file that the DOS name reaches, or the status of
// the failed open or read.
std::string firstLine(const std::string& name) {
  Handle handle = textfile::kNoHandle;
  const textfile::ServiceResult opened = textfile::openInput(named(name), handle);
  if (statusText(opened) != kOk) return statusText(opened);
  std::string area(80, ' ');
  std::uint16_t length = 0;
  const textfile::ServiceResult read = textfile::readNext(handle, area.data(), length);
  textfile::closeFile(handle);
  if (statusText(read) != kOk) return statusText(read);
  return area.substr(0, area.find_last_not_of(' ') + 1);
}

// Replaces (or creates) the file the DOS name names, as the DIR listing
// writer does: a delete, then an open for output, one record, the close.
std::string replaceWith(const std::string& name, const std::string& text) {
  textfile::deleteFile(named(name));
  Handle handle = textfile::kNoHandle;
  const textfile::ServiceResult opened = textfile::openOutput(named(name), handle);
  if (statusText(opened) != kOk) return statusText(opened);
  std::string area = text;
  area.resize(80, ' ');
  const textfile::ServiceResult written = textfile::writeRecord(handle, area.data());
  const textfile::ServiceResult closed = textfile::closeFile(handle);
  if (statusText(written) != kOk) return statusText(written);
  return statusText(closed);
}

// A file holding its own name as its first line. Long names are cut to 80
// characters in their line, as a record of 80 shows them.
void nameFile(const ScratchFolder& folder, const std::string& folderPath, const std::string& name) {
  writeFile(folder.at(folderPath + "/" + name), name.substr(0, 80) + "\r\n");
}

bool equalIgnoringAsciiCase(const std::string& a, const std::string& b) {
  const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// What the DOS name rules say a last component reaches among names: the
// entry of exactly that spelling, else the first in byte order equal to it
// ignoring ASCII letter case; nothing ("") where none is.
std::string ruleMatch(const std::set<std::string>& names, const std::string& wanted) {
  if (names.count(wanted) != 0) return wanted;
  for (const std::string& name : names) {  // std::set walks in byte order
    if (equalIgnoringAsciiCase(name, wanted)) return name;
  }
  return "";
}

// Counts the folder reads (getdents calls) of the child it runs in.
int folderReads = 0;
long (*realGetdents)(int, void*, std::size_t) = nullptr;
long countedGetdents(int fd, void* buffer, std::size_t size) {
  ++folderReads;
  return realGetdents(fd, buffer, size);
}
void countFolderReads() {
  realGetdents = textfile::hostCalls.getdents;
  textfile::hostCalls.getdents = countedGetdents;
  folderReads = 0;
}

// Gives the folder a modification time of its own, an hour ahead, so that
// a change made within the clock's granularity still shows.
void touchFolder(const std::string& path) {
  struct stat info;
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  struct timespec times[2] = {info.st_atim, info.st_mtim};
  times[1].tv_sec += 3600;
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(FolderIndex, MatchesInAFolderOfManyMixedCaseNamesFollowTheRules) {
  ScratchFolder folder;
  std::set<std::string> names;
  // 600 names, so the index's table grows a few times while it is read;
  // case twins of three spellings, and names whose 8-bit letters have no
  // case.
  for (int i = 0; i < 300; ++i) {
    names.insert("DIR" + std::to_string(i));
    if (i % 3 == 0) names.insert("dir" + std::to_string(i));
    if (i % 5 == 0) names.insert("Dir" + std::to_string(i));
    if (i % 2 == 0) names.insert("List" + std::to_string(i) + ".Txt");
  }
  names.insert("\xe9t\xe9");
  names.insert("\xc9t\xc9");
  for (const std::string& name : names) nameFile(folder, "C/DIR", name);

  std::vector<std::string> wanted;
  for (int i : {0, 1, 3, 5, 15, 30, 299}) {
    for (const char* spelling : {"DIR", "dir", "Dir", "dIr"}) {
      wanted.push_back(spelling + std::to_string(i));
    }
    wanted.push_back("LIST" + std::to_string(i) + ".TXT");
  }
  for (const char* other : {"DIR300", "DIR", "dir0.", "\xe9T\xe9", "\xc9T\xc9", "\xc9t\xc9"}) {
    wanted.push_back(other);
  }
  inFolder(folder, [&] {
    for (const std::string& name : wanted) {
      SCOPED_TRACE(name);
      const std::string reaches = ruleMatch(names, name);
      EXPECT_EQ(firstLine("C:\\DIR\\" + name), reaches.empty() ? kNotFound : reaches);
    }
  });
}

// Once the folder has been read, the run's own changes (temporary files
// created and removed, a rename to the written spelling, a case twin
// removed) are put into the index: the later matches are right. (Whether
// they read the folder again is the business of the race tests below: a
// stamp the run's own change left is never trusted alone.)
TEST(FolderIndex, RunsOwnChangesKeepTheIndexInStep) {
  ScratchFolder folder;
  for (int i = 0; i < 300; ++i) {
    nameFile(folder, "C/DIR", (i % 2 == 0 ? "FILE" : "file") + std::to_string(i));
  }
  // Left by a run that was killed: the first replacement's sweep removes it.
  writeFile(folder.at("C/DIR/.First.zazeduv-999999"), "stale\r\n");
  inFolder(folder, [] {
    ASSERT_EQ(replaceWith("C:\\DIR\\First", "First"), kOk);
    ASSERT_EQ(firstLine("c:\\dir\\FILE1"), "file1");  // the drive folder is read too

    EXPECT_EQ(firstLine("C:\\DIR\\FIRST"), "First");  // made by a rename
    EXPECT_EQ(firstLine("C:\\DIR\\FILE7"), "file7");
    // Replaced through its case twin: the twin goes, the new spelling comes.
    EXPECT_EQ(replaceWith("C:\\DIR\\File8", "File8"), kOk);
    EXPECT_EQ(firstLine("C:\\DIR\\file8"), "File8");
    EXPECT_EQ(replaceWith("c:\\dir\\file8", "file8"), kOk);
    EXPECT_EQ(firstLine("C:\\DIR\\FILE8"), "file8");
    EXPECT_EQ(firstLine("c:\\dir\\FILE8"), "file8");
    // A replacement that fails at its close throws its temporary file away
    // (a new name: the link that names the file fails).
    testing_support::failHostCall(HostCall::kLink, EIO);
    EXPECT_EQ(replaceWith("C:\\DIR\\Lost", "Lost"), kHostFailure);
    EXPECT_EQ(firstLine("C:\\DIR\\LOST"), kNotFound);
    EXPECT_EQ(firstLine("C:\\DIR\\nothing"), kNotFound);
  });
  std::vector<std::string> expected;
  for (int i = 0; i < 300; ++i) {
    expected.push_back(i == 8 ? "file8" : (i % 2 == 0 ? "FILE" : "file") + std::to_string(i));
  }
  expected.push_back("First");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(entriesOf(folder.at("C/DIR")), expected);
}

// Another process changes the folder after the index was built: a new
// entry, a case twin before the old match in byte order, a folder that can
// no longer be read, an entry gone while the folder's stamp shows nothing.
TEST(FolderIndex, ChangesMadeByOthersAreSeen) {
  ScratchFolder folder;
  for (int i = 0; i < 100; ++i) nameFile(folder, "C/DIR", "NAME" + std::to_string(i));
  nameFile(folder, "C/DIR", "twin");
  inFolder(folder, [&] {
    ASSERT_EQ(firstLine("C:\\DIR\\Twin"), "twin");
    ASSERT_EQ(firstLine("C:\\DIR\\Other"), kNotFound);

    nameFile(folder, "C/DIR", "TWIN");
    nameFile(folder, "C/DIR", "other");
    touchFolder("C/DIR");
    EXPECT_EQ(firstLine("C:\\DIR\\Twin"), "TWIN");
    EXPECT_EQ(firstLine("C:\\DIR\\OTHER"), "other");

    // The folder is read again after the next change (for a name of more
    // spellings than are looked for one by one), and that read fails.
    nameFile(folder, "C/DIR", "NEWNAME");
    touchFolder("C/DIR");
    testing_support::failHostCall(HostCall::kReadFolder, EACCES, 1, 100);
    EXPECT_EQ(firstLine("C:\\DIR\\newname"), kRefused);
    testing_support::restoreHostCalls();
    testing_support::failHostCall(HostCall::kReadFolder, EIO, 1, 100);
    EXPECT_EQ(firstLine("C:\\DIR\\newname"), kHostFailure);
    testing_support::restoreHostCalls();
    EXPECT_EQ(firstLine("C:\\DIR\\newname"), "NEWNAME");

    // The match the index gives is checked before it is used: with the
    // folder's stamp frozen, an entry removed is met by that check, and the
    // folder is read whole. The index starts again from nothing.
    textfile::resetFolderIndex();
    ASSERT_EQ(firstLine("C:\\DIR\\Twin"), "TWIN");
    static struct stat frozen;
    ASSERT_EQ(::stat("C/DIR", &frozen), 0);
    static int (*realStatAt)(int, const char*, struct stat*, int) = textfile::hostCalls.fstatat;
    textfile::hostCalls.fstatat = +[](int at, const char* path, struct stat* info, int flags) {
      const int answer = realStatAt(at, path, info, flags);
      if (answer == 0 && std::strcmp(path, "C/DIR") == 0) {
        info->st_mtim = frozen.st_mtim;
        info->st_ctim = frozen.st_ctim;
        info->st_size = frozen.st_size;
      }
      return answer;
    };
    ASSERT_EQ(::unlink("C/DIR/TWIN"), 0);
    EXPECT_EQ(firstLine("C:\\DIR\\Twin"), "twin");
    EXPECT_EQ(firstLine("C:\\DIR\\TWIN"), "twin");
  });
}

// A file system stamps a change with the tick of its clock, so a second
// change within the same tick leaves the folder's stamp as the first one
// left it. The stamps of the folder are frozen here through the host
// layer's table, as such a tick would leave them: at the time of the
// freeze (a change just made), or an hour before it.
struct FrozenStamp {
  dev_t device = 0;
  ino_t inode = 0;
  struct stat frozen {};
};
FrozenStamp frozenStamp;
int (*realStat)(int, struct stat*) = nullptr;
int (*realStatAt)(int, const char*, struct stat*, int) = nullptr;

void freezeIfTheFolder(struct stat& info) {
  if (info.st_dev == frozenStamp.device && info.st_ino == frozenStamp.inode) {
    info.st_mtim = frozenStamp.frozen.st_mtim;
    info.st_ctim = frozenStamp.frozen.st_ctim;
    info.st_size = frozenStamp.frozen.st_size;
  }
}

void freezeStamp(const std::string& folderPath, time_t secondsAgo) {
  ASSERT_EQ(::stat(folderPath.c_str(), &frozenStamp.frozen), 0);
  frozenStamp.device = frozenStamp.frozen.st_dev;
  frozenStamp.inode = frozenStamp.frozen.st_ino;
  struct timespec now;
  ASSERT_EQ(::clock_gettime(CLOCK_REALTIME, &now), 0);
  now.tv_sec -= secondsAgo;
  frozenStamp.frozen.st_mtim = now;
  frozenStamp.frozen.st_ctim = now;
  realStat = textfile::hostCalls.fstat;
  realStatAt = textfile::hostCalls.fstatat;
  textfile::hostCalls.fstat = +[](int fd, struct stat* info) {
    const int answer = realStat(fd, info);
    if (answer == 0) freezeIfTheFolder(*info);
    return answer;
  };
  textfile::hostCalls.fstatat = +[](int at, const char* path, struct stat* info, int flags) {
    const int answer = realStatAt(at, path, info, flags);
    if (answer == 0) freezeIfTheFolder(*info);
    return answer;
  };
}

// The stamp that a folder has now, shown to the run an hour older for as
// long as the folder keeps it, as a folder that has settled before the run;
// the run's first change there gives the folder a newer stamp, which the
// run then sees as it is. Waits until the file system's clock has passed
// the stamp, so that no change of the run can take the same stamp (at most
// a tick, or the second of a file system that stamps whole seconds).
void settleStampUntilChanged(const std::string& folderPath) {
  ASSERT_EQ(::stat(folderPath.c_str(), &frozenStamp.frozen), 0);
  frozenStamp.device = frozenStamp.frozen.st_dev;
  frozenStamp.inode = frozenStamp.frozen.st_ino;
  const struct stat& made = frozenStamp.frozen;
  const bool wholeSeconds = made.st_mtim.tv_nsec == 0 && made.st_ctim.tv_nsec == 0;
  const auto passed = [&](const struct timespec& now, const struct timespec& stamp) {
    if (wholeSeconds) return now.tv_sec > stamp.tv_sec + 1;
    return now.tv_sec > stamp.tv_sec || (now.tv_sec == stamp.tv_sec && now.tv_nsec > stamp.tv_nsec);
  };
  struct timespec now {};
  do {
    ASSERT_EQ(::clock_gettime(CLOCK_REALTIME_COARSE, &now), 0);
  } while (!passed(now, made.st_mtim) || !passed(now, made.st_ctim));
}

// In the run's process: the folder's stamp of settleStampUntilChanged, an
// hour older, wherever the run looks at that folder while it keeps it.
void ageSettledStamp() {
  realStat = textfile::hostCalls.fstat;
  realStatAt = textfile::hostCalls.fstatat;
  static const auto age = [](struct stat& info) {
    const struct stat& made = frozenStamp.frozen;
    if (info.st_dev == frozenStamp.device && info.st_ino == frozenStamp.inode &&
        info.st_mtim.tv_sec == made.st_mtim.tv_sec &&
        info.st_mtim.tv_nsec == made.st_mtim.tv_nsec &&
        info.st_ctim.tv_sec == made.st_ctim.tv_sec &&
        info.st_ctim.tv_nsec == made.st_ctim.tv_nsec) {
      info.st_mtim.tv_sec -= 3600;
      info.st_ctim.tv_sec -= 3600;
    }
  };
  textfile::hostCalls.fstat = +[](int fd, struct stat* info) {
    const int answer = realStat(fd, info);
    if (answer == 0) age(*info);
    return answer;
  };
  textfile::hostCalls.fstatat = +[](int at, const char* path, struct stat* info, int flags) {
    const int answer = realStatAt(at, path, info, flags);
    if (answer == 0) age(*info);
    return answer;
  };
}

// Another process makes a case twin in the folder within the tick of the
// index's read or of the run's own change there: the next look-up finds
// it, in a small folder (read again) and in a large one (the name's few
// spellings looked for).
TEST(FolderIndex, ChangeWithinTheTickOfTheStampIsSeen) {
  struct Case {
    const char* name;
    int namesBefore;
    bool runChangesFirst;  // the run replaces a file of its own there first
  };
  const Case cases[] = {
      {"after the folder's read, a small folder", 20, false},
      {"after the folder's read, a large folder", 3000, false},
      {"after the run's own change, a small folder", 20, true},
      {"after the run's own change, a large folder", 3000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    for (int i = 0; i < c.namesBefore; ++i) nameFile(folder, "C/DIR", "NAME" + std::to_string(i));
    inFolder(folder, [&] {
      freezeStamp("C/DIR", 0);
      ASSERT_EQ(firstLine("C:\\DIR\\Twin"), kNotFound);
      if (c.runChangesFirst) {
        ASSERT_EQ(replaceWith("C:\\DIR\\Mine", "Mine"), kOk);
      }
      nameFile(folder, "C/DIR", "twin");
      EXPECT_EQ(firstLine("C:\\DIR\\TWIN"), "twin");
      // The run's own replacement through that spelling takes the twin's
      // place instead of making a second spelling beside it.
      EXPECT_EQ(replaceWith("C:\\DIR\\TWIN", "TWIN"), kOk);
    });
    EXPECT_TRUE(testing_support::fileExists(folder.at("C/DIR/TWIN")));
    EXPECT_FALSE(testing_support::fileExists(folder.at("C/DIR/twin")));
  }
}

// A stamp well older than the clock at the folder's read cannot hide a
// change: the index answers alone, and the folder is read once.
TEST(FolderIndex, SettledStampIsTrustedWithoutReadingTheFolderAgain) {
  ScratchFolder folder;
  for (int i = 0; i < 200; ++i) nameFile(folder, "C/DIR", "name" + std::to_string(i));
  inFolder(folder, [] {
    freezeStamp("C/DIR", 3600);
    ASSERT_EQ(firstLine("C:\\DIR\\NAME1"), "name1");
    countFolderReads();
    for (const char* name : {"NAME2", "Name150", "NAME999", "nAmE7", "OTHERNAME"}) {
      firstLine(std::string("C:\\DIR\\") + name);
    }
    EXPECT_EQ(firstLine("C:\\DIR\\NAME199"), "name199");
    EXPECT_EQ(folderReads, 0) << "the folder was read again";
  });
}

// Indexing a large folder reads it at most twice, whatever the table's size
// at first: once where its size tells the table it needs, else once more
// into a table sized by the count of the first read. (3,300 names take a
// table of 8,192 slots, filled four times over on the way up from 256.)
TEST(FolderIndex, LargeFolderIsReadAtMostTwiceToIndexIt) {
  constexpr int kNames = 3300;
  ScratchFolder folder;
  for (int i = 0; i < kNames; ++i) nameFile(folder, "C/DIR", "name" + std::to_string(i));
  inFolder(folder, [] {
    freezeStamp("C/DIR", 3600);
    static std::size_t entriesRead = 0;
    realGetdents = textfile::hostCalls.getdents;
    textfile::hostCalls.getdents = +[](int fd, void* buffer, std::size_t size) {
      const long got = realGetdents(fd, buffer, size);
      for (long at = 0; at < got; ++entriesRead) {
        at += reinterpret_cast<const textfile::HostFolderEntry*>(static_cast<char*>(buffer) + at)
                  ->recordLength;
      }
      return got;
    };
    EXPECT_EQ(firstLine("C:\\DIR\\NAME3299"), "name3299");
    EXPECT_LE(entriesRead, std::size_t{2 * (kNames + 2)});
    // The index answers alone from then on.
    entriesRead = 0;
    EXPECT_EQ(firstLine("C:\\DIR\\NAME17"), "name17");
    EXPECT_EQ(firstLine("C:\\DIR\\NAME3300"), kNotFound);
    EXPECT_EQ(entriesRead, std::size_t{0});
  });
}

// The fstat that tells the index of the folder of a rename fails: the index
// cannot take the new entry, and is dropped, not left without it to take
// the folder's new stamp at the next change of the run's own (here the
// replacement of a file found under its exact spelling, which looks
// nothing up).
TEST(FolderIndex, IndexThatCouldNotBeKeptInStepIsReadAgain) {
  ScratchFolder folder;
  for (int i = 0; i < 100; ++i) nameFile(folder, "C/DIR", "NAME" + std::to_string(i));
  inFolder(folder, [] {
    ASSERT_EQ(firstLine("C:\\DIR\\name1"), "NAME1");
    testing_support::beforeHostCall(
        HostCall::kRename, +[] { testing_support::failHostCall(HostCall::kStat, EIO); }, 1, "NEW1");
    ASSERT_EQ(replaceWith("C:\\DIR\\NEW1", "NEW1"), kOk);
    testing_support::restoreHostCalls();
    ASSERT_EQ(replaceWith("C:\\DIR\\NAME5", "NAME5"), kOk);
    EXPECT_EQ(firstLine("C:\\DIR\\new1"), "NEW1");
    EXPECT_EQ(replaceWith("C:\\DIR\\new1", "new1"), kOk);
  });
  EXPECT_TRUE(testing_support::fileExists(folder.at("C/DIR/new1")));
  EXPECT_FALSE(testing_support::fileExists(folder.at("C/DIR/NEW1")));
}

// Names of more letters than the index keeps the case of, and of far too
// many spellings to look for one by one: a match reads the folder, and is
// right all the same, also after the run's own changes.
TEST(FolderIndex, NamesOfManyLettersStillMatchAsTheRulesSay) {
  // 206 bytes a name, short enough for a temporary file's name beside it.
  constexpr int kFiles = 5400;
  const auto longName = [](int i, bool upper) {
    return std::to_string(100000 + i) + std::string(200, upper ? 'N' : 'n');
  };
  ScratchFolder folder;
  std::set<std::string> names;
  for (int i = 0; i < kFiles; ++i) names.insert(longName(i, i % 2 == 0));
  names.insert(longName(7, true));  // a twin of an odd one
  for (const std::string& name : names) nameFile(folder, "BIG", name);

  inFolder(folder, [&] {
    countFolderReads();
    for (int i : {0, 1, 7, 2222, kFiles - 1}) {
      for (bool upper : {true, false}) {
        const std::string name = longName(i, upper);
        SCOPED_TRACE(name.substr(0, 8));
        EXPECT_EQ(firstLine("BIG\\" + name), ruleMatch(names, name).substr(0, 80));
      }
    }
    EXPECT_EQ(firstLine("BIG\\" + longName(kFiles, true)), kNotFound);
    const int readsBefore = folderReads;
    EXPECT_EQ(firstLine("BIG\\" + longName(kFiles + 1, false)), kNotFound);
    EXPECT_GT(folderReads, readsBefore) << "no spelling looked for was left to the disk";

    // The run's own replacement through a case twin, in that folder.
    const std::string twinSpelling = longName(3, true);
    EXPECT_EQ(replaceWith("BIG\\" + twinSpelling, "replaced 3"), kOk);
    EXPECT_EQ(firstLine("BIG\\" + longName(3, false)), "replaced 3");
  });
  EXPECT_FALSE(testing_support::fileExists(folder.at("BIG/" + longName(3, false))));
}

// A folder of as many entries as the index holds at most, and one of a
// few more, their names made up by the folder reads (the host layer's
// getdents gives them before the folder's own few entries): below the bound
// the index answers alone, past it every look-up that needs a match reads
// the folder; the matches are right in both.
struct Padding {
  dev_t device = 0;
  ino_t inode = 0;
  int entries = 0;
  int fd = -1;  // the read of the folder under way
  int given = 0;
};
Padding padding;
long (*unpaddedGetdents)(int, void*, std::size_t) = nullptr;
int (*unpaddedClose)(int) = nullptr;

long paddedGetdents(int fd, void* buffer, std::size_t size) {
  struct stat info;
  if (::fstat(fd, &info) != 0 || info.st_dev != padding.device || info.st_ino != padding.inode) {
    return unpaddedGetdents(fd, buffer, size);
  }
  if (padding.fd != fd) {
    padding.fd = fd;
    padding.given = 0;
  }
  std::size_t used = 0;
  while (padding.given < padding.entries) {
    char name[16];
    const int length = std::snprintf(name, sizeof name, "zz%07d", padding.given);
    const std::size_t record = (offsetof(textfile::HostFolderEntry, name) + length + 1 + 7) & ~7u;
    if (used + record > size) break;
    auto* entry = reinterpret_cast<textfile::HostFolderEntry*>(static_cast<char*>(buffer) + used);
    entry->inode = 1;
    entry->offset = 0;
    entry->recordLength = static_cast<unsigned short>(record);
    entry->type = DT_REG;
    std::memcpy(entry->name, name, length + 1);
    used += record;
    ++padding.given;
  }
  if (used > 0) return static_cast<long>(used);
  return unpaddedGetdents(fd, buffer, size);
}

TEST(FolderIndex, FolderOfMoreEntriesThanTheIndexHoldsIsReadAtEachMatch) {
  struct Case {
    int madeUp;  // entries beside the folder's three
    bool readAgain;
  };
  // The bound is 419,430 entries.
  for (const Case c : {Case{419000, false}, Case{420000, true}}) {
    SCOPED_TRACE(c.madeUp);
    ScratchFolder folder;
    const std::set<std::string> names = {"ONE", "Twin", "twin"};
    for (const std::string& name : names) nameFile(folder, "BIG", name);
    inFolder(folder, [&] {
      struct stat info;
      ASSERT_EQ(::stat("BIG", &info), 0);
      padding = Padding{info.st_dev, info.st_ino, c.madeUp};
      unpaddedGetdents = textfile::hostCalls.getdents;
      unpaddedClose = textfile::hostCalls.close;
      textfile::hostCalls.getdents = paddedGetdents;
      textfile::hostCalls.close = +[](int fd) {
        if (fd == padding.fd) padding.fd = -1;
        return unpaddedClose(fd);
      };
      freezeStamp("BIG", 3600);
      ASSERT_EQ(firstLine("BIG\\one"), "ONE");
      countFolderReads();
      for (const char* name : {"TWIN", "tWin", "One", "Other", "zz0000005x"}) {
        SCOPED_TRACE(name);
        const std::string reaches = ruleMatch(names, name);
        EXPECT_EQ(firstLine(std::string("BIG\\") + name), reaches.empty() ? kNotFound : reaches);
      }
      if (c.readAgain) {
        EXPECT_GT(folderReads, 5 * (c.madeUp / 2000)) << "a look-up answered without a read";
      } else {
        EXPECT_EQ(folderReads, 0) << "the folder was read again";
      }
    });
  }
}

// A board of one conference whose directories 1 to count have their DIR
// listing files OUT\Dir1 to OUT\DirN in one folder, with one empty listing
// source for all.
void writeOneFolderBoard(const ScratchFolder& folder, int count) {
  std::vector<board::Directory> directories;
  for (int i = 1; i <= count; ++i) {
    directories.push_back({"OUT\\Dir" + std::to_string(i), "FILES\\", "Part " + std::to_string(i)});
  }
  board::writeSettingsChain(folder, board::cnamesFile({{"Main Board", "MAIN.LST"}}));
  writeFile(folder.at("MAIN.LST"), board::dirListFile(directories));
  writeFile(folder.at("FILES/QVFILES.BBS"), "");
}

// A board of many directories whose DIR listing files are all new in one
// folder: the run reads that folder a few times, not once a directory,
// although each directory's look-up follows a change of the run's own
// there (whose stamp is never trusted alone).
TEST(FolderIndex, OneFolderBoardReadsItsFolderFarFewerTimesThanItHasDirectories) {
  constexpr int kDirectories = 600;
  ScratchFolder folder;
  writeOneFolderBoard(folder, kDirectories);
  makeFolders(folder.at("OUT"));
  // The DIR folder's stamp has settled, as a board's folder has before a
  // run: a folder changed this very second is read again at every look-up
  // until its stamp is old enough to be trusted, which the run's survey of
  // its DIR listing files would meet 600 times.
  ASSERT_NO_FATAL_FAILURE(settleStampUntilChanged(folder.at("OUT")));

  // Every folder read of the run says so on standard error.
  const testing_support::ChildResult run = testing_support::runInChild(
      [] {
        ageSettledStamp();
        realGetdents = textfile::hostCalls.getdents;
        textfile::hostCalls.getdents = +[](int fd, void* buffer, std::size_t size) {
          static const char kNote[] = "folder read\n";
          if (::write(STDERR_FILENO, kNote, sizeof kNote - 1) < 0) std::abort();
          return realGetdents(fd, buffer, size);
        };
        driver::ZAZEDUV();
      },
      folder.path());
  EXPECT_EQ(run.exitStatus, 0);
  int reads = 0;
  for (std::size_t at = run.errors.find("folder read"); at != std::string::npos;
       at = run.errors.find("folder read", at + 1)) {
    ++reads;
  }
  EXPECT_LE(reads, kDirectories / 2) << "folder reads (getdents calls) of the run";
  EXPECT_EQ(entriesOf(folder.at("OUT")).size(), std::size_t{kDirectories});
}

// The same board's first run in a folder of many other files that was
// changed a moment before (as a copy or a clean-up of the board leaves it),
// so that no stamp of it settles during the run: each name's few spellings
// are looked for on the disk, and the folder's entries are read once in
// all (the sweep of leftover temporary files), not gone through again to
// index them. Case twins among the other files are still found and
// replaced under the written spelling.
TEST(FolderIndex, FolderChangedJustBeforeTheRunIsReadOnce) {
  constexpr int kDirectories = 300;
  constexpr int kOtherFiles = 6000;
  ScratchFolder folder;
  writeOneFolderBoard(folder, kDirectories);
  for (int i = 0; i < kOtherFiles; ++i) writeFile(folder.at("OUT/Up" + std::to_string(i)), "");
  for (int i : {1, 150, 300}) writeFile(folder.at("OUT/DIR" + std::to_string(i)), "twin\r\n");

  // Every entry that a folder read of the run gives is counted on standard
  // error, one byte each.
  const testing_support::ChildResult run = testing_support::runInChild(
      [] {
        realGetdents = textfile::hostCalls.getdents;
        textfile::hostCalls.getdents = +[](int fd, void* buffer, std::size_t size) {
          const long got = realGetdents(fd, buffer, size);
          static char marks[8192];
          std::size_t count = 0;
          for (long at = 0; at < got && count < sizeof marks; ++count) {
            at +=
                reinterpret_cast<const textfile::HostFolderEntry*>(static_cast<char*>(buffer) + at)
                    ->recordLength;
          }
          std::memset(marks, 'e', count);
          if (count > 0 && ::write(STDERR_FILENO, marks, count) < 0) std::abort();
          return got;
        };
        driver::ZAZEDUV();
      },
      folder.path());
  EXPECT_EQ(run.exitStatus, 0);
  // The folder's entries when it was read: the other files, the twins and
  // the DIR listing files made by then, "." and "..".
  const std::size_t entriesRead = std::count(run.errors.begin(), run.errors.end(), 'e');
  EXPECT_LE(entriesRead, std::size_t{kOtherFiles + 3 + kDirectories + 2 + 20})
      << "entries given by folder reads of the run";
  std::vector<std::string> written;
  for (int i = 1; i <= kDirectories; ++i) written.push_back("Dir" + std::to_string(i));
  for (int i = 0; i < kOtherFiles; ++i) written.push_back("Up" + std::to_string(i));
  std::sort(written.begin(), written.end());
  EXPECT_EQ(entriesOf(folder.at("OUT")), written);
  EXPECT_EQ(readFile(folder.at("OUT/Dir150")), board::dirListing({}));
}

// A board of many directories whose DIR listing files lie in one folder,
// some there already in another letter case: the first run and the second
// allocate nothing, and leave every DIR listing file under its written
// spelling.
TEST(FolderIndex, OneFolderBoardConvertsWithoutAllocation) {
  if (std::string(ALLOCATION_COUNTER).empty()) {
    GTEST_SKIP() << "a sanitizer build has an allocator of its own";
  }
  constexpr int kDirectories = 600;
  ScratchFolder folder;
  std::vector<board::Directory> directories;
  std::vector<std::string> written;
  for (int i = 1; i <= kDirectories; ++i) {
    const std::string name = "Dir" + std::to_string(i);
    directories.push_back({"OUT\\" + name, "FILES\\", "Part " + std::to_string(i)});
    written.push_back(name);
    if (i % 2 == 0) writeFile(folder.at("OUT/DIR" + std::to_string(i)), "old listing\r\n");
  }
  std::sort(written.begin(), written.end());
  board::writeSettingsChain(folder, board::cnamesFile({{"Main Board", "MAIN.LST"}}));
  writeFile(folder.at("MAIN.LST"), board::dirListFile(directories));
  writeFile(folder.at("FILES/QVFILES.BBS"), "");

  const std::string errors = folder.at("allocations.txt");
  const std::string line = "cd '" + folder.path() + "' && LD_PRELOAD='" + ALLOCATION_COUNTER +
                           "' '" + ZAZEDUV_BINARY + "' >/dev/null 2>'" + errors + "'";
  for (const char* run : {"first run", "second run"}) {
    SCOPED_TRACE(run);
    const int result = std::system(line.c_str());
    ASSERT_TRUE(WIFEXITED(result));
    EXPECT_EQ(WEXITSTATUS(result), 0);
    EXPECT_EQ(readFile(errors), "");
    EXPECT_EQ(entriesOf(folder.at("OUT")), written);
    EXPECT_EQ(readFile(folder.at("OUT/Dir600")), board::dirListing({}));
  }
}

}  // namespace
