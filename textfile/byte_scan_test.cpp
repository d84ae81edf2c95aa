// The byte scans, the portable and the SSE2 version alike, against their
// contracts: tables of bytes in and answers out, and sweeps that put the
// one byte that matters at every position. The bytes a scan is given lie at
// the very end of a readable page, with a page behind it that may not be
// touched, and once more at the very start of one, with such a page in
// front: a read outside what the contract allows faults. The areas a scan
// writes lie at the end of such a page too, and start out full of '#', so
// that a byte left unwritten shows.
#include "textfile/byte_scan.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

namespace {

using textfile::kMaxRecordLength;
using textfile::StopCopy;

// The widths the fixed-width scans are tried at: the least and the greatest
// they take, and the one the product uses.
constexpr std::array<std::size_t, 3> kTrimWidths = {65, 78, 80};
constexpr std::array<std::size_t, 3> kStopWidths = {33, 45, 48};
constexpr std::array<std::size_t, 3> kLineWidths = {16, 80, 256};

using CopyAndTrim = std::size_t (*)(const char*, char*);
using CopyUpToStop = StopCopy (*)(const char*, char, char*);
using CopyLine = std::size_t (*)(const char*, char, char, char, char*, char*);
using CopyLineAtStart = std::size_t (*)(const char*, char, char, char, char, char, char*, char*);

// One version of the scans, taken by address so that one test runs either.
struct Scans {
  const char* name;
  std::size_t (*findFirstOf3)(const char*, std::size_t, char, char, char);
  std::size_t (*findFirst)(const char*, std::size_t, char);
  std::array<CopyLine, kLineWidths.size()> copyLineInBlocks;
  std::array<CopyLineAtStart, kLineWidths.size()> copyLineAtStartInBlocks;
  unsigned (*matchMask16)(const char*, char);
  std::size_t (*trimmedLength)(const char*, std::size_t);
  std::array<CopyAndTrim, kTrimWidths.size()> copyAndTrim;
  std::array<CopyUpToStop, kStopWidths.size()> copyUpToStop;
  std::array<CopyUpToStop, kStopWidths.size()> copyUpToLowStop;
  bool (*spacesOnlyFrom)(const char*, std::size_t);
};

// One version's table: a macro, as a namespace cannot be a template argument.
// clang-format off
#define ZAZEDUV_SCANS_OF(version)                                   \
  Scans{#version,                                                   \
        &textfile::version::findFirstOf3,                           \
        &textfile::version::findFirst,                              \
        {&textfile::version::copyLineInBlocks<kLineWidths[0]>,      \
         &textfile::version::copyLineInBlocks<kLineWidths[1]>,      \
         &textfile::version::copyLineInBlocks<kLineWidths[2]>},     \
        {&textfile::version::copyLineAtStartInBlocks<kLineWidths[0]>, \
         &textfile::version::copyLineAtStartInBlocks<kLineWidths[1]>, \
         &textfile::version::copyLineAtStartInBlocks<kLineWidths[2]>}, \
        &textfile::version::matchMask16,                            \
        &textfile::version::trimmedLength,                          \
        {&textfile::version::copyAndTrim<kTrimWidths[0]>,           \
         &textfile::version::copyAndTrim<kTrimWidths[1]>,           \
         &textfile::version::copyAndTrim<kTrimWidths[2]>},          \
        {&textfile::version::copyUpToStop<kStopWidths[0]>,          \
         &textfile::version::copyUpToStop<kStopWidths[1]>,          \
         &textfile::version::copyUpToStop<kStopWidths[2]>},         \
        {&textfile::version::copyUpToLowStop<kStopWidths[0]>,       \
         &textfile::version::copyUpToLowStop<kStopWidths[1]>,       \
         &textfile::version::copyUpToLowStop<kStopWidths[2]>},      \
        &textfile::version::spacesOnlyFrom}
// clang-format on

void PrintTo(const Scans& scans, std::ostream* out) {
  *out << scans.name;
}

constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr char kFormFeed = '\f';
constexpr char kTab = '\t';
constexpr char kEndOfText = '\x1A';
constexpr char kSeparator = '\x02';

// count bytes of fill, with the given bytes at the given indexes.
std::string bytesOf(std::size_t count, char fill,
                    std::initializer_list<std::pair<std::size_t, char>> at = {}) {
  std::string bytes(count, fill);
  for (const auto& [index, byte] : at) bytes.at(index) = byte;
  return bytes;
}

// A readable page between two that may not be touched.
class GuardedPage {
 public:
  GuardedPage() {
    void* pages =
        mmap(nullptr, 3 * size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) return;
    base_ = static_cast<char*>(pages);
    if (mprotect(base_, size_, PROT_NONE) != 0 ||
        mprotect(base_ + 2 * size_, size_, PROT_NONE) != 0) {
      munmap(base_, 3 * size_);
      base_ = nullptr;
    }
  }
  ~GuardedPage() {
    if (base_ != nullptr) munmap(base_, 3 * size_);
  }
  GuardedPage(const GuardedPage&) = delete;
  GuardedPage& operator=(const GuardedPage&) = delete;

  bool ready() const { return base_ != nullptr; }
  // A copy of bytes whose last byte is the last readable one.
  const char* atEnd(std::string_view bytes) {
    char* at = base_ + 2 * size_ - bytes.size();
    std::memcpy(at, bytes.data(), bytes.size());
    return at;
  }
  // A copy of bytes whose first byte is the first readable one.
  const char* atStart(std::string_view bytes) {
    std::memcpy(base_ + size_, bytes.data(), bytes.size());
    return base_ + size_;
  }
  // An area of length bytes, full of '#', that ends where the page ends.
  char* areaAtEnd(std::size_t length) {
    char* at = base_ + 2 * size_ - length;
    std::memset(at, '#', length);
    return at;
  }

 private:
  std::size_t size_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  char* base_ = nullptr;
};

// A scan that touches a guard page ends the test program by the fault; this
// says why first, then lets the fault take its course.
void reportGuardFault(int) {
  static constexpr char kMessage[] =
      "a byte scan touched a guard page: a read or write outside what its contract allows\n";
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
}

class ByteScanTest : public testing::TestWithParam<Scans> {
 protected:
  static void SetUpTestSuite() {
    struct sigaction action = {};
    action.sa_handler = reportGuardFault;
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGSEGV, &action, nullptr);
  }

  void SetUp() override {
    ASSERT_TRUE(input_.ready() && output_.ready() && copy_.ready())
        << "no guarded pages: " << std::strerror(errno);
  }

  // Runs check on bytes at the end of their page and at its start.
  template <typename Check>
  void atBothEdges(std::string_view bytes, Check check) {
    {
      SCOPED_TRACE("bytes at the end of their page");
      check(input_.atEnd(bytes));
    }
    {
      SCOPED_TRACE("bytes at the start of their page");
      check(input_.atStart(bytes));
    }
  }

  const Scans& scans() const { return GetParam(); }

  GuardedPage input_;
  GuardedPage output_;
  GuardedPage copy_;  // the line copy's second area
};

// The counts at which the block and word steps begin and end.
constexpr std::array<std::size_t, 9> kCounts = {1, 7, 8, 9, 15, 16, 17, 255, 256};

TEST_P(ByteScanTest, FindFirstOf3AnswersTheFirstOfTheThreeOrTheCount) {
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t count;
    char a, b, c;
    std::size_t expected;
  };
  const std::string plain = "abcdefghijklmnopqrstuvwxyz0123456789";
  const Case cases[] = {
      {"no bytes", "", 0, kCarriageReturn, kTab, kEndOfText, 0},
      {"one byte, the CR", "\r", 1, kCarriageReturn, kTab, kEndOfText, 0},
      {"one byte, none of them", "x", 1, kCarriageReturn, kTab, kEndOfText, 1},
      {"tab before 0x1A and CR", "ab\tc\x1A\r", 6, kCarriageReturn, kTab, kEndOfText, 2},
      {"0x1A before CR", plain + "\x1A\r", 38, kCarriageReturn, kTab, kEndOfText, 36},
      {"CR at 15 of 16", bytesOf(16, 'x', {{15, '\r'}}), 16, kCarriageReturn, kTab, kEndOfText, 15},
      {"tab at 16 of 17", bytesOf(17, 'x', {{16, '\t'}}), 17, kCarriageReturn, kTab, kEndOfText,
       16},
      {"0x1A at 17 of 256", bytesOf(256, 'x', {{17, kEndOfText}}), 256, kCarriageReturn, kTab,
       kEndOfText, 17},
      {"CR at 255 of 256", bytesOf(256, 'x', {{255, '\r'}}), 256, kCarriageReturn, kTab, kEndOfText,
       255},
      {"none of 256", bytesOf(256, 'x'), 256, kCarriageReturn, kTab, kEndOfText, 256},
      {"a CR just past the count is not seen", bytesOf(17, 'x', {{16, '\r'}}), 16, kCarriageReturn,
       kTab, kEndOfText, 16},
      // CR with its high bit set, and the bytes one and 0x80 away from each.
      {"bytes near the three",
       "\x8D\x89\x9A\x0C\x08\x1B\x8C\x0E\x0F\x19\x1B\x8D\x89\x9A\x0C\x1B\x0C", 17, kCarriageReturn,
       kTab, kEndOfText, 17},
      {"a byte one below CR just in front of it", "xxxx\x0C\rxx", 8, kCarriageReturn, kTab,
       kEndOfText, 5},
      {"wanted bytes with the high bit set", "\x69\x7F\x80\xE8\xEA\xE9\xFF", 7, '\xE9', '\xFE',
       '\xFD', 5},
      {"0xFF among bytes of 0x7F", bytesOf(40, '\x7F', {{33, '\xFF'}}), 40, '\xFF', '\xFF', '\xFF',
       33},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the first count bytes are given when they end the page; the whole
    // string stands at its start, so a match past count is there to be seen.
    EXPECT_EQ(
        scans().findFirstOf3(input_.atEnd(c.bytes.substr(0, c.count)), c.count, c.a, c.b, c.c),
        c.expected);
    EXPECT_EQ(scans().findFirstOf3(input_.atStart(c.bytes), c.count, c.a, c.b, c.c), c.expected);
  }
}

TEST_P(ByteScanTest, FindFirstOf3FindsAMatchAtEveryPosition) {
  for (const std::size_t count : {std::size_t{1}, std::size_t{17}, std::size_t{256}}) {
    for (std::size_t p = 0; p < count; ++p) {
      for (const char wanted : {kCarriageReturn, kTab, kEndOfText}) {
        SCOPED_TRACE(testing::Message()
                     << "byte " << int{wanted} << " at " << p << " of " << count);
        // The same byte again behind the first: the first is the answer.
        std::string bytes = bytesOf(count, '\xA0', {{p, wanted}});
        if (p + 3 < count) bytes[p + 3] = wanted;
        atBothEdges(bytes, [&](const char* at) {
          EXPECT_EQ(scans().findFirstOf3(at, count, kCarriageReturn, kTab, kEndOfText), p);
        });
      }
    }
  }
}

TEST_P(ByteScanTest, FindFirstFindsOneByte) {
  for (const std::size_t count : kCounts) {
    SCOPED_TRACE(testing::Message() << "count " << count);
    const std::string none = bytesOf(count, '\x82');
    atBothEdges(
        none, [&](const char* at) { EXPECT_EQ(scans().findFirst(at, count, kSeparator), count); });
    const std::string last = bytesOf(count, '\x82', {{count - 1, kSeparator}});
    atBothEdges(last, [&](const char* at) {
      EXPECT_EQ(scans().findFirst(at, count, kSeparator), count - 1);
    });
    const std::string first = bytesOf(count, kSeparator);
    atBothEdges(first,
                [&](const char* at) { EXPECT_EQ(scans().findFirst(at, count, kSeparator), 0u); });
  }
  atBothEdges("", [&](const char* at) { EXPECT_EQ(scans().findFirst(at, 0, kSeparator), 0u); });
}

// The line copy: the answer, and when it is a line, both areas: the bytes
// in front of the CR, then spaces up to the width. The bytes given are the
// width + 16, the most the contract lets the scan read; the areas end where
// their pages end. Each case is also given to the copy of a line where a
// record begins, the LF and the form feed refused as its first byte: it
// makes the same line, or none where the first byte is one of those two, a
// tab or 0x1A, and then leaves both areas as they were.
struct LineCase {
  const char* name;
  std::size_t width;     // one of kLineWidths
  std::string bytes;     // width + 16 of them
  std::size_t expected;  // kNotALine: no line made
};
using textfile::kNotALine;

void checkLine(const Scans& scans, GuardedPage& output, GuardedPage& copy, const char* bytes,
               const LineCase& c) {
  std::size_t w = 0;
  while (kLineWidths[w] != c.width) ++w;
  const std::string expectedArea =
      c.expected == kNotALine
          ? ""
          : std::string(bytes, c.expected) + std::string(c.width - c.expected, ' ');
  {
    SCOPED_TRACE("copyLineInBlocks");
    char* area = output.areaAtEnd(c.width);
    char* second = copy.areaAtEnd(c.width);
    const std::size_t found =
        scans.copyLineInBlocks[w](bytes, kCarriageReturn, kTab, kEndOfText, area, second);
    ASSERT_EQ(found, c.expected);
    if (found != kNotALine) {
      EXPECT_EQ(std::string(area, c.width), expectedArea);
      EXPECT_EQ(std::string(second, c.width), expectedArea);
    }
  }
  SCOPED_TRACE("copyLineAtStartInBlocks");
  char* area = output.areaAtEnd(c.width);
  char* second = copy.areaAtEnd(c.width);
  const std::size_t found = scans.copyLineAtStartInBlocks[w](
      bytes, kCarriageReturn, kTab, kEndOfText, kLineFeed, kFormFeed, area, second);
  const bool refusedFirst =
      bytes[0] == kLineFeed || bytes[0] == kFormFeed || bytes[0] == kTab || bytes[0] == kEndOfText;
  if (refusedFirst) {
    ASSERT_EQ(found, kNotALine);
    EXPECT_EQ(std::string(area, c.width), std::string(c.width, '#'));
    EXPECT_EQ(std::string(second, c.width), std::string(c.width, '#'));
    return;
  }
  ASSERT_EQ(found, c.expected);
  if (found == kNotALine) return;
  EXPECT_EQ(std::string(area, c.width), expectedArea);
  EXPECT_EQ(std::string(second, c.width), expectedArea);
}

TEST_P(ByteScanTest, CopyLineInBlocksMakesTheLineThatACrEnds) {
  const std::string high = bytesOf(64, '\xC1', {{3, '\x80'}, {9, '\xFF'}, {10, '\x8D'}});
  const LineCase cases[] = {
      {"CR at 0", 80, bytesOf(96, 'x', {{0, '\r'}}), 0},
      {"CR at 15", 80, bytesOf(96, 'x', {{15, '\r'}}), 15},
      {"CR at 16", 80, bytesOf(96, 'x', {{16, '\r'}}), 16},
      {"CR at 79", 80, bytesOf(96, 'x', {{79, '\r'}}), 79},
      {"a full area, then the CR", 80, bytesOf(96, 'x', {{80, '\r'}}), 80},
      {"a full area of 16, then the CR", 16, bytesOf(32, 'y', {{16, '\r'}}), 16},
      {"a full area of 256, then the CR", 256, bytesOf(272, 'y', {{256, '\r'}}), 256},
      {"a line longer than the area", 80, bytesOf(96, 'x', {{81, '\r'}}), kNotALine},
      {"no CR at all", 256, bytesOf(272, 'x'), kNotALine},
      // The first of the CR, the tab and 0x1A decides: only the CR makes the line.
      {"0x1A behind the CR", 80, bytesOf(96, 'x', {{40, '\r'}, {41, kEndOfText}}), 40},
      {"0x1A in front of the CR", 80, bytesOf(96, 'x', {{40, kEndOfText}, {41, '\r'}}), kNotALine},
      {"0x1A at 0", 80, bytesOf(96, 'x', {{0, kEndOfText}, {5, '\r'}}), kNotALine},
      {"tab before the CR", 80, bytesOf(96, 'x', {{20, '\t'}, {30, '\r'}}), kNotALine},
      {"0x1A before the CR, in the block behind", 80,
       bytesOf(96, 'x', {{20, kEndOfText}, {40, '\r'}}), kNotALine},
      {"a tab behind the CR", 80, bytesOf(96, 'x', {{30, '\r'}, {31, '\t'}}), 30},
      // Other low bytes, LF and form feed among them, are text to the scan.
      {"LF and form feed, then the CR", 80, bytesOf(96, 'x', {{0, '\n'}, {1, '\f'}, {5, '\r'}}), 5},
      {"0x01 and 0x02 in every block, then the CR", 256,
       bytesOf(272, '\x02', {{7, '\x01'}, {100, '\x19'}, {101, '\x1B'}, {200, '\r'}}), 200},
      {"a low byte, then the CR, in one block", 80, bytesOf(96, 'x', {{33, '\x02'}, {37, '\r'}}),
       37},
      {"a low byte, then a tab, in one block", 80,
       bytesOf(96, 'x', {{33, '\x02'}, {37, '\t'}, {40, '\r'}}), kNotALine},
      {"bytes with the high bit set, then the CR", 80, high + "\r" + bytesOf(31, 'x'), 64},
      {"0x1B and 0x20, then the CR", 80, bytesOf(96, '\x1B', {{7, ' '}, {50, '\r'}}), 50},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.bytes.size(), c.width + 16);
    checkLine(scans(), output_, copy_, input_.atEnd(c.bytes), c);
    checkLine(scans(), output_, copy_, input_.atStart(c.bytes), c);
  }
}

TEST_P(ByteScanTest, CopyLineInBlocksAtEveryPositionAndReach) {
  for (const std::size_t width : kLineWidths) {
    for (std::size_t p = 0; p <= width; ++p) {
      SCOPED_TRACE(testing::Message() << "CR at " << p << " of width " << width);
      const std::string bytes = bytesOf(width + 16, '\xA0', {{p, '\r'}});
      checkLine(scans(), output_, copy_, input_.atEnd(bytes), {"made", width, bytes, p});
      // The mark behind the bytes given, just in front of the CR.
      const std::string cut = bytesOf(width + 16, '\xA0', {{p, kEndOfText}, {p + 1, '\r'}});
      checkLine(scans(), output_, copy_, input_.atEnd(cut), {"cut", width, cut, kNotALine});
    }
  }
  // Every byte value in front of a CR: only the tab and 0x1A leave the line.
  for (int value = 0; value < 256; ++value) {
    SCOPED_TRACE(testing::Message() << "byte " << value << " at 3");
    const std::string bytes = bytesOf(96, 'x', {{3, static_cast<char>(value)}, {40, '\r'}});
    const std::size_t expected = value == '\r'                          ? 3
                                 : value == '\t' || value == kEndOfText ? kNotALine
                                                                        : 40;
    checkLine(scans(), output_, copy_, input_.atEnd(bytes), {"", 80, bytes, expected});
  }
  // Every byte value as the first: only a CR there makes the empty line;
  // only the tab and 0x1A leave the line to copyLineInBlocks (and the LF
  // and form feed too, to the copy where a record begins).
  for (int value = 0; value < 256; ++value) {
    SCOPED_TRACE(testing::Message() << "byte " << value << " at 0");
    for (const std::size_t width : kLineWidths) {
      const std::string bytes =
          bytesOf(width + 16, 'x', {{0, static_cast<char>(value)}, {width - 1, '\r'}});
      const std::size_t expected = value == '\r'                          ? 0
                                   : value == '\t' || value == kEndOfText ? kNotALine
                                                                          : width - 1;
      checkLine(scans(), output_, copy_, input_.atStart(bytes), {"", width, bytes, expected});
    }
  }
}

TEST_P(ByteScanTest, MatchMask16MarksEveryWantedByte) {
  struct Case {
    const char* name;
    std::string bytes;
    char wanted;
    unsigned expected;
  };
  const Case cases[] = {
      {"none", "abcdefghijklmnop", '.', 0},
      {"all", std::string(16, ','), ',', 0xFFFF},
      {"at 0", ".bcdefghijklmnop", '.', 0x0001},
      {"at 15", "abcdefghijklmno.", '.', 0x8000},
      {"a name's dots", "READ.ME.TXT     ", '.', 0x0090},
      {"spaces", "A B,C  D        ", ' ', 0xFF62},
      {"a byte with the high bit set",
       "\xE9\x69\xE9\x69\xE8\xEA\xE9\x69\xE9\xE9\x69\x69\x69\x69\x69\xE9", '\xE9', 0x8345},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.bytes.size(), 16u);
    atBothEdges(c.bytes,
                [&](const char* at) { EXPECT_EQ(scans().matchMask16(at, c.wanted), c.expected); });
  }
}

TEST_P(ByteScanTest, TrimmedLengthLeavesOutTheTrailingSpaces) {
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t expected;
  };
  const Case cases[] = {
      {"no bytes", "", 0},
      {"one space", " ", 0},
      {"one byte", "x", 1},
      {"256 spaces", std::string(256, ' '), 0},
      {"text at 0 of 256", bytesOf(256, ' ', {{0, 'x'}}), 1},
      {"text at 15 of 256", bytesOf(256, ' ', {{15, 'x'}}), 16},
      {"text at 16 of 256", bytesOf(256, ' ', {{16, 'x'}}), 17},
      {"text at 255 of 256", bytesOf(256, ' ', {{255, 'x'}}), 256},
      {"text at 0 of 17", bytesOf(17, ' ', {{0, 'x'}}), 1},
      {"spaces inside the text stay", "a b  c   ", 6},
      // A space with its high bit set, and the bytes next to a space, are text.
      {"0xA0 at the end", bytesOf(255, ' ', {{254, '\xA0'}}), 255},
      {"0x1F and 0x21", bytesOf(40, ' ', {{3, '\x1F'}, {20, '\x21'}}), 21},
      {"tab, 0x1A and CR are text", "ab\t\x1A\r", 5},
      {"a zero byte is text", bytesOf(33, ' ', {{31, '\0'}}), 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    atBothEdges(c.bytes, [&](const char* at) {
      EXPECT_EQ(scans().trimmedLength(at, c.bytes.size()), c.expected);
    });
  }
  for (const std::size_t count : kCounts) {
    for (std::size_t p = 0; p < count; ++p) {
      SCOPED_TRACE(testing::Message() << "text at " << p << " of " << count);
      atBothEdges(bytesOf(count, ' ', {{p, '\xFF'}}),
                  [&](const char* at) { EXPECT_EQ(scans().trimmedLength(at, count), p + 1); });
    }
    atBothEdges(std::string(count, ' '),
                [&](const char* at) { EXPECT_EQ(scans().trimmedLength(at, count), 0u); });
  }
}

TEST_P(ByteScanTest, CopyAndTrimCopiesTheRecordAndAnswersItsTrimmedLength) {
  for (std::size_t w = 0; w < kTrimWidths.size(); ++w) {
    const std::size_t width = kTrimWidths[w];
    const auto check = [&](const std::string& bytes, std::size_t expected) {
      atBothEdges(bytes, [&](const char* at) {
        char* out = output_.areaAtEnd(width);
        EXPECT_EQ(scans().copyAndTrim[w](at, out), expected);
        EXPECT_EQ(std::string(out, width), bytes);
      });
    };
    {
      SCOPED_TRACE(testing::Message() << "all spaces, width " << width);
      check(std::string(width, ' '), 0);
    }
    {
      SCOPED_TRACE(testing::Message() << "a full record, width " << width);
      check(bytesOf(width, '\x80'), width);
    }
    for (std::size_t p = 0; p < width; ++p) {
      for (const char text : {'x', '\xA0', '\0'}) {
        SCOPED_TRACE(testing::Message()
                     << "text " << int{text} << " at " << p << ", width " << width);
        // Text and spaces in front of it too; only spaces behind it.
        check(bytesOf(width, ' ', {{p / 2, 'y'}, {p, text}}), p + 1);
      }
    }
  }
}

// The piece copy: the first stop byte, and the copy with it and every byte
// behind it made a space, and whether that copy holds anything but spaces.
void checkStopCopy(CopyUpToStop copy, GuardedPage& output, const char* bytes, std::size_t width,
                   std::size_t stopAt, bool holdsText) {
  char* out = output.areaAtEnd(width);
  const StopCopy answer = copy(bytes, kSeparator, out);
  EXPECT_EQ(answer.stopAt, stopAt);
  EXPECT_EQ(answer.holdsText, holdsText);
  EXPECT_EQ(std::string(out, width), std::string(bytes, stopAt) + std::string(width - stopAt, ' '));
}

TEST_P(ByteScanTest, CopyUpToStopCutsTheCopyAtTheFirstStop) {
  struct Case {
    const char* name;
    std::string bytes;  // width 45
    std::size_t stopAt;
    bool holdsText;
  };
  const Case cases[] = {
      {"all spaces", bytesOf(45, ' '), 45, false},
      {"text in the first byte alone", bytesOf(45, ' ', {{0, 'x'}}), 45, true},
      {"text at 15 alone", bytesOf(45, ' ', {{15, 'x'}}), 45, true},
      {"text at 16 alone", bytesOf(45, ' ', {{16, 'x'}}), 45, true},
      {"text in the last byte alone", bytesOf(45, ' ', {{44, 'x'}}), 45, true},
      {"a stop at 0, text behind it", bytesOf(45, 'x', {{0, kSeparator}}), 0, false},
      {"a stop at 15", bytesOf(45, 'x', {{15, kSeparator}}), 15, true},
      {"a stop at 16", bytesOf(45, 'x', {{16, kSeparator}}), 16, true},
      {"a stop at 17", bytesOf(45, 'x', {{17, kSeparator}}), 17, true},
      {"a stop where the second and third blocks overlap", bytesOf(45, 'x', {{30, kSeparator}}), 30,
       true},
      {"a stop at 44", bytesOf(45, 'x', {{44, kSeparator}}), 44, true},
      {"two stops: the first counts", bytesOf(45, 'x', {{20, kSeparator}, {9, kSeparator}}), 9,
       true},
      {"text behind the stop alone", bytesOf(45, ' ', {{20, kSeparator}, {35, 'x'}}), 20, false},
      {"text only in front of the stop", bytesOf(45, ' ', {{2, 'x'}, {40, kSeparator}}), 40, true},
      // Bytes next to the stop, and the stop with its high bit set, are text.
      {"bytes near the stop", bytesOf(45, '\x82', {{0, '\x01'}, {1, '\0'}, {2, '\x03'}}), 45, true},
      {"0x01 bytes, then the stop", bytesOf(45, '\x01', {{33, kSeparator}}), 33, true},
      {"spaces with the high bit set", bytesOf(45, '\xA0'), 45, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.bytes.size(), 45u);
    atBothEdges(c.bytes, [&](const char* at) {
      {
        SCOPED_TRACE("copyUpToStop");
        checkStopCopy(scans().copyUpToStop[1], output_, at, 45, c.stopAt, c.holdsText);
      }
      {
        SCOPED_TRACE("copyUpToLowStop");
        checkStopCopy(scans().copyUpToLowStop[1], output_, at, 45, c.stopAt, c.holdsText);
      }
    });
  }
}

TEST_P(ByteScanTest, CopyUpToStopAtEveryPositionAndWidth) {
  for (std::size_t w = 0; w < kStopWidths.size(); ++w) {
    const std::size_t width = kStopWidths[w];
    for (std::size_t p = 0; p <= width; ++p) {
      SCOPED_TRACE(testing::Message() << "stop at " << p << ", width " << width);
      // Text in front of the stop only where there is room for it, and the
      // stop byte again behind the first.
      std::string bytes = bytesOf(width, 'x');
      if (p < width) bytes[p] = kSeparator;
      if (p + 5 < width) bytes[p + 5] = kSeparator;
      const bool holdsText = p > 0;
      atBothEdges(bytes, [&](const char* at) {
        checkStopCopy(scans().copyUpToStop[w], output_, at, width, p, holdsText);
        checkStopCopy(scans().copyUpToLowStop[w], output_, at, width, p, holdsText);
      });
      // Spaces in front of the stop, text behind it.
      std::string blank = bytesOf(width, 'x');
      std::memset(blank.data(), ' ', p);
      if (p < width) blank[p] = kSeparator;
      atBothEdges(blank, [&](const char* at) {
        checkStopCopy(scans().copyUpToStop[w], output_, at, width, p, false);
        checkStopCopy(scans().copyUpToLowStop[w], output_, at, width, p, false);
      });
    }
  }
}

TEST_P(ByteScanTest, SpacesOnlyFromLooksAtTheRecordFromItsPositionToItsEnd) {
  constexpr std::size_t kArea = kMaxRecordLength;
  for (std::size_t from = 0; from <= kArea; ++from) {
    SCOPED_TRACE(testing::Message() << "from " << from);
    atBothEdges(std::string(kArea, ' '),
                [&](const char* area) { EXPECT_TRUE(scans().spacesOnlyFrom(area, from)); });
    // One byte that is not a space, at every place before and after from:
    // the least and the greatest bytes next to a space, one with the high
    // bit set, and plain text.
    for (std::size_t q = 0; q < kArea; ++q) {
      for (const char text : {'\x1F', '\x21', '\xA0', '\xFF', '\0', 'x'}) {
        atBothEdges(bytesOf(kArea, ' ', {{q, text}}), [&](const char* area) {
          EXPECT_EQ(scans().spacesOnlyFrom(area, from), q < from)
              << "byte " << int{text} << " at " << q;
        });
      }
    }
  }
}

std::string versionName(const testing::TestParamInfo<Scans>& version) {
  return version.param.name;
}

// The SSE2 version wherever the processor has SSE2, the portable one always.
INSTANTIATE_TEST_SUITE_P(Versions, ByteScanTest,
                         testing::Values(
#if defined(__SSE2__)
                             ZAZEDUV_SCANS_OF(byte_scan_sse2),
#endif
                             ZAZEDUV_SCANS_OF(byte_scan_portable)),
                         versionName);

}  // namespace
