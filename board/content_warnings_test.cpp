// The check's warnings of a listing source's bytes, against the reader
// itself: over many listing sources of random lines (CR, LF, form feed, tab
// and 0x1A among plain bytes, lines longer than the record), the LF bytes
// that the check warns of are exactly the LF bytes that the reader hands on
// as data in its records, up to where it stops; read as the file access
// modules read, the quick step first, also over sources of many buffers.
#include "board/service_returns.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tests/support/fresh_state.h"
#include "tests/support/test_support.h"
#include "textfile/dry_run.h"
#include "textfile/record_file.h"
#include "textfile/record_file_quick.h"

namespace {

using testing_support::ChildResult;
using testing_support::ScratchFolder;

// lines random lines; one in rare of their bytes has a rule of its own.
std::string randomSource(std::mt19937& random, int lines, std::uint64_t rare) {
  std::string text;
  for (int line = 0; line < lines; ++line) {
    // Some lines run past the record of 256, some fill it with tabs.
    const std::uint32_t length = random() % 4 == 0 ? 240 + random() % 40 : random() % 60;
    for (std::uint32_t i = 0; i < length; ++i) {
      const std::uint32_t pick = random() % (100 * rare);
      text += pick < 6                         ? '\n'
              : pick < 12                      ? '\t'
              : pick < 13                      ? '\f'
              : pick < 14 && random() % 8 == 0 ? '\x1a'
                                               : 'a';
    }
    text += random() % (10 * rare) == 0 ? "\n" : random() % (10 * rare) == 0 ? "\r" : "\r\n";
  }
  return text;
}

// The number of LF bytes that the check's warning counts: "line K ends"
// is one, "line K and N later line(s) end" is N + 1.
std::uint64_t warnedFeeds(const std::string& errors) {
  const std::size_t at = errors.find(": line ");
  if (at == std::string::npos || errors.find("LF alone") == std::string::npos) return 0;
  unsigned long long first = 0;
  unsigned long long later = 0;
  if (std::sscanf(errors.c_str() + at, ": line %llu and %llu later", &first, &later) == 2) {
    return later + 1;
  }
  return 1;
}

// QVFILES.BBS opened as the check opens it, and read to its end or its
// first failure, with the quick step first where quick: the LF bytes of
// its records, in digits; nothing where the open fails.
std::string readAsTheCheck(bool quick) {
  textfile::setServiceMode(textfile::ServiceMode::kCheck);
  const std::string name = "QVFILES.BBS";
  const textfile::FileDescription description{
      name.data(), 11, 11, textfile::Organisation::kLineSequential, 256, "listing source"};
  textfile::Handle handle = textfile::kNoHandle;
  if (textfile::openInput(description, handle).status != textfile::kSuccess) return "";
  board::inputOpened(description, handle);
  // Every record up to the end, or up to a failure, whose record holds
  // what the reader took.
  std::uint64_t feeds = 0;
  for (;;) {
    std::string area(256, ' ');
    std::string copy(256, ' ');
    std::uint16_t length = 0;
    if (quick && textfile::readNextQuickly<256>(handle, area.data(), copy.data(), length)) {
      feeds += static_cast<std::uint64_t>(std::count(area.begin(), area.end(), '\n'));
      continue;
    }
    const textfile::ServiceResult result = textfile::readNext(handle, area.data(), length);
    board::inputRead(handle);
    if (result.status == textfile::kAtEnd) break;
    feeds += static_cast<std::uint64_t>(std::count(area.begin(), area.end(), '\n'));
    if (result.status != textfile::kSuccess) break;
  }
  return std::to_string(feeds);
}

// What the check told of one source: the LF bytes of its records, and its
// lines on standard error.
struct Told {
  std::string feeds;
  std::string errors;
};

// Marks the end of each source's output on both streams.
constexpr char kNextSource[] = "--- next source\n";

// In one child, as a check, for each source in turn: the service started
// afresh, QVFILES.BBS written with the source, opened and read to its end
// or its first failure, with the quick step first where quick; what the
// check told of each.
std::vector<Told> readEachAsTheCheck(const ScratchFolder& folder,
                                     const std::vector<std::string>& sources, bool quick) {
  const std::string path = folder.at("QVFILES.BBS");
  const ChildResult child = testing_support::runInChild(
      [&] {
        for (const std::string& source : sources) {
          testing_support::resetServiceState();
          testing_support::writeFile(path, source);
          std::string count = readAsTheCheck(quick);
          count += kNextSource;
          ssize_t ignored = ::write(STDOUT_FILENO, count.data(), count.size());
          ignored = ::write(STDERR_FILENO, kNextSource, sizeof kNextSource - 1);
          (void)ignored;
        }
      },
      folder.path());
  EXPECT_EQ(child.exitStatus, 0);
  std::vector<Told> told;
  std::size_t feedsAt = 0;
  std::size_t errorsAt = 0;
  const std::size_t mark = sizeof kNextSource - 1;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const std::size_t feedsEnd = child.console.find(kNextSource, feedsAt);
    const std::size_t errorsEnd = child.errors.find(kNextSource, errorsAt);
    if (feedsEnd == std::string::npos || errorsEnd == std::string::npos) break;
    told.push_back({child.console.substr(feedsAt, feedsEnd - feedsAt),
                    child.errors.substr(errorsAt, errorsEnd - errorsAt)});
    feedsAt = feedsEnd + mark;
    errorsAt = errorsEnd + mark;
  }
  EXPECT_EQ(told.size(), sources.size()) << child.errors.substr(errorsAt, 2000);
  return told;
}

TEST(ContentWarnings, WarnOfTheLfBytesTheReaderKeepsAsData) {
  std::mt19937 random(20261225);
  std::vector<std::string> sources;
  for (int trial = 0; trial < 300; ++trial) {
    sources.push_back(randomSource(random, static_cast<int>(random() % 12), 1));
  }
  ScratchFolder folder;
  const std::vector<Told> told = readEachAsTheCheck(folder, sources, false);
  for (std::size_t trial = 0; trial < told.size(); ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    EXPECT_EQ(std::to_string(warnedFeeds(told[trial].errors)), told[trial].feeds)
        << told[trial].errors;
  }
}

// Sources of a few buffers, mostly of plain lines that the quick step
// reads, with a few bytes of their own rule anywhere: the LF bytes are
// counted as the reader keeps them, and a 0x1A that ends the file is
// named by its line, counted by LF ends, and the bytes behind it.
TEST(ContentWarnings, SeeWhatTheQuickStepReadsToo) {
  std::mt19937 random(20270104);
  int warned = 0;  // trials with each warning, so that neither goes untried
  int marked = 0;
  std::vector<std::string> sources;
  for (int trial = 0; trial < 24; ++trial) {
    std::string source = randomSource(random, 3000, trial % 2 == 0 ? 2000 : 20000);
    // Every third, a 0x1A that begins a line somewhere behind the first
    // buffer.
    if (trial % 3 == 0) {
      const std::size_t end = source.find("\r\n", 70000 + random() % 100000);
      if (end != std::string::npos) {
        source = source.substr(0, end + 2) + '\x1a' + source.substr(end + 2);
      }
    }
    sources.push_back(source);
  }
  ScratchFolder folder;
  const std::vector<Told> told = readEachAsTheCheck(folder, sources, true);
  for (std::size_t trial = 0; trial < told.size(); ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const std::string& source = sources[trial];
    const std::string& errors = told[trial].errors;
    EXPECT_EQ(std::to_string(warnedFeeds(errors)), told[trial].feeds) << errors;
    warned += warnedFeeds(errors) > 0;
    unsigned long long line = 0;
    unsigned long long after = 0;
    const std::size_t mark = errors.find("mark, begins line ");
    if (mark == std::string::npos) continue;
    ++marked;
    ASSERT_EQ(std::sscanf(errors.c_str() + mark,
                          "mark, begins line %llu (lines counted by LF ends): the run reads no "
                          "further, and the %llu",
                          &line, &after),
              2);
    ASSERT_LT(after, source.size());
    const std::size_t at = source.size() - after - 1;
    EXPECT_EQ(source[at], '\x1a');
    EXPECT_EQ(line, static_cast<unsigned long long>(
                        std::count(source.begin(), source.begin() + static_cast<long>(at), '\n')) +
                        1);
  }
  EXPECT_GT(warned, 0);
  EXPECT_GT(marked, 0);
}

// A DIR.LST of more records than a buffer holds: the records that hold CR
// or LF bytes are told once, at the read that fills the buffer holding the
// file's last byte, before that read's caller goes on. The read of record
// 683 needs the second buffer (682 records of 96 bytes fill 65,472 of its
// 65,536 bytes).
TEST(ContentWarnings, TellTheRecordsOfADirListAtTheReadThatSeesItsEnd) {
  std::string records(1000 * 96, 'x');
  records[1 * 96 + 10] = '\r';    // record 2
  records[899 * 96 + 95] = '\n';  // record 900
  ScratchFolder folder;
  testing_support::writeFile(folder.at("MAIN.LST"), records);
  const ChildResult child = testing_support::runInChild(
      [] {
        textfile::setServiceMode(textfile::ServiceMode::kCheck);
        const std::string name = "MAIN.LST";
        const textfile::FileDescription description{
            name.data(), 8, 8, textfile::Organisation::kFixedLength, 96, "directory list"};
        textfile::Handle handle = textfile::kNoHandle;
        if (textfile::openInput(description, handle).status != textfile::kSuccess) return;
        board::inputOpened(description, handle);
        for (int record = 1;; ++record) {
          std::string area(96, ' ');
          std::uint16_t length = 0;
          const textfile::ServiceResult result = textfile::readNext(handle, area.data(), length);
          board::inputRead(handle);
          if (result.status != textfile::kSuccess) break;
          const std::string mark = "read " + std::to_string(record) + "\n";
          ssize_t ignored = ::write(STDERR_FILENO, mark.data(), mark.size());
          (void)ignored;
        }
      },
      folder.path());
  ASSERT_EQ(child.exitStatus, 0);
  const std::string warning =
      "zazeduv: check: warning: directory list \"MAIN.LST\": record 2 and 1 later record hold CR "
      "or LF bytes: a DIR.LST has none, and line ends that a text editor put in shift every "
      "record behind them (host path \"MAIN.LST\"); mend a DIR.LST that a text editor saved "
      "with line ends as the README's \"Writing a DIR.LST record\" shows\n";
  EXPECT_NE(child.errors.find("read 682\n" + warning + "read 683\n"), std::string::npos)
      << child.errors.substr(0, 2000);
  EXPECT_EQ(child.errors.find(warning), child.errors.rfind(warning));
}

}  // namespace
