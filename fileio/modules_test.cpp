// The six file access modules driven as the driver drives them: request
// codes and name views written into a parameter block, one call per request,
// the block read back after each call. Module state lives for the whole
// process and the service resolves DOS names against the current directory,
// so every test runs its calls in a child whose current directory is a
// scratch folder, and leaves its files closed.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "fileio/modules.h"
#include "fileio/parameter_block.h"
#include "fileio/quiet_mode.h"
#include "tests/support/module_requests.h"
#include "tests/support/test_support.h"

namespace {

using fileio::BoardSettingsBlock;
using fileio::ConferenceNamesBlock;
using fileio::ConfigurationBlock;
using fileio::DirectoryFileBlock;
using fileio::DirectoryListBlock;
using fileio::ListingSourceBlock;
using testing_support::blankBlock;
using testing_support::blockNamed;
using testing_support::fileExists;
using testing_support::inFolder;
using testing_support::nameFile;
using testing_support::padded;
using testing_support::readFile;
using testing_support::repeat;
using testing_support::ScratchFolder;
using testing_support::send;
using testing_support::writeFile;

const std::string kMarker = "\xFF\xFF\xFF";

template <class Block>
std::string requestOf(const Block& block) {
  return std::string(block.requestCode.data(), block.requestCode.size());
}

template <class Block>
std::string dataOf(const Block& block) {
  return std::string(block.data.data(), block.data.size());
}

TEST(IOCNF, ReadsOwnFileToEndOfFileMarkerAndReopensFromStart) {
  ScratchFolder folder;
  writeFile(folder.at("zazeduv.cnf"), "first line\r\nsecond\r\n");
  inFolder(folder, [] {
    auto block = blankBlock<ConfigurationBlock>();
    std::memset(block.data.data(), '#', block.data.size());
    EXPECT_EQ(send(fileio::IOCNF, block, "opn"), 0);
    EXPECT_EQ(requestOf(block), "opn");
    EXPECT_EQ(dataOf(block), repeat('#', 80)) << "an open neither reads nor changes the record";
    EXPECT_EQ(send(fileio::IOCNF, block, "red"), 0);
    EXPECT_EQ(requestOf(block), "red");
    EXPECT_EQ(dataOf(block), padded("first line", 80));
    EXPECT_EQ(send(fileio::IOCNF, block, "red"), 0);
    EXPECT_EQ(dataOf(block), padded("second", 80));
    std::memset(block.data.data(), '#', block.data.size());
    EXPECT_EQ(send(fileio::IOCNF, block, "red"), 0);
    EXPECT_EQ(requestOf(block), kMarker);
    EXPECT_EQ(dataOf(block), padded("second", 80)) << "the record area is copied at the end too";
    EXPECT_EQ(send(fileio::IOCNF, block, "cls"), 0);

    EXPECT_EQ(send(fileio::IOCNF, block, "opn"), 0);
    EXPECT_EQ(send(fileio::IOCNF, block, "red"), 0);
    EXPECT_EQ(dataOf(block), padded("first line", 80));
    EXPECT_EQ(send(fileio::IOCNF, block, "cls"), 0);
  });
}

// An empty file ends at once; the record field gets whatever the record area
// held from the last read of an earlier open.
TEST(IOCNF, EmptyFileGivesMarkerOnFirstReadWithRecordAreaAsLeft) {
  ScratchFolder folder;
  writeFile(folder.at("zazeduv.cnf"), "kept from before\r\n");
  inFolder(folder, [&] {
    auto block = blankBlock<ConfigurationBlock>();
    send(fileio::IOCNF, block, "opn");
    send(fileio::IOCNF, block, "red");
    send(fileio::IOCNF, block, "cls");
    writeFile("zazeduv.cnf", "");
    EXPECT_EQ(send(fileio::IOCNF, block, "opn"), 0);
    std::memset(block.data.data(), '#', block.data.size());
    EXPECT_EQ(send(fileio::IOCNF, block, "red"), 0);
    EXPECT_EQ(requestOf(block), kMarker);
    EXPECT_EQ(dataOf(block), padded("kept from before", 80));
    EXPECT_EQ(send(fileio::IOCNF, block, "cls"), 0);
  });
}

// The name is the first name-length characters of the field; the open leaves
// the block alone, and the first read covers name and name length alike.
TEST(IODAT, ReadOverwritesTheNameViewAndLongLinesComeInPieces) {
  ScratchFolder folder;
  const std::string longLine = repeat('a', 80) + "tail";
  writeFile(folder.at("C/PCB/PCBOARD.DAT"), longLine + "\r\n" + "short\r\n");
  inFolder(folder, [&] {
    auto block = blankBlock<BoardSettingsBlock>();
    nameFile(block, "C:\\PCB\\PCBOARD.DAT");
    std::memcpy(block.data.data() + 18, ".OLD", 4);  // in the field past the name: not looked at
    const std::string before = dataOf(block);
    EXPECT_EQ(send(fileio::IODAT, block, "opn"), 0);
    EXPECT_EQ(dataOf(block), before);
    EXPECT_EQ(fileio::nameLengthOf(block), 18);

    EXPECT_EQ(send(fileio::IODAT, block, "red"), 0);
    EXPECT_EQ(dataOf(block), repeat('a', 80));
    EXPECT_EQ(fileio::nameLengthOf(block), 0x6161) << "the name length is record bytes now";
    EXPECT_EQ(send(fileio::IODAT, block, "red"), 0);
    EXPECT_EQ(dataOf(block), padded("tail", 80));
    EXPECT_EQ(send(fileio::IODAT, block, "red"), 0);
    EXPECT_EQ(dataOf(block), padded("short", 80));
    EXPECT_EQ(send(fileio::IODAT, block, "red"), 0);
    EXPECT_EQ(requestOf(block), kMarker);
    EXPECT_EQ(send(fileio::IODAT, block, "cls"), 0);
  });
}

// Each conference pass opens CNAMES again; after a partial pass the next
// first read is the file's first line.
TEST(IOCNM, ReopenAfterPartialPassStartsAtFirstLine) {
  ScratchFolder folder;
  writeFile(folder.at("C/PCB/CNAMES"), "Main Board\r\n\r\nSupport\r\n");
  inFolder(folder, [] {
    auto block = blankBlock<ConferenceNamesBlock>();
    for (int pass = 1; pass <= 2; ++pass) {
      SCOPED_TRACE(pass);
      nameFile(block, "C:\\PCB\\CNAMES");
      EXPECT_EQ(send(fileio::IOCNM, block, "opn"), 0);
      EXPECT_EQ(send(fileio::IOCNM, block, "red"), 0);
      EXPECT_EQ(dataOf(block), padded("Main Board", 80));
      EXPECT_EQ(send(fileio::IOCNM, block, "red"), 0);
      EXPECT_EQ(dataOf(block), repeat(' ', 80));
      EXPECT_EQ(send(fileio::IOCNM, block, "cls"), 0);
    }
    nameFile(block, "C:\\PCB\\CNAMES");
    send(fileio::IOCNM, block, "opn");
    for (const char* line : {"Main Board", "", "Support"}) {
      EXPECT_EQ(send(fileio::IOCNM, block, "red"), 0);
      EXPECT_EQ(requestOf(block), "red");
      EXPECT_EQ(dataOf(block), padded(line, 80));
    }
    EXPECT_EQ(send(fileio::IOCNM, block, "red"), 0);
    EXPECT_EQ(requestOf(block), kMarker);
    EXPECT_EQ(send(fileio::IOCNM, block, "cls"), 0);
  });
}

// A read fills the module's own record area as well as the block: what the
// caller writes into the block in between (a name view, say) is gone again
// at the end-of-file marker, which brings back the last record read, for
// the reads of the quick step (short and full-length lines) and of the full
// step (a tab) alike.
TEST(IOCNM, MarkerBringsBackTheLastRecordOverWhatTheCallerWrote) {
  struct Case {
    const char* name;
    std::string lastLine;
    std::string record;
  };
  const std::vector<Case> cases = {
      {"ShortLine", "Support", padded("Support", 80)},
      {"FullLine", repeat('f', 80), repeat('f', 80)},
      {"LineWithATab", "a\tb", padded("a       b", 80)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    writeFile(folder.at("C/PCB/CNAMES"), "Main Board\r\n" + c.lastLine + "\r\n");
    inFolder(folder, [&] {
      auto block = blankBlock<ConferenceNamesBlock>();
      nameFile(block, "C:\\PCB\\CNAMES");
      EXPECT_EQ(send(fileio::IOCNM, block, "opn"), 0);
      EXPECT_EQ(send(fileio::IOCNM, block, "red"), 0);
      EXPECT_EQ(send(fileio::IOCNM, block, "red"), 0);
      EXPECT_EQ(dataOf(block), c.record);
      nameFile(block, "C:\\PCB\\OTHER");
      EXPECT_EQ(send(fileio::IOCNM, block, "red"), 0);
      EXPECT_EQ(requestOf(block), kMarker);
      EXPECT_EQ(dataOf(block), c.record);
      EXPECT_EQ(send(fileio::IOCNM, block, "cls"), 0);
    });
  }
}

// DIR.LST records are binary: line ends, tabs, zero and 0xFF bytes stay
// where they stand in the 96 bytes.
TEST(IOLST, BinaryRecordsComeBackByteForByteThenMarker) {
  ScratchFolder folder;
  std::vector<std::string> records;
  records.push_back(padded("C:\\PCB\\DIR1", 30) + padded("C:\\FILES\\", 30) +
                    padded("Uploads", 36));
  records.push_back(std::string("\r\n\t\0\x1A\x0C", 6) + repeat('\xFF', 60) + repeat('\0', 30));
  records.push_back(repeat(' ', 95) + "\r");
  writeFile(folder.at("C/PCB/DIR.LST"), records[0] + records[1] + records[2]);
  inFolder(folder, [&] {
    auto block = blankBlock<DirectoryListBlock>();
    nameFile(block, "c:\\pcb\\dir.lst");
    EXPECT_EQ(send(fileio::IOLST, block, "opn"), 0);
    for (const std::string& record : records) {
      EXPECT_EQ(send(fileio::IOLST, block, "red"), 0);
      EXPECT_EQ(requestOf(block), "red");
      EXPECT_EQ(dataOf(block), record);
    }
    EXPECT_EQ(send(fileio::IOLST, block, "red"), 0);
    EXPECT_EQ(requestOf(block), kMarker);
    EXPECT_EQ(dataOf(block), records[2]);
    EXPECT_EQ(send(fileio::IOLST, block, "cls"), 0);
  });
}

// The record length field carries the bytes taken for each line (a tab counts
// one), the record field the line padded to 256.
TEST(IOQVF, RecordLengthFieldFollowsEveryLine) {
  ScratchFolder folder;
  // Lines of a real board listing, 0xFF bytes included, and the edges of 256.
  const std::string entry =
      "INPCP101.ZIP   290856  07-27-92  InComm:PcPDial, release 1.0.1\xFF\xFF"
      "BUG FIX";
  const std::string continuation =
      repeat(' ', 31) +
      "| an\xFF\xFFICEX\xFF\xFFuser,\xFF\xFFyou\xFF\xFFwill\xFF\xFFlove\xFF\xFFthis";
  const std::string line300 = repeat('q', 256) + repeat('r', 44);
  writeFile(folder.at("C/FILES/UPLOADS/QVFILES.BBS"), entry + "\r\n" + continuation + "\r\n\r\n" +
                                                          repeat('s', 256) + "\r\n" + line300 +
                                                          "\r\n" + "ab\tc\r\n");
  struct Expected {
    std::string record;
    std::uint16_t length;
  };
  const std::vector<Expected> expected = {
      {padded(entry, 256), static_cast<std::uint16_t>(entry.size())},
      {padded(continuation, 256), static_cast<std::uint16_t>(continuation.size())},
      {repeat(' ', 256), 0},
      {repeat('s', 256), 256},
      {repeat('q', 256), 256},
      {padded(repeat('r', 44), 256), 44},
      {padded("ab      c", 256), 4},
  };
  inFolder(folder, [&] {
    auto block = blankBlock<ListingSourceBlock>();
    nameFile(block, "C:\\FILES\\UPLOADS\\QVFILES.BBS");
    EXPECT_EQ(send(fileio::IOQVF, block, "opn"), 0);
    EXPECT_EQ(dataOf(block).substr(0, 28), "C:\\FILES\\UPLOADS\\QVFILES.BBS");
    for (std::size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(send(fileio::IOQVF, block, "red"), 0);
      EXPECT_EQ(requestOf(block), "red");
      EXPECT_EQ(dataOf(block), expected[i].record);
      EXPECT_EQ(fileio::recordLengthOf(block), expected[i].length);
    }
    EXPECT_EQ(send(fileio::IOQVF, block, "red"), 0);
    EXPECT_EQ(requestOf(block), kMarker);
    EXPECT_EQ(dataOf(block), expected.back().record);
    EXPECT_EQ(fileio::recordLengthOf(block), 0) << "the service's length at the end is copied too";
    EXPECT_EQ(send(fileio::IOQVF, block, "cls"), 0);
  });
}

// The driver's sequence per directory. The block keeps its name across
// "del" and "opi", and no request changes it.
TEST(IODIR, DeleteOpenWriteCloseReplacesFileWithTrimmedLines) {
  ScratchFolder folder;
  writeFile(folder.at("C/PCB/DIR1"), "old line that must go\r\nand this one\r\n");
  inFolder(folder, [] {
    auto block = blankBlock<DirectoryFileBlock>();
    nameFile(block, "C:\\PCB\\DIR1");
    const std::string named = dataOf(block);
    EXPECT_EQ(send(fileio::IODIR, block, "del"), 0);
    EXPECT_EQ(send(fileio::IODIR, block, "opi"), 0);
    EXPECT_EQ(dataOf(block), named);
    for (const std::string& record :
         {padded("abc", 78), repeat(' ', 78), padded("inner  spaces | kept", 78), repeat('z', 78),
          padded("tab\t", 78)}) {
      std::memcpy(block.data.data(), record.data(), record.size());
      EXPECT_EQ(send(fileio::IODIR, block, "wrt"), 0);
      EXPECT_EQ(requestOf(block), "wrt");
      EXPECT_EQ(dataOf(block), record);
    }
    EXPECT_EQ(send(fileio::IODIR, block, "cls"), 0);
    EXPECT_EQ(requestOf(block), "cls");
    EXPECT_EQ(dataOf(block), padded("tab\t", 78));
  });
  EXPECT_EQ(readFile(folder.at("C/PCB/DIR1")),
            "abc\r\n\r\ninner  spaces | kept\r\n" + repeat('z', 78) + "\r\ntab\t\r\n");
}

TEST(IODIR, DeleteOfMissingFileReturnsNotFoundAndOpiCreatesIt) {
  ScratchFolder folder;
  testing_support::makeFolders(folder.at("C/PCB"));
  inFolder(folder, [] {
    auto block = blankBlock<DirectoryFileBlock>();
    nameFile(block, "C:\\PCB\\DIR2");
    EXPECT_EQ(send(fileio::IODIR, block, "del"), 13);
    EXPECT_EQ(send(fileio::IODIR, block, "opi"), 0);
    EXPECT_EQ(send(fileio::IODIR, block, "cls"), 0);
  });
  EXPECT_EQ(readFile(folder.at("C/PCB/DIR2")), "");
}

// "opn", "opo" and "dop" open for output as "opi" does: an existing file
// keeps nothing of its old content. "dop" also deletes first.
TEST(IODIR, EveryOpenCodeEmptiesAnExistingFile) {
  for (const char* code : {"opn", "opi", "opo", "dop"}) {
    SCOPED_TRACE(code);
    ScratchFolder folder;
    writeFile(folder.at("DIR9"), "old content\r\n");
    inFolder(folder, [&] {
      auto block = blankBlock<DirectoryFileBlock>();
      nameFile(block, "DIR9");
      EXPECT_EQ(send(fileio::IODIR, block, code), 0);
      std::memcpy(block.data.data(), padded("new", 78).data(), 78);
      EXPECT_EQ(send(fileio::IODIR, block, "wrt"), 0);
      EXPECT_EQ(send(fileio::IODIR, block, "cls"), 0);
    });
    EXPECT_EQ(readFile(folder.at("DIR9")), "new\r\n");
  }
}

TEST(IODIR, DopOfMissingFileCreatesIt) {
  ScratchFolder folder;
  inFolder(folder, [] {
    auto block = blankBlock<DirectoryFileBlock>();
    nameFile(block, "DIR3");
    EXPECT_EQ(send(fileio::IODIR, block, "dop"), 0);
    EXPECT_EQ(send(fileio::IODIR, block, "cls"), 0);
  });
  EXPECT_TRUE(fileExists(folder.at("DIR3")));
}

// In the quiet mode a failed request comes back, answered as failed, and
// the answer to each request says only whether that request failed.
TEST(Modules, QuietModeAnswersEachRequestWhetherItFailed) {
  ScratchFolder folder;
  writeFile(folder.at("DIR.LST"), repeat('r', 96));
  inFolder(folder, [] {
    fileio::quietMode.on = true;
    auto missing = blockNamed<DirectoryListBlock>("GONE.LST");
    missing.requestCode = fileio::kOpen;
    EXPECT_TRUE(fileio::IOLST(missing).failed) << "a missing file's open";
    auto block = blockNamed<DirectoryListBlock>("DIR.LST");
    block.requestCode = fileio::kOpen;
    const fileio::ModuleAnswer opened = fileio::IOLST(block);
    EXPECT_FALSE(opened.failed) << "the open after a failed one";
    EXPECT_EQ(opened.returnValue, 0);
    block.requestCode = fileio::kRead;
    EXPECT_FALSE(fileio::IOLST(block).failed);
    EXPECT_EQ(dataOf(block), repeat('r', 96));
    block.requestCode = fileio::kRead;
    EXPECT_FALSE(fileio::IOLST(block).failed) << "the end of the file is no failure";
    EXPECT_EQ(requestOf(block), kMarker);
    block.requestCode = fileio::kClose;
    EXPECT_FALSE(fileio::IOLST(block).failed);
    block.requestCode = fileio::kRead;
    EXPECT_TRUE(fileio::IOLST(block).failed) << "a read of a closed file";
    EXPECT_EQ(requestOf(block), kMarker) << "a failed read ends the caller's loop";
  });
}

}  // namespace
