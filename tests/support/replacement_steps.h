// The steps of a replacement through the record file service, shared by
// the tests of the replacement (replacement_test.cpp) and of the attributes
// it takes over (attribute_copy_test.cpp): the delete and the open for
// output of the driver's sequence, records written, the close, and what the
// folder holds after them. Each test runs in a child process whose current
// directory is a scratch folder; a board folder OUT lies in it, and outside
// OUT a victim file that no case may change.
#pragma once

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
#include "tests/support/status_texts.h"
#include "tests/support/test_support.h"
#include "textfile/host.h"
#include "textfile/record_file.h"

namespace replacement_steps {

using testing_support::entriesOf;
using testing_support::HostCall;
using testing_support::inFolder;
using testing_support::kBadLastLine;
using testing_support::kEnd;
using testing_support::kHostFailure;
using testing_support::kNoRoom;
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

using Names = std::vector<std::string>;

inline constexpr std::uint16_t kDirLine = 78;
inline const std::string kOld = "the old listing\r\n";
inline const std::string kVictim = "the victim's own bytes\n";

// The service keeps a pointer to the name: it must outlive the call.
inline FileDescription dirFile(const std::string& name) {
  const auto length = static_cast<std::uint16_t>(name.size());
  return FileDescription{name.data(), 30, length, Organisation::kLineSequential, kDirLine};
}

inline FileDescription textFile(const std::string& name) {
  const auto length = static_cast<std::uint16_t>(name.size());
  return FileDescription{name.data(), length, length, Organisation::kLineSequential, 256};
}

inline std::string record(const std::string& text) {
  std::string area = text;
  area.resize(kDirLine, ' ');
  return area;
}

// The delete and the open for output of the driver's sequence, and one
// record written: the DIR listing file's handle, ready for its close.
inline Handle openWithOneRecord(const std::string& name) {
  textfile::deleteFile(dirFile(name));
  Handle handle = textfile::kNoHandle;
  EXPECT_EQ(statusText(textfile::openOutput(dirFile(name), handle)), kOk);
  const std::string area = record("new line one");
  EXPECT_EQ(statusText(textfile::writeRecord(handle, area.data())), kOk);
  return handle;
}

// What an entry is, links not followed: "none", "folder", "fifo",
// "socket", "device", "link to T", or "file" and its bytes.
inline std::string entryAt(const std::string& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return "none";
  if (S_ISDIR(info.st_mode)) return "folder";
  if (S_ISFIFO(info.st_mode)) return "fifo";
  if (S_ISSOCK(info.st_mode)) return "socket";
  if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return "device";
  if (S_ISLNK(info.st_mode)) {
    char target[4096];
    const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
    return "link to " + std::string(target, length > 0 ? static_cast<std::size_t>(length) : 0);
  }
  return "file " + readFile(path);
}

// Every entry of a folder and what it is.
inline std::map<std::string, std::string> folderState(const std::string& folder) {
  std::map<std::string, std::string> state;
  for (const std::string& name : entriesOf(folder)) state[name] = entryAt(folder + "/" + name);
  return state;
}

// The delete and the open for output of the driver's sequence, two records,
// and the close; answers the four statuses joined by " / " (the first one
// that fails ends it).
inline std::string replace(const std::string& name) {
  std::string statuses = statusText(textfile::deleteFile(dirFile(name)));
  if (statuses != kOk && statuses != kNotFound) return statuses;
  Handle handle = textfile::kNoHandle;
  const std::string opened = statusText(textfile::openOutput(dirFile(name), handle));
  statuses += " / " + opened;
  if (opened != kOk) return statuses;
  const std::string first = record("new line one");
  const std::string second = record("new line two");
  std::string written = statusText(textfile::writeRecord(handle, first.data()));
  if (written == kOk) written = statusText(textfile::writeRecord(handle, second.data()));
  statuses += " / " + written + " / " + statusText(textfile::closeFile(handle));
  return statuses;
}

inline const std::string kReplaced = "00 ret 0 / 00 ret 0 / 00 ret 0 / 00 ret 0";
inline const std::string kCreated = "9/13 ret 13 / 00 ret 0 / 00 ret 0 / 00 ret 0";
inline const std::string kNewBytes = "new line one\r\nnew line two\r\n";

// ---------------------------------------------------------------------------

// Where the file system has no unnamed files, the temporary file is made
// under a name of its own: the faults that every test here can force.
inline void forceNamedTemporary() {
  testing_support::failHostCall(HostCall::kUnnamedOpen, EOPNOTSUPP, 1, 1 << 30);
}

// The descriptor path (/proc/self/fd/N) of the unnamed file that this
// process has open in folder, or "" where it has none.
inline std::string unnamedFileIn(const std::string& folder) {
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return "";
  const std::string prefix = std::string(cwd) + "/" + folder + "/#";
  for (const std::string& fd : entriesOf("/proc/self/fd")) {
    char target[4096];
    const std::string path = "/proc/self/fd/" + fd;
    const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
    if (length > 0 && std::string(target, length).rfind(prefix, 0) == 0) return path;
  }
  return "";
}

// Runs body as nobody in the child where the test may switch users; answers
// false (and the case is skipped visibly) where it cannot.
inline bool becomeNobody() {
  return ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0;
}

}  // namespace replacement_steps
