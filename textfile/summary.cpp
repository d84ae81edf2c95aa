// The summary line at the end of a run or check (summary.h).
#include "textfile/summary.h"

#include <unistd.h>

#include <ctime>

#include "textfile/diagnostics.h"
#include "textfile/host.h"
#include "textfile/listing_comparison.h"

namespace textfile {
namespace {

constexpr std::int64_t kNanosecondsPerSecond = 1000000000;
constexpr std::int64_t kNanosecondsPerTenth = kNanosecondsPerSecond / 10;

// The line's state, one object for the process.
struct SummaryState {
  bool check = false;
  SummaryShown shown = SummaryShown::kNever;
  bool clockStarted = false;  // startedAt holds the run's start
  struct timespec startedAt {};
  std::uint64_t conferences = 0;
  std::uint64_t directories = 0;
  std::uint64_t replaced = 0;
  std::uint64_t changed = 0;  // of the replaced ones
  std::uint64_t created = 0;
  std::uint64_t kept = 0;  // -u: left as they were
};

SummaryState summary;

void appendCount(ErrorLine& line, std::uint64_t count, const char* one, const char* many) {
  appendNumber(line, count);
  appendText(line, count == 1 ? one : many);
}

// ", T s": the time since the start in tenths of a second, rounded; nothing
// where the clock could not be read.
void appendTimeTaken(ErrorLine& line) {
  const SummaryState& s = summary;
  struct timespec now {};
  if (!s.clockStarted || hostSteadyNow(now) != 0) return;
  std::int64_t elapsed = (now.tv_sec - s.startedAt.tv_sec) * kNanosecondsPerSecond +
                         (now.tv_nsec - s.startedAt.tv_nsec);
  if (elapsed < 0) elapsed = 0;
  const auto tenths =
      static_cast<std::uint64_t>((elapsed + kNanosecondsPerTenth / 2) / kNanosecondsPerTenth);
  appendText(line, ", ");
  appendNumber(line, tenths / 10);
  appendText(line, ".");
  appendNumber(line, tenths % 10);
  appendText(line, " s");
}

}  // namespace

void startSummary(bool check, SummaryShown shown) {
  SummaryState& s = summary;
  s.check = check;
  s.shown = shown;
  s.clockStarted = shown != SummaryShown::kNever && hostSteadyNow(s.startedAt) == 0;
}

bool summaryMayShow() {
  return summary.shown != SummaryShown::kNever;
}

void tallyConference() {
  ++summary.conferences;
}

void tallyDirectory() {
  ++summary.directories;
}

void tallyListing(bool replaced, bool changed) {
  SummaryState& s = summary;
  if (replaced) {
    ++s.replaced;
    s.changed += changed ? 1 : 0;
  } else {
    ++s.created;
  }
}

void tallyKeptListing() {
  ++summary.kept;
}

void resetSummary() {
  summary = SummaryState{};
}

void emitSummary() {
  const SummaryState& s = summary;
  if (s.shown == SummaryShown::kNever) return;
  // A run sent to the background since leaves the terminal to the shell.
  if (s.shown == SummaryShown::kInForeground && !hostInForeground(STDERR_FILENO)) return;
  ErrorLine line;
  startErrorLine(line);
  if (s.check) appendText(line, "check: ");
  appendCount(line, s.conferences, " conference, ", " conferences, ");
  appendCount(line, s.directories, " directory: ", " directories: ");
  if (s.check) appendText(line, "would replace ");
  appendCount(line, s.replaced, " DIR listing file", " DIR listing files");
  if (!s.check) appendText(line, " replaced");
  if (s.replaced > 0) {
    appendText(line, " (");
    appendNumber(line, s.changed);
    appendText(line, " changed)");
  }
  if (keepUnchanged()) {
    appendText(line, s.check ? ", would keep " : ", ");
    appendNumber(line, s.kept);
    appendText(line, s.check ? " unchanged" : " kept unchanged");
  }
  appendText(line, s.check ? ", would create " : ", ");
  appendNumber(line, s.created);
  if (!s.check) appendText(line, " created");
  appendTimeTaken(line);
  emitErrorLine(line);
}

}  // namespace textfile
