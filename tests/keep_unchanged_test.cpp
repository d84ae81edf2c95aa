// zazeduv -u (--keep-unchanged): a DIR listing file whose new bytes equal
// the file there now stays as it is (its inode, times and links); every
// other one is replaced or created as without the option, and a check says
// which it would keep. A file that changes after it was compared is
// replaced, never kept.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "driver/zazeduv.h"
#include "tests/board_builder.h"
#include "tests/support/host_faults.h"
#include "textfile/listing_comparison.h"

namespace {

using namespace board;
using testing_support::HostCall;
using textfile::Verbosity;

ChildResult runKeeping(const std::string& folder, driver::RunMode mode) {
  return testing_support::runInChild(
      [mode] {
        textfile::setKeepUnchanged(true);
        driver::ZAZEDUV(mode, Verbosity::kSummary);
      },
      folder);
}

std::string withoutTime(const std::string& errors) {
  static const std::regex time(", [0-9]+\\.[0-9] s\n");
  return std::regex_replace(errors, time, ", T s\n");
}

const std::vector<std::string> kTools = {"TOOL.ZIP          100  01-02-93  A tool"};

std::string toolsListing() {
  return dirListing({entryLine("TOOL.ZIP", "100", "01-02-93", "A tool")});
}

struct stat statOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info;
}

// Six directories of one listing source, whose DIR listing files stand as:
// A the run's bytes (with a second link and an old time), B other bytes, C
// none, D a link to a file of the run's bytes, e the run's bytes under
// another spelling (a case twin of E), F the run's bytes and one line more.
void writeSixListingBoard(const ScratchFolder& f) {
  writeSettingsChain(f, cnamesFile({{"Main Board", "MAIN.LST"}}));
  writeFile(f.at("MAIN.LST"), dirListFile({{"FILES\\A.DIR", "FILES\\", "Same"},
                                           {"FILES\\B.DIR", "FILES\\", "Changed"},
                                           {"FILES\\C.DIR", "FILES\\", "New"},
                                           {"FILES\\D.DIR", "FILES\\", "Link"},
                                           {"FILES\\E.DIR", "FILES\\", "Twin"},
                                           {"FILES\\F.DIR", "FILES\\", "Longer"}}));
  writeFile(f.at("FILES/QVFILES.BBS"), dosText(kTools));
  const std::string listing = toolsListing();
  writeFile(f.at("FILES/A.DIR"), listing);
  ASSERT_EQ(::link(f.at("FILES/A.DIR").c_str(), f.at("FILES/A.LINK").c_str()), 0);
  const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, f.at("FILES/A.DIR").c_str(), old, 0), 0);
  writeFile(f.at("FILES/B.DIR"), dirListing({entryLine("TOOL.ZIP", "101", "01-02-93", "A tool")}));
  writeFile(f.at("LINKED.TXT"), listing);
  ASSERT_EQ(::symlink("../LINKED.TXT", f.at("FILES/D.DIR").c_str()), 0);
  writeFile(f.at("FILES/e.dir"), listing);
  writeFile(f.at("FILES/F.DIR"), listing + "old line\r\n");
}

TEST(KeepUnchanged, LeavesEqualListingsAloneAndReplacesEveryOther) {
  ScratchFolder folder;
  writeSixListingBoard(folder);
  const struct stat before = statOf(folder.at("FILES/A.DIR"));
  const ChildResult run = runKeeping(folder.path(), driver::RunMode::kConvert);
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  // D: the link's file could not be read to compare (a link is never
  // followed), so it counts as changed; e: its bytes are the run's, but it
  // is a case twin, which a replacement removes.
  EXPECT_EQ(withoutTime(run.errors),
            "zazeduv: 1 conference, 6 directories: 4 DIR listing files replaced (3 changed), 1 "
            "kept unchanged, 1 created, T s\n");
  const struct stat after = statOf(folder.at("FILES/A.DIR"));
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_nlink, 2u);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
  EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
  const std::string listing = toolsListing();
  for (const char* name : {"A.DIR", "B.DIR", "C.DIR", "D.DIR", "E.DIR", "F.DIR"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(readFile(folder.at(std::string("FILES/") + name)), listing);
    EXPECT_TRUE(S_ISREG(statOf(folder.at(std::string("FILES/") + name)).st_mode));
  }
  EXPECT_FALSE(testing_support::fileExists(folder.at("FILES/e.dir")));
  EXPECT_EQ(readFile(folder.at("LINKED.TXT")), listing);
  // Nothing else is left in the folder: no temporary file.
  EXPECT_EQ(testing_support::entriesOf(folder.at("FILES")).size(), 8u);
}

TEST(KeepUnchanged, TheCheckSaysWhichItWouldKeep) {
  ScratchFolder folder;
  writeSixListingBoard(folder);
  const ChildResult check = runKeeping(folder.path(), driver::RunMode::kCheck);
  EXPECT_EQ(check.exitStatus, 0) << check.errors;
  const std::string errors = withoutTime(check.errors);
  EXPECT_NE(errors.find("DIR listing file \"FILES\\A.DIR\" at host path \"FILES/A.DIR\": the run "
                        "would keep it: unchanged\n"),
            std::string::npos)
      << errors;
  EXPECT_NE(errors.find("at host path \"FILES/E.DIR\": the run would replace it: unchanged\n"),
            std::string::npos)
      << errors;
  EXPECT_NE(errors.find("zazeduv: check: 1 conference, 6 directories: would replace 4 DIR listing "
                        "files (3 changed), would keep 1 unchanged, would create 1, T s\n"
                        "zazeduv: check: 0 problems, 0 warnings\n"),
            std::string::npos)
      << errors;
}

// A file that another process writes to while the run compares it, or
// after, up to the run's last look at it, is replaced with the run's bytes:
// a byte of A.DIR is changed in place (its size stays) just before each of
// the run's looks at the name in turn.
std::string changedPath;

void changeAByte() {
  const int fd = ::open(changedPath.c_str(), O_WRONLY);
  if (fd < 0) return;
  if (::pwrite(fd, "X", 1, 0) != 1) std::abort();
  ::close(fd);
}

TEST(KeepUnchanged, AFileChangedAfterItWasComparedIsReplaced) {
  bool replacedOnce = false;
  for (int nth = 1; nth <= 6; ++nth) {
    SCOPED_TRACE(nth);
    ScratchFolder folder;
    writeSixListingBoard(folder);
    changedPath = folder.at("FILES/A.DIR");
    const ino_t inode = statOf(changedPath).st_ino;
    const ChildResult run = testing_support::runInChild(
        [nth] {
          textfile::setKeepUnchanged(true);
          testing_support::beforeHostCall(HostCall::kStatAt, changeAByte, nth, "A.DIR");
          driver::ZAZEDUV(driver::RunMode::kConvert, Verbosity::kUsual);
        },
        folder.path());
    EXPECT_EQ(run.exitStatus, 0) << run.errors;
    EXPECT_EQ(readFile(changedPath), toolsListing());
    if (statOf(changedPath).st_ino != inode) replacedOnce = true;
  }
  EXPECT_TRUE(replacedOnce);
}

}  // namespace
