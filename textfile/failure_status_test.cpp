// The statuses and return values of the record file service when a call
// cannot do what it was asked: files that are missing or are folders, a disk
// with no room, host refusals, and calls on handles in the wrong state. The
// return value is always the error number after a '9', and 0 for "00" and
// "10". Every case runs in a child process whose current directory is a
// scratch folder, where the service's relative DOS names land.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/host_faults.h"
#include "tests/support/status_texts.h"
#include "tests/support/test_support.h"
#include "textfile/record_file.h"

namespace {

using testing_support::inFolder;
using testing_support::kCloseNotOpen;
using testing_support::kEnd;
using testing_support::kHostFailure;
using testing_support::kNoRoom;
using testing_support::kNotFound;
using testing_support::kOk;
using testing_support::kReadNotInput;
using testing_support::kRefused;
using testing_support::kWriteNotOutput;
using testing_support::makeFolders;
using testing_support::padded;
using testing_support::readFile;
using testing_support::runInChild;
using testing_support::ScratchFolder;
using testing_support::statusText;
using testing_support::writeFile;
using textfile::FileDescription;
using textfile::Handle;
using textfile::Organisation;
using textfile::ServiceResult;

// The description borrows the bytes of name, so the caller's string has to outlive it. Width and
// length are both the name's own size, as though the board's field were exactly filled: "IN.TXT"
// gives 6 and 6. The role stays null.
FileDescription lineFile(const std::string& name, std::uint16_t maxLength) {
  const auto length = static_cast<std::uint16_t>(name.size());
  return FileDescription{name.data(), length, length, Organisation::kLineSequential, maxLength};
}

// Picks the service call that callNamed makes for one row of a case table.
enum class Call { kOpenInput, kOpenOutput, kDelete };

// Makes one call on a named file and gives its status as text. The name is taken relative to the
// current folder, so this has to run inside inFolder. Output files are described with records of
// 78 characters, input files with 80.
std::string callNamed(Call call, const std::string& name) {
  Handle handle = textfile::kNoHandle;
  ServiceResult result{};
  switch (call) {
    case Call::kOpenInput:
      result = textfile::openInput(lineFile(name, 80), handle);
      break;
    case Call::kOpenOutput:
      result = textfile::openOutput(lineFile(name, 78), handle);
      break;
    case Call::kDelete:
      result = textfile::deleteFile(lineFile(name, 80));
      break;
  }
  // Only an open that gave a handle has something to close; without this, each successful case
  // would keep a place in the table of open files. The status of this close is dropped, so the
  // caller sees that of the open alone.
  if (handle != textfile::kNoHandle) textfile::closeFile(handle);
  return statusText(result);
}

// One row of a table: name labels a failed expectation through SCOPED_TRACE, fileName is the DOS
// name handed to the service, and status is the text expected back.
struct NamedCase {
  const char* name;
  Call call;
  std::string fileName;
  std::string status;
};

// Names that exist but are folders, pipes, devices or links must get another status than names
// that are missing. All rows share one scratch folder, so what one row changes, later rows see.
TEST(FailureStatus, OpenAndDeleteOfWhatIsNoFile) {
  ScratchFolder folder;
  makeFolders(folder.at("C/PCB"));
  writeFile(folder.at("FILE.TXT"), "x\r\n");
  // A plain blocking open of a pipe for reading waits until a writer comes, and none does here, so
  // the pipe's input row also shows that the call returns.
  ASSERT_EQ(::mkfifo(folder.at("PIPE").c_str(), 0600), 0);
  // The link points at itself, so following it fails with ELOOP, not ENOENT; the input row
  // therefore expects a host failure and not "not found".
  ASSERT_EQ(::symlink("LOOP", folder.at("LOOP").c_str()), 0);
  ASSERT_EQ(::symlink("/dev/null", folder.at("NULL").c_str()), 0);
  // A sysop links a drive folder to wherever that drive's tree lies.
  ASSERT_EQ(::symlink("C", folder.at("D").c_str()), 0);
  // The order matters for LOOP: its input row has to stand before its output row, because the
  // output succeeds and puts a file where the link was.
  const std::vector<NamedCase> cases = {
      {"InputOfMissingFile", Call::kOpenInput, "MISSING.TXT", kNotFound},
      {"DeleteOfMissingFile", Call::kDelete, "MISSING.TXT", kNotFound},
      {"InputOfFolder", Call::kOpenInput, "C:\\PCB", kRefused},
      {"OutputOfFolder", Call::kOpenOutput, "C:\\PCB", kRefused},
      {"DeleteOfFolder", Call::kDelete, "C:\\PCB", kRefused},
      {"DeleteOfLinkedDriveFolder", Call::kDelete, "D:\\", kRefused},
      {"OutputOfLinkedDriveFolder", Call::kOpenOutput, "D:", kRefused},
      {"InputOfDriveFolderItself", Call::kOpenInput, "C:", kRefused},
      {"InputOfPipe", Call::kOpenInput, "PIPE", kHostFailure},
      {"InputThroughLinkLoop", Call::kOpenInput, "LOOP", kHostFailure},
      // A link entry is replaced by the new file, never written through.
      {"OutputOverLinkLoop", Call::kOpenOutput, "LOOP", kOk},
      {"OutputOverLinkToDevice", Call::kOpenOutput, "NULL", kRefused},
      {"DeleteOfLinkToDevice", Call::kDelete, "NULL", kRefused},
      {"OutputOverPipe", Call::kOpenOutput, "PIPE", kRefused},
      {"DeleteOfPipe", Call::kDelete, "PIPE", kRefused},
      {"InputOfExistingFile", Call::kOpenInput, "FILE.TXT", kOk},
  };
  inFolder(folder.path(), [&] {
    for (const NamedCase& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(callNamed(c.call, c.fileName), c.status);
    }
  });
  // The folder refused for input, output and delete is still there.
  EXPECT_TRUE(testing_support::fileExists(folder.at("C/PCB")));
  // D is a link to C, so this path resolves only while the link itself stands: it would fail if
  // the delete of "D:\" or the output to "D:" had removed or replaced the link.
  EXPECT_TRUE(testing_support::fileExists(folder.at("D/PCB")));
}

// Permissions are set up by the parent and met by the child, which may give up its superuser
// rights without the parent losing them for the checks and the chmod at the end.
TEST(FailureStatus, HostRefusalIsStatus37) {
  ScratchFolder folder;
  // Others need search permission here, or nobody could not reach the files at all and the rows
  // would be refused for the wrong reason.
  ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
  writeFile(folder.at("LOCKED.TXT"), "secret\r\n");
  writeFile(folder.at("RDONLY.TXT"), "kept\r\n");
  writeFile(folder.at("SHUT/KEPT.TXT"), "kept\r\n");
  ASSERT_EQ(::chmod(folder.at("LOCKED.TXT").c_str(), 0), 0);
  // When the tests run as an ordinary user, the scratch folder stays writable to its owner, so the
  // refusal of output has to come from the mode of the existing file, not from its folder.
  ASSERT_EQ(::chmod(folder.at("RDONLY.TXT").c_str(), 0444), 0);
  // The folder is shut only after KEPT.TXT is in it, since an ordinary user could not create the
  // file afterwards.
  ASSERT_EQ(::chmod(folder.at("SHUT").c_str(), 0555), 0);
  const std::vector<NamedCase> cases = {
      {"InputWithoutReadPermission", Call::kOpenInput, "LOCKED.TXT", kRefused},
      {"OutputWithoutWritePermission", Call::kOpenOutput, "RDONLY.TXT", kRefused},
      {"DeleteInFolderWithoutWritePermission", Call::kDelete, "SHUT\\KEPT.TXT", kRefused},
      {"OutputInFolderWithoutWritePermission", Call::kOpenOutput, "SHUT\\NEW.TXT", kRefused},
  };
  inFolder(folder.path(), [&] {
    // The superuser passes every permission check; the checks are made as
    // nobody instead.
    if (::geteuid() == 0) {
      // The group goes first: once setuid has given up the superuser's rights, the process may no
      // longer change its group.
      ASSERT_EQ(::setgid(65534), 0);
      ASSERT_EQ(::setuid(65534), 0);
    }
    for (const NamedCase& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(callNamed(c.call, c.fileName), c.status);
    }
  });
  EXPECT_EQ(readFile(folder.at("RDONLY.TXT")), "kept\r\n");
  EXPECT_EQ(readFile(folder.at("SHUT/KEPT.TXT")), "kept\r\n");
  EXPECT_FALSE(testing_support::fileExists(folder.at("SHUT/NEW.TXT")));
  ::chmod(folder.at("SHUT").c_str(), 0755);
}

// A disk with no room left: the record that a write accepts into the buffer
// fails to reach the host at the write that flushes the buffer, or at the
// close.
TEST(FailureStatus, NoRoomIsStatus7AtTheFlushingWrite) {
  ScratchFolder folder;
  inFolder(folder.path(), [] {
    const std::string name = "FULL";
    Handle handle = textfile::kNoHandle;
    ASSERT_EQ(statusText(textfile::openOutput(lineFile(name, 78), handle)), kOk);
    // The fault is set after the open, so the open succeeds and the shortage is first met when
    // buffered records are written out.
    testing_support::failHostCall(testing_support::HostCall::kWrite, ENOSPC, 1, 1000);
    // With no trailing blanks, each record makes a full line: 78 characters and CR LF are 80
    // bytes, so 2000 of them come to 160,000 bytes.
    const std::string area(78, 'x');
    std::string failed;
    int accepted = 0;
    // 2000 records of 80 bytes are more than any buffer of the service holds.
    while (accepted < 2000) {
      failed = statusText(textfile::writeRecord(handle, area.data()));
      if (failed != kOk) break;
      ++accepted;
    }
    EXPECT_EQ(failed, kNoRoom);
    // At least one write must have succeeded, which shows that records wait in the buffer and that
    // the failure comes from a later flush.
    EXPECT_GT(accepted, 0);
    // The close reports the shortage again but still gives up the handle, so the second close
    // finds nothing open.
    EXPECT_EQ(statusText(textfile::closeFile(handle)), kNoRoom);
    EXPECT_EQ(statusText(textfile::closeFile(handle)), kCloseNotOpen);
    testing_support::restoreHostCalls();
  });
  // Neither FULL nor any temporary file may stay behind after the failed output.
  EXPECT_TRUE(testing_support::entriesOf(folder.path()).empty());
}

// The same shortage met only at the close, this time over an existing file, whose old content has
// to survive.
TEST(FailureStatus, NoRoomIsStatus7AtTheClose) {
  ScratchFolder folder;
  writeFile(folder.at("FULL"), "old\r\n");
  inFolder(folder.path(), [] {
    const std::string name = "FULL";
    Handle handle = textfile::kNoHandle;
    ASSERT_EQ(statusText(textfile::openOutput(lineFile(name, 78), handle)), kOk);
    const std::string area = padded("one record", 78);
    EXPECT_EQ(statusText(textfile::writeRecord(handle, area.data())), kOk);
    // The one short record is already accepted into the buffer, so the close is the first call
    // that has to write to the host.
    testing_support::failHostCall(testing_support::HostCall::kWrite, ENOSPC);
    EXPECT_EQ(statusText(textfile::closeFile(handle)), kNoRoom);
    testing_support::restoreHostCalls();
  });
  // The old bytes are intact because the new ones never took the file's place; the next check
  // shows that no temporary file lies beside it.
  EXPECT_EQ(readFile(folder.at("FULL")), "old\r\n");
  EXPECT_EQ(testing_support::entriesOf(folder.path()), std::vector<std::string>{"FULL"});
}

// Reads, writes and closes on handles that are not open in the way the call
// needs, and that the file of an open handle is left as it was.
TEST(FailureStatus, CallsOnHandlesInTheWrongState) {
  ScratchFolder folder;
  writeFile(folder.at("IN.TXT"), "abc\r\nde\r\n");
  inFolder(folder.path(), [] {
    const std::string inName = "IN.TXT";
    const std::string outName = "OUT.DIR";
    Handle input = textfile::kNoHandle;
    Handle output = textfile::kNoHandle;
    Handle closed = textfile::kNoHandle;
    ASSERT_EQ(statusText(textfile::openInput(lineFile(inName, 80), input)), kOk);
    ASSERT_EQ(statusText(textfile::openOutput(lineFile(outName, 78), output)), kOk);
    // A second open of a file that is already open for input gets a handle of its own, so closing
    // it leaves the first handle at its place in the file.
    ASSERT_EQ(statusText(textfile::openInput(lineFile(inName, 80), closed)), kOk);
    ASSERT_EQ(statusText(textfile::closeFile(closed)), kOk);

    std::string area(80, ' ');
    std::uint16_t length = 0;
    const std::string abc = padded("abc", 80);
    const std::string de = padded("de", 80);
    // One record is read and one written before the refused calls, so that both files stand midway
    // and a shifted position would show afterwards.
    EXPECT_EQ(statusText(textfile::readNext(input, area.data(), length)), kOk);
    EXPECT_EQ(area, abc);
    EXPECT_EQ(statusText(textfile::writeRecord(output, abc.data())), kOk);

    // An empty read or write means that the call would be valid on this handle and would move its
    // file, so it is left out.
    struct HandleCase {
      const char* name;
      Handle handle;
      std::string read;
      std::string write;
      std::string close;  // empty: the handle is closed later, not here
    };
    const std::vector<HandleCase> cases = {
        {"OpenForOutput", output, kReadNotInput, "", ""},
        {"OpenForInput", input, "", kWriteNotOutput, ""},
        {"Closed", closed, kReadNotInput, kWriteNotOutput, kCloseNotOpen},
        {"NeverOpened", textfile::kNoHandle, kReadNotInput, kWriteNotOutput, kCloseNotOpen},
        {"NeverGiven", closed + 1000, kReadNotInput, kWriteNotOutput, kCloseNotOpen},
    };
    for (const HandleCase& c : cases) {
      SCOPED_TRACE(c.name);
      // The filler shows that a refused read leaves the caller's record area untouched.
      std::string scratch(80, '#');
      if (!c.read.empty()) {
        EXPECT_EQ(statusText(textfile::readNext(c.handle, scratch.data(), length)), c.read);
        EXPECT_EQ(scratch, std::string(80, '#'));
      }
      if (!c.write.empty()) {
        EXPECT_EQ(statusText(textfile::writeRecord(c.handle, de.data())), c.write);
      }
      if (!c.close.empty()) {
        EXPECT_EQ(statusText(textfile::closeFile(c.handle)), c.close);
      }
    }

    // Both open files went on as if the refused calls had not been made.
    EXPECT_EQ(statusText(textfile::readNext(input, area.data(), length)), kOk);
    // The second record, neither skipped nor read twice, shows that the input kept its place.
    EXPECT_EQ(area, de);
    EXPECT_EQ(statusText(textfile::readNext(input, area.data(), length)), kEnd);
    EXPECT_EQ(statusText(textfile::writeRecord(output, de.data())), kOk);
    EXPECT_EQ(statusText(textfile::closeFile(input)), kOk);
    EXPECT_EQ(statusText(textfile::closeFile(output)), kOk);
    EXPECT_EQ(readFile("IN.TXT"), "abc\r\nde\r\n");
    // The output is read only after its close. The records handed over are padded with blanks, yet
    // the lines end right after "abc" and "de": trailing blanks are not written.
    EXPECT_EQ(readFile("OUT.DIR"), "abc\r\nde\r\n");
  });
}

// A stale handle must not reach the file opened after it, even though the earlier file's place in
// the table is free again.
TEST(FailureStatus, HandleOfClosedFileIsNeverReused) {
  ScratchFolder folder;
  writeFile(folder.at("A.TXT"), "from a\r\n");
  writeFile(folder.at("B.TXT"), "from b\r\n");
  inFolder(folder.path(), [] {
    const std::string a = "A.TXT";
    const std::string b = "B.TXT";
    Handle first = textfile::kNoHandle;
    Handle second = textfile::kNoHandle;
    ASSERT_EQ(statusText(textfile::openInput(lineFile(a, 80), first)), kOk);
    ASSERT_EQ(statusText(textfile::closeFile(first)), kOk);
    ASSERT_EQ(statusText(textfile::openInput(lineFile(b, 80), second)), kOk);
    EXPECT_NE(first, second);
    std::string area(80, ' ');
    std::uint16_t length = 0;
    EXPECT_EQ(statusText(textfile::readNext(first, area.data(), length)), kReadNotInput);
    EXPECT_EQ(statusText(textfile::closeFile(first)), kCloseNotOpen);
    // The first record of B.TXT still comes, so the stale read consumed nothing and the stale
    // close did not close this file.
    EXPECT_EQ(statusText(textfile::readNext(second, area.data(), length)), kOk);
    EXPECT_EQ(area, padded("from b", 80));
    EXPECT_EQ(statusText(textfile::closeFile(second)), kOk);
  });
}

// Fills the table with handles on one and the same file, then shows that one open more fails
// without disturbing the others and that a close makes room again.
TEST(FailureStatus, OpenBeyondTheTableOfOpenFilesIsRefused) {
  ScratchFolder folder;
  writeFile(folder.at("IN.TXT"), "abc\r\n");
  inFolder(folder.path(), [] {
    const std::string name = "IN.TXT";
    std::vector<Handle> handles(textfile::kMaxOpenFiles, textfile::kNoHandle);
    for (Handle& handle : handles) {
      ASSERT_EQ(statusText(textfile::openInput(lineFile(name, 80), handle)), kOk);
    }
    Handle extra = textfile::kNoHandle;
    EXPECT_EQ(statusText(textfile::openInput(lineFile(name, 80), extra)), kHostFailure);
    EXPECT_EQ(statusText(textfile::closeFile(handles.back())), kOk);
    // The new handle overwrites the closed one in the vector, so the loop below closes each open
    // file exactly once.
    EXPECT_EQ(statusText(textfile::openInput(lineFile(name, 80), handles.back())), kOk);
    for (Handle handle : handles) EXPECT_EQ(statusText(textfile::closeFile(handle)), kOk);
  });
}

}  // namespace
