// The record file service's two organisations, byte for byte: how the reader
// turns the bytes of a text file into records padded with spaces, how the
// writer trims a record and ends it with CR LF, and how fixed-length records
// (DIR.LST) come back unchanged. Every case runs in a child process whose
// current directory is a scratch folder, because the service takes the
// board's relative DOS names against the current directory.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/status_texts.h"
#include "tests/support/test_support.h"
#include "textfile/host.h"
#include "textfile/record_file.h"
#include "textfile/record_file_quick.h"
#include "textfile/run.h"
#include "textfile/service_limits.h"

namespace {

using testing_support::inFolder;
using testing_support::kBadLastLine;
using testing_support::kEnd;
using testing_support::kOk;
using testing_support::padded;
using testing_support::readFile;
using testing_support::repeat;
using testing_support::runInChild;
using testing_support::ScratchFolder;
using testing_support::statusText;
using testing_support::writeFile;
using textfile::FileDescription;
using textfile::Handle;
using textfile::Organisation;
using textfile::ServiceResult;

FileDescription describe(const std::string& name, Organisation organisation,
                         std::uint16_t maxLength) {
  const auto length = static_cast<std::uint16_t>(name.size());
  return FileDescription{name.data(), length, length, organisation, maxLength};
}

// ---------------------------------------------------------------------------
// Reading line-sequential text.

// What one read gives. For "00" the record (before its padding with spaces)
// and the record length n; every "10" comes with the length 0.
struct Read {
  std::string status;
  std::string record;
  int length;
};

Read record(const std::string& text, int length) {
  return Read{kOk, text, length};
}
const Read kAtEnd{kEnd, "", 0};
const Read kEndsInsideLine{kBadLastLine, "", -1};

// The two ways a record is read: as the modules read it (the quick step of
// their record length, 80 or 256, then readNext where it makes none), and
// by readNext alone. Both must give every record alike.
enum class ReadWay { kQuickStepFirst, kReadNextAlone };
constexpr ReadWay kReadWays[] = {ReadWay::kQuickStepFirst, ReadWay::kReadNextAlone};

const char* nameOf(ReadWay way) {
  return way == ReadWay::kQuickStepFirst ? "quick step first" : "readNext alone";
}

ServiceResult readOnce(ReadWay way, Handle handle, std::string& area, std::uint16_t& length) {
  if (way == ReadWay::kQuickStepFirst) {
    std::string copy(area.size(), '#');
    bool made = false;
    if (area.size() == 80) {
      made = textfile::readNextQuickly<80>(handle, area.data(), copy.data(), length);
    } else if (area.size() == 256) {
      made = textfile::readNextQuickly<256>(handle, area.data(), copy.data(), length);
    }
    if (made) {
      EXPECT_EQ(copy, area) << "the quick step's copy differs from its record";
      return textfile::succeeded();
    }
  }
  return textfile::readNext(handle, area.data(), length);
}

struct ReaderCase {
  const char* name;
  std::string bytes;
  std::uint16_t maxLength;
  std::vector<Read> reads;
};

std::string letters(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += static_cast<char>('a' + i % 26);
  return text;
}

TEST(LineSequential, ReaderTurnsBytesIntoRecords) {
  const std::string line300 = letters(300);
  const std::string line600 = letters(600);
  const std::string x250 = repeat('x', 250);
  const std::string x80 = repeat('x', 80);
  const std::string binary("\x00\x01\x1b\x7f\x80\xe9\xff", 7);
  const std::vector<ReaderCase> cases = {
      {"CrLfEndsEachLine", "abc\r\nde\r\n", 80, {record("abc", 3), record("de", 2), kAtEnd}},
      {"EmptyLinesAreRecordsOfSpaces",
       "abc\r\n\r\n\r\nde\r\n",
       80,
       {record("abc", 3), record("", 0), record("", 0), record("de", 2), kAtEnd}},
      {"LfAloneDoesNotEndALine", "abc\nde\n", 80, {kEndsInsideLine}},
      {"LfInsideALineIsData", "a\nb\r\n", 80, {record("a\nb", 3), kAtEnd}},
      {"CrAloneEndsALine", "abc\rde\r", 80, {record("abc", 3), record("de", 2), kAtEnd}},
      {"FinalCrWithoutLf", "abc\r\nde\r", 80, {record("abc", 3), record("de", 2), kAtEnd}},
      {"LongLineComesInPiecesOfM",
       line300 + "\r\nz\r\n",
       256,
       {record(line300.substr(0, 256), 256), record(line300.substr(256), 44), record("z", 1),
        kAtEnd}},
      {"LineOfSeveralMBytes",
       line600 + "\r\n",
       256,
       {record(line600.substr(0, 256), 256), record(line600.substr(256, 256), 256),
        record(line600.substr(512), 88), kAtEnd}},
      {"LineOfExactlyMBytesIsOneRecord",
       x80 + "\r\nde\r\n",
       80,
       {record(x80, 80), record("de", 2), kAtEnd}},
      {"LineOfMPlusOneBytes", x80 + "y\r\n", 80, {record(x80, 80), record("y", 1), kAtEnd}},
      {"LfWhereAPieceBeginsIsPassedOver",
       x80 + "\nab\r\n",
       80,
       {record(x80, 80), record("ab", 2), kAtEnd}},
      {"TabMovesToNextStopAndCountsOne", "ab\tc\r\n", 80, {record("ab      c", 4), kAtEnd}},
      {"TabAtAStopMovesAWholeInterval",
       "12345678\tx\r\n\t\t\r\n",
       80,
       {record("12345678        x", 10), record("", 2), kAtEnd}},
      {"TabNear256FillsRecord", x250 + "\t\r\n", 256, {record(x250, 251), kAtEnd}},
      {"TabNear256RestIsNextRecord",
       x250 + "\tyz\r\n",
       256,
       {record(x250, 251), record("yz", 2), kAtEnd}},
      {"TabNearEightyFillsRecord",
       repeat('x', 78) + "\tyz\r\n",
       80,
       {record(repeat('x', 78), 79), record("yz", 2), kAtEnd}},
      {"FormFeedsAndLfsAtLineStartArePassedOver",
       "\fabc\r\n\f\n\fde\r\n",
       80,
       {record("abc", 3), record("de", 2), kAtEnd}},
      {"FormFeedInsideALineIsData", "a\fb\r\n", 80, {record("a\fb", 3), kAtEnd}},
      {"OnlyLfsAndFormFeedsIsAtEnd", "\n\f\n", 80, {kAtEnd}},
      {"EmptyFileIsAtEnd", "", 80, {kAtEnd, kAtEnd}},
      {"EofMarkerAtLineStartEndsTheFile",
       "abc\r\n\x1a"
       "de\r\n",
       80,
       {record("abc", 3), kAtEnd, kAtEnd}},
      {"EofMarkerAfterFormFeedEndsTheFile", "\f\x1a", 80, {kAtEnd}},
      {"EofMarkerInsideALineFails", "ab\x1a\r\n", 80, {kEndsInsideLine}},
      {"EofMarkerAfterATabIsInsideALine", "\t\x1a\r\n", 80, {kEndsInsideLine}},
      {"LastLineWithoutCrFails", "abc\r\nde", 80, {record("abc", 3), kEndsInsideLine}},
      {"LastLineThenEofMarkerFails", "abc\x1a", 80, {kEndsInsideLine}},
      {"EveryOtherByteValueIsData", binary + "\r\n", 80, {record(binary, 7), kAtEnd}},
      {"EndOfFileComesAgain", "a\r\n", 80, {record("a", 1), kAtEnd, kAtEnd, kAtEnd}},
  };
  ScratchFolder folder;
  inFolder(folder.path(), [&] {
    for (const ReadWay way : kReadWays) {
      for (const ReaderCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", " + nameOf(way));
        writeFile("IN.TXT", c.bytes);
        const std::string name = "IN.TXT";
        Handle handle = textfile::kNoHandle;
        ASSERT_EQ(statusText(textfile::openInput(
                      describe(name, Organisation::kLineSequential, c.maxLength), handle)),
                  kOk);
        for (std::size_t i = 0; i < c.reads.size(); ++i) {
          SCOPED_TRACE("read " + std::to_string(i + 1));
          const Read& want = c.reads[i];
          std::string area(c.maxLength, '#');
          std::uint16_t length = 999;
          EXPECT_EQ(statusText(readOnce(way, handle, area, length)), want.status);
          if (want.status == kOk) {
            EXPECT_EQ(area, padded(want.record, c.maxLength));
          }
          if (want.length >= 0) {
            EXPECT_EQ(length, want.length);
          }
        }
        EXPECT_EQ(statusText(textfile::closeFile(handle)), kOk);
      }
    }
  });
}

// The reader looks at whole blocks of its buffer, also past the bytes that
// a file gave; what an earlier file left there must never end a line or be
// taken for the LF behind a CR. Each case reads the earlier file to its end
// and then the later one, in the same place of the table of open files; the
// byte in question stands right behind the later file's last byte, where its
// second line (read from the buffer, not as it is filled) ends.
TEST(LineSequential, BytesAnEarlierFileLeftInTheBufferAreNeverRead) {
  struct Case {
    const char* name;
    std::string earlier;
    std::string later;
    std::vector<Read> reads;
  };
  const std::vector<Case> cases = {
      {"CrPastTheData", "0123456789\r\n", "1\r\nabcdefg", {record("1", 1), kEndsInsideLine}},
      {"CrPastTheDataInALaterBlock",
       repeat('0', 30) + "\r\n",
       "1\r\n" + repeat('b', 27),
       {record("1", 1), kEndsInsideLine}},
      {"LfPastAFinalCr", "abcde\r\n", "1\r\nab\r", {record("1", 1), record("ab", 2), kAtEnd}},
  };
  ScratchFolder folder;
  inFolder(folder.path(), [&] {
    for (const ReadWay way : kReadWays) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", " + nameOf(way));
        writeFile("EARLIER.TXT", c.earlier);
        writeFile("LATER.TXT", c.later);
        std::string area(80, '#');
        std::uint16_t length = 0;
        const std::string earlier = "EARLIER.TXT";
        Handle handle = textfile::kNoHandle;
        ASSERT_EQ(statusText(textfile::openInput(
                      describe(earlier, Organisation::kLineSequential, 80), handle)),
                  kOk);
        while (statusText(readOnce(way, handle, area, length)) == kOk) {
        }
        ASSERT_EQ(statusText(textfile::closeFile(handle)), kOk);
        const std::string later = "LATER.TXT";
        ASSERT_EQ(statusText(textfile::openInput(describe(later, Organisation::kLineSequential, 80),
                                                 handle)),
                  kOk);
        for (const Read& want : c.reads) {
          EXPECT_EQ(statusText(readOnce(way, handle, area, length)), want.status);
          if (want.status == kOk) {
            EXPECT_EQ(area, padded(want.record, 80));
          }
        }
        EXPECT_EQ(statusText(textfile::closeFile(handle)), kOk);
      }
    }
  });
}

TEST(LineSequential, EndOfFileLeavesRecordAreaAsItWas) {
  ScratchFolder folder;
  writeFile(folder.at("IN.TXT"), "abc\r\n");
  inFolder(folder.path(), [] {
    for (const ReadWay way : kReadWays) {
      SCOPED_TRACE(nameOf(way));
      const std::string name = "IN.TXT";
      Handle handle = textfile::kNoHandle;
      ASSERT_EQ(statusText(
                    textfile::openInput(describe(name, Organisation::kLineSequential, 80), handle)),
                kOk);
      std::string area(80, '#');
      std::uint16_t length = 0;
      EXPECT_EQ(statusText(readOnce(way, handle, area, length)), kOk);
      for (int again = 0; again < 2; ++again) {
        EXPECT_EQ(statusText(readOnce(way, handle, area, length)), kEnd);
        EXPECT_EQ(area, padded("abc", 80));
      }
      EXPECT_EQ(statusText(textfile::closeFile(handle)), kOk);
    }
  });
}

// A file longer than the service's buffer, whose line ends fall on every
// place around the end of the first fill: the CR as the last byte given
// (its LF the first of the next fill), a line cut after its first bytes, a
// tab or 0x1A that the fill leaves behind it. Every record is the line's
// text, padded.
TEST(LineSequential, LinesAroundTheEndOfAFillAreReadWhole) {
  const std::size_t buffer = textfile::kBufferSize;
  ScratchFolder folder;
  inFolder(folder.path(), [&] {
    for (const ReadWay way : kReadWays) {
      for (std::size_t shift = 0; shift < 20; ++shift) {
        for (const char* tail : {"\tx", "yz", "\x1A\r\n"}) {
          SCOPED_TRACE(std::string(nameOf(way)) + ", CR at " + std::to_string(shift) +
                       " before the fill's end, tail " + testing::PrintToString(tail));
          // Lines of 60 letters up to just in front of the line in question.
          std::vector<std::string> lines;
          std::string bytes;
          const std::size_t crAt = buffer - 1 - shift;
          while (bytes.size() + 62 + 12 <= crAt) {
            lines.push_back(repeat(static_cast<char>('a' + lines.size() % 26), 60));
            bytes += lines.back() + "\r\n";
          }
          lines.push_back(repeat('q', crAt - bytes.size()));
          bytes += lines.back() + "\r\n" + tail + "\r\n";
          lines.push_back(tail[0] == '\t' ? "        x" : tail[0] == 'y' ? "yz" : "");
          writeFile("IN.TXT", bytes);
          const std::string name = "IN.TXT";
          Handle handle = textfile::kNoHandle;
          ASSERT_EQ(statusText(textfile::openInput(
                        describe(name, Organisation::kLineSequential, 80), handle)),
                    kOk);
          std::string area(80, '#');
          std::uint16_t length = 0;
          // A 0x1A where the last line begins ends the file there.
          const std::size_t records = tail[0] == '\x1A' ? lines.size() - 1 : lines.size();
          for (std::size_t i = 0; i < records; ++i) {
            ASSERT_EQ(statusText(readOnce(way, handle, area, length)), kOk) << "record " << i;
            ASSERT_EQ(area, padded(lines[i], 80)) << "record " << i;
          }
          EXPECT_EQ(statusText(readOnce(way, handle, area, length)), kEnd);
          EXPECT_EQ(statusText(textfile::closeFile(handle)), kOk);
        }
      }
    }
  });
}

// The quick step against readNext alone, read for read, over files of
// random lines: bytes drawn mostly from text, with the CR, LF, form feed,
// tab, 0x1A and other low and high bytes among them, lines about as long
// as the record (80 and 256) and some longer than the buffer, so that
// reads meet its end. The record area is kept from read to read, so that
// a read that leaves it as it was is held against that too. Both ways must
// give the same status, record and length at every read.
TEST(LineSequential, QuickStepAndReadNextAloneAgreeOnRandomFiles) {
  std::uint64_t state = 0x9E3779B97F4A7C15ULL;
  const auto next = [&state](std::uint64_t bound) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return (state >> 33) % bound;
  };
  const char kRare[] = {'\r', '\n', '\f', '\t', '\x1A', '\x02', '\x19', '\x1B', '\xC1', '\xFF'};
  struct Step {
    std::string status;
    std::string area;
    std::uint16_t length;
  };
  ScratchFolder folder;
  inFolder(folder.path(), [&] {
    for (int file = 0; file < 300; ++file) {
      const std::uint16_t width = file % 2 == 0 ? 80 : 256;
      const std::size_t size = file % 25 == 0 ? textfile::kBufferSize + next(4096) : next(3000);
      // A line's length, then its bytes; one line end in eight a lone CR,
      // one in eight none (the next line runs on).
      std::string bytes;
      while (bytes.size() < size) {
        const std::size_t length = next(4) == 0 ? next(width + 20) : next(width / 3);
        for (std::size_t i = 0; i < length; ++i) {
          bytes += next(40) == 0 ? kRare[next(sizeof kRare)] : static_cast<char>('a' + next(26));
        }
        const std::uint64_t end = next(8);
        bytes += end == 0 ? "\r" : end == 1 ? "" : "\r\n";
      }
      SCOPED_TRACE(testing::Message() << "file " << file << " of " << bytes.size() << " bytes");
      writeFile("IN.TXT", bytes);
      std::vector<Step> steps[2];
      for (int way = 0; way < 2; ++way) {
        const std::string name = "IN.TXT";
        Handle handle = textfile::kNoHandle;
        ASSERT_EQ(statusText(textfile::openInput(
                      describe(name, Organisation::kLineSequential, width), handle)),
                  kOk);
        std::string area(width, '#');
        for (;;) {
          std::uint16_t length = 999;
          const std::string status = statusText(readOnce(kReadWays[way], handle, area, length));
          steps[way].push_back(Step{status, area, length});
          if (status != kOk) break;
        }
        textfile::closeFile(handle);
      }
      ASSERT_EQ(steps[0].size(), steps[1].size());
      for (std::size_t i = 0; i < steps[0].size(); ++i) {
        SCOPED_TRACE(testing::Message() << "read " << i + 1);
        ASSERT_EQ(steps[0][i].status, steps[1][i].status);
        ASSERT_EQ(steps[0][i].area, steps[1][i].area);
        ASSERT_EQ(steps[0][i].length, steps[1][i].length);
      }
    }
  });
}

// ---------------------------------------------------------------------------
// Writing line-sequential text.

struct WriterCase {
  const char* name;
  std::string record;  // padded with spaces to 78 before the write
  std::string bytes;   // what the file holds after the write and the close
};

TEST(LineSequential, WriterTrimsOnlySpacesAndEndsWithCrLf) {
  const std::string full = letters(78);
  std::string spacedPair = repeat(' ', 62);
  spacedPair.front() = 'x';
  spacedPair.back() = 'y';
  const std::vector<WriterCase> cases = {
      {"TrailingSpacesDropped", "abc", "abc\r\n"},
      {"AllSpacesBecomeAnEmptyLine", "", "\r\n"},
      {"LeadingAndInnerSpacesKept", "  a  b", "  a  b\r\n"},
      {"SpacesAreNotTurnedIntoTabs", repeat(' ', 16) + "x", repeat(' ', 16) + "x\r\n"},
      {"TrailingTabKept", "abc\t", "abc\t\r\n"},
      {"TrailingZeroByteKept", std::string("abc\0", 4), std::string("abc\0\r\n", 6)},
      {"TrailingEofMarkerKept", "abc\x1a", "abc\x1a\r\n"},
      {"ControlAndHighBytesUnchanged", "\r\n\x01\xe9\xff", "\r\n\x01\xe9\xff\r\n"},
      {"FullRecordWrittenWhole", full, full + "\r\n"},
      // The last character that is not a space in each part of the record,
      // at the edges where one 16-byte part gives way to the next.
      {"TextEndsAt16", letters(16), letters(16) + "\r\n"},
      {"TextEndsAt33", letters(33), letters(33) + "\r\n"},
      {"TextEndsAt48", letters(48), letters(48) + "\r\n"},
      {"TextEndsAt49", letters(49), letters(49) + "\r\n"},
      {"TextEndsAt62", spacedPair, spacedPair + "\r\n"},
      {"TextEndsAt63", letters(63), letters(63) + "\r\n"},
      {"TextEndsAt64", letters(64), letters(64) + "\r\n"},
      {"TextEndsAt77", letters(77), letters(77) + "\r\n"},
  };
  ScratchFolder folder;
  inFolder(folder.path(), [&] {
    for (const WriterCase& c : cases) {
      SCOPED_TRACE(c.name);
      const std::string name = "OUT.DIR";
      Handle handle = textfile::kNoHandle;
      ASSERT_EQ(statusText(textfile::openOutput(describe(name, Organisation::kLineSequential, 78),
                                                handle)),
                kOk);
      const std::string area = padded(c.record, 78);
      EXPECT_EQ(statusText(textfile::writeRecord(handle, area.data())), kOk);
      EXPECT_EQ(statusText(textfile::closeFile(handle)), kOk);
      EXPECT_EQ(readFile("OUT.DIR"), c.bytes);
    }
  });
}

// The old file stays whole until the close puts the new one in its place,
// and a run stopped before the close leaves it as it was, with no
// temporary file beside it.
TEST(LineSequential, OpenForOutputReplacesTheFileWholeAtTheClose) {
  ScratchFolder folder;
  const std::string old = repeat('o', 5000) + "\r\n";
  writeFile(folder.at("OUT.DIR"), old);
  inFolder(folder.path(), [&] {
    const std::string name = "OUT.DIR";
    Handle handle = textfile::kNoHandle;
    ASSERT_EQ(
        statusText(textfile::openOutput(describe(name, Organisation::kLineSequential, 78), handle)),
        kOk);
    const std::string area = padded("new", 78);
    EXPECT_EQ(statusText(textfile::writeRecord(handle, area.data())), kOk);
    EXPECT_EQ(readFile("OUT.DIR"), old);
    EXPECT_EQ(statusText(textfile::closeFile(handle)), kOk);
    EXPECT_EQ(readFile("OUT.DIR"), "new\r\n");
  });
  EXPECT_EQ(testing_support::entriesOf(folder.path()), std::vector<std::string>{"OUT.DIR"});
}

TEST(LineSequential, StoppedRunLeavesTheOldFileAndNoTemporary) {
  ScratchFolder folder;
  writeFile(folder.at("OUT.DIR"), "old\r\n");
  testing_support::ChildResult child = runInChild(
      [] {
        for (const char* name : {"OUT.DIR", "NEW.DIR"}) {
          Handle handle = textfile::kNoHandle;
          textfile::openOutput(describe(name, Organisation::kLineSequential, 78), handle);
          for (const char* text : {"first", "second", "third"}) {
            const std::string area = padded(text, 78);
            textfile::writeRecord(handle, area.data());
          }
        }
        textfile::stopRun(5);
      },
      folder.path());
  EXPECT_EQ(child.exitStatus, 5);
  EXPECT_EQ(readFile(folder.at("OUT.DIR")), "old\r\n");
  EXPECT_EQ(testing_support::entriesOf(folder.path()), std::vector<std::string>{"OUT.DIR"});
}

// ---------------------------------------------------------------------------
// Many records: every record right across the buffer's refills, and far
// fewer system calls than records. /proc/self/io counts this process's read
// and write calls, so no tracer is needed.

bool ioCalls(std::uint64_t& reads, std::uint64_t& writes) {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  bool haveReads = false;
  bool haveWrites = false;
  while (io >> key >> value) {
    if (key == "syscr:") reads = value, haveReads = true;
    if (key == "syscw:") writes = value, haveWrites = true;
  }
  return haveReads && haveWrites;
}

// Line i of the test file: i % 97 letters, so that line ends fall on every
// offset of the buffer.
std::string manyLine(int i) {
  return letters(static_cast<std::size_t>(i % 97));
}
constexpr int kManyLines = 10000;

TEST(LineSequential, ReaderMakesNoSystemCallPerRecord) {
  std::uint64_t reads = 0;
  std::uint64_t writes = 0;
  if (!ioCalls(reads, writes)) GTEST_SKIP() << "/proc/self/io is not available";
  ScratchFolder folder;
  std::string bytes;
  for (int i = 0; i < kManyLines; ++i) bytes += manyLine(i) + "\r\n";
  writeFile(folder.at("QVFILES.BBS"), bytes);
  inFolder(folder.path(), [] {
    const std::string name = "QVFILES.BBS";
    std::string area(256, ' ');
    std::uint16_t length = 0;
    int wrong = 0;
    std::uint64_t readsBefore = 0;
    std::uint64_t readsAfter = 0;
    std::uint64_t unused = 0;
    ASSERT_TRUE(ioCalls(readsBefore, unused));
    Handle handle = textfile::kNoHandle;
    ASSERT_EQ(
        statusText(textfile::openInput(describe(name, Organisation::kLineSequential, 256), handle)),
        kOk);
    for (int i = 0; i < kManyLines; ++i) {
      const std::string line = manyLine(i);
      ServiceResult result = textfile::readNext(handle, area.data(), length);
      if (statusText(result) != kOk || area != padded(line, 256) || length != line.size()) {
        if (++wrong <= 3) ADD_FAILURE() << "line " << i + 1 << ": " << statusText(result);
      }
    }
    EXPECT_EQ(statusText(textfile::readNext(handle, area.data(), length)), kEnd);
    EXPECT_EQ(statusText(textfile::closeFile(handle)), kOk);
    ASSERT_TRUE(ioCalls(readsAfter, unused));
    EXPECT_EQ(wrong, 0);
    // About 500 KB: a handful of buffer fills, nowhere near one per record.
    EXPECT_LT(readsAfter - readsBefore, 100u);
  });
}

TEST(LineSequential, WriterMakesNoSystemCallPerRecord) {
  std::uint64_t reads = 0;
  std::uint64_t writes = 0;
  if (!ioCalls(reads, writes)) GTEST_SKIP() << "/proc/self/io is not available";
  ScratchFolder folder;
  inFolder(folder.path(), [] {
    const std::string name = "OUT.DIR";
    std::uint64_t unused = 0;
    std::uint64_t writesBefore = 0;
    std::uint64_t writesAfter = 0;
    ASSERT_TRUE(ioCalls(unused, writesBefore));
    Handle handle = textfile::kNoHandle;
    ASSERT_EQ(
        statusText(textfile::openOutput(describe(name, Organisation::kLineSequential, 78), handle)),
        kOk);
    std::string expected;
    for (int i = 0; i < kManyLines; ++i) {
      const std::string line = manyLine(i).substr(0, 78);
      const std::string area = padded(line, 78);
      if (statusText(textfile::writeRecord(handle, area.data())) != kOk) {
        ADD_FAILURE() << "record " << i + 1;
        break;
      }
      expected += line + "\r\n";
    }
    EXPECT_EQ(statusText(textfile::closeFile(handle)), kOk);
    ASSERT_TRUE(ioCalls(unused, writesAfter));
    EXPECT_LT(writesAfter - writesBefore, 100u);
    EXPECT_TRUE(readFile("OUT.DIR") == expected);
  });
}

// The sizes of the writes to files other than the console, in order.
std::vector<std::size_t> fileWrites;
textfile::HostCalls callsBeforeWrites;

void noteFileWrites() {
  callsBeforeWrites = textfile::hostCalls;
  textfile::hostCalls.write = [](int fd, const void* bytes, std::size_t count) -> ssize_t {
    const ssize_t done = callsBeforeWrites.write(fd, bytes, count);
    if (fd > STDERR_FILENO && done > 0) fileWrites.push_back(static_cast<std::size_t>(done));
    return done;
  };
}

// A full buffer goes to the file in writes of kBufferSize bytes, each on a
// boundary of that size, however the records fall across it; only the
// close writes less. Records of the quick step's length, of the full
// step's (lines and fixed-length records), of every length up to the
// longest, so that record ends fall on every offset of the buffer's end.
TEST(Writer, FullBufferGoesOutInWholeBlocks) {
  struct BlockCase {
    const char* name;
    Organisation organisation;
    std::uint16_t maxLength;
  };
  const BlockCase cases[] = {
      {"QuickStepLines", Organisation::kLineSequential, 78},
      {"FullStepLines", Organisation::kLineSequential, 256},
      {"FixedLengthRecords", Organisation::kFixedLength, 255},
  };
  ScratchFolder folder;
  inFolder(folder.path(), [&] {
    noteFileWrites();
    for (const BlockCase& c : cases) {
      SCOPED_TRACE(c.name);
      const std::string name = "OUT.DIR";
      fileWrites.clear();
      Handle handle = textfile::kNoHandle;
      ASSERT_EQ(
          statusText(textfile::openOutput(describe(name, c.organisation, c.maxLength), handle)),
          kOk);
      std::string expected;
      for (int i = 0; expected.size() < 3 * textfile::kBufferSize + 1000; ++i) {
        const std::string text = letters(static_cast<std::size_t>(i % (c.maxLength + 1)));
        const std::string area = padded(text, c.maxLength);
        ASSERT_EQ(statusText(textfile::writeRecord(handle, area.data())), kOk);
        expected += c.organisation == Organisation::kFixedLength ? area : text + "\r\n";
      }
      EXPECT_EQ(statusText(textfile::closeFile(handle)), kOk);
      EXPECT_TRUE(readFile("OUT.DIR") == expected);
      ASSERT_EQ(fileWrites.size(), 4u);
      for (std::size_t i = 0; i + 1 < fileWrites.size(); ++i) {
        EXPECT_EQ(fileWrites[i], textfile::kBufferSize) << "write " << i + 1;
      }
      EXPECT_EQ(fileWrites.back(), expected.size() - 3 * textfile::kBufferSize);
    }
  });
}

// ---------------------------------------------------------------------------
// Fixed-length records (DIR.LST).

TEST(FixedLength, RecordsComeBackByteForByte) {
  // Record 1 holds the bytes 0 to 95 (tab, LF, form feed, CR and 0x1A among
  // them); record 2 begins with LF, form feed and 0x1A and holds high bytes.
  std::string first;
  for (int b = 0; b < 96; ++b) first += static_cast<char>(b);
  std::string second = "\n\f\x1a";
  for (int b = 163; b < 256; ++b) second += static_cast<char>(b);
  ASSERT_EQ(second.size(), 96u);

  struct FixedCase {
    const char* name;
    std::string bytes;
    std::vector<Read> reads;
  };
  const std::vector<FixedCase> cases = {
      {"WholeRecords", first + second, {{kOk, first, -1}, {kOk, second, -1}, kAtEnd, kAtEnd}},
      {"PartialLastRecordFails",
       first + second.substr(0, 50),
       {{kOk, first, -1}, kEndsInsideLine, kAtEnd}},
      {"OnlyAPartialRecord", "abc", {kEndsInsideLine, kAtEnd}},
      {"EmptyFileIsAtEnd", "", {kAtEnd}},
  };
  ScratchFolder folder;
  inFolder(folder.path(), [&] {
    for (const FixedCase& c : cases) {
      SCOPED_TRACE(c.name);
      writeFile("DIR.LST", c.bytes);
      const std::string name = "DIR.LST";
      Handle handle = textfile::kNoHandle;
      ASSERT_EQ(
          statusText(textfile::openInput(describe(name, Organisation::kFixedLength, 96), handle)),
          kOk);
      for (std::size_t i = 0; i < c.reads.size(); ++i) {
        SCOPED_TRACE("read " + std::to_string(i + 1));
        std::string area(96, '#');
        std::uint16_t length = 0;
        EXPECT_EQ(statusText(textfile::readNext(handle, area.data(), length)), c.reads[i].status);
        if (c.reads[i].status == kOk) {
          EXPECT_TRUE(area == c.reads[i].record);
        }
      }
      EXPECT_EQ(statusText(textfile::closeFile(handle)), kOk);
    }
  });
}

}  // namespace
