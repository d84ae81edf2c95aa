// The check's look at a listing source, against the reader itself: over
// many listing sources of random lines (CR, LF, form feed, tab and 0x1A
// among plain bytes, lines longer than the record), the LF bytes that the
// check warns of are exactly the LF bytes that the reader hands on as data
// in its records, up to where it stops.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "tests/support/test_support.h"
#include "textfile/dry_run.h"
#include "textfile/record_file.h"

namespace {

using testing_support::ChildResult;
using testing_support::ScratchFolder;

std::string randomSource(std::mt19937& random) {
  std::string text;
  const int lines = static_cast<int>(random() % 12);
  for (int line = 0; line < lines; ++line) {
    // Some lines run past the record of 256, some fill it with tabs.
    const std::uint32_t length = random() % 4 == 0 ? 240 + random() % 40 : random() % 60;
    for (std::uint32_t i = 0; i < length; ++i) {
      const std::uint32_t pick = random() % 100;
      text += pick < 6                         ? '\n'
              : pick < 12                      ? '\t'
              : pick < 13                      ? '\f'
              : pick < 14 && random() % 8 == 0 ? '\x1a'
                                               : 'a';
    }
    text += random() % 10 == 0 ? "\n" : random() % 10 == 0 ? "\r" : "\r\n";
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

TEST(CheckContentScan, WarnsOfTheLfBytesTheReaderKeepsAsData) {
  std::mt19937 random(20261225);
  for (int trial = 0; trial < 300; ++trial) {
    const std::string source = randomSource(random);
    SCOPED_TRACE("trial " + std::to_string(trial));
    ScratchFolder folder;
    testing_support::writeFile(folder.at("QVFILES.BBS"), source);
    const ChildResult child = testing_support::runInChild(
        [] {
          textfile::setServiceMode(textfile::ServiceMode::kCheck);
          const std::string name = "QVFILES.BBS";
          const textfile::FileDescription description{
              name.data(), 11, 11, textfile::Organisation::kLineSequential, 256, "listing source"};
          textfile::Handle handle = textfile::kNoHandle;
          if (textfile::openInput(description, handle).status != textfile::kSuccess) return;
          // Every record up to the end, or up to a failure, whose record
          // holds what the reader took.
          std::uint64_t feeds = 0;
          for (;;) {
            std::string area(256, ' ');
            std::uint16_t length = 0;
            const textfile::ServiceResult result = textfile::readNext(handle, area.data(), length);
            if (result.status == textfile::kAtEnd) break;
            for (char c : area) feeds += c == '\n';
            if (result.status != textfile::kSuccess) break;
          }
          const std::string count = std::to_string(feeds);
          ssize_t ignored = ::write(STDOUT_FILENO, count.data(), count.size());
          (void)ignored;
        },
        folder.path());
    ASSERT_EQ(child.exitStatus, 0);
    EXPECT_EQ(std::to_string(warnedFeeds(child.errors)), child.console) << child.errors;
  }
}

}  // namespace
