// The progress line on the sysop's terminal: whether it is shown, when it
// is brought up to date, and its erasure.
#include "textfile/progress.h"

#include <unistd.h>

#include "textfile/decimal.h"
#include "textfile/host.h"

namespace textfile {

bool progressOn = false;

namespace {

constexpr std::int64_t kNanosecondsPerMillisecond = 1000000;
// Quiet for the first second: a short run shows nothing.
constexpr std::int64_t kFirstShownAt = 1000 * kNanosecondsPerMillisecond;
constexpr std::int64_t kRewriteEvery = 250 * kNanosecondsPerMillisecond;

bool checking = false;
struct timespec startedAt {};
std::int64_t nextDue = kFirstShownAt;
bool surveying = true;
std::uint32_t directoriesKnown = 0;
std::uint32_t directoryNumber = 0;
std::uint32_t conferenceNumber = 0;
std::uint64_t bytesRead = 0;
// How many columns the line takes on the terminal now, 0 where it is erased.
std::size_t shownWidth = 0;

// "\r", the line, and spaces over what is left of a wider line before it.
char lineBuffer[192];

// The texts put are short and fixed; one that would not fit is cut.
std::size_t put(std::size_t at, const char* text) {
  while (*text != '\0' && at < sizeof lineBuffer) lineBuffer[at++] = *text++;
  return at;
}

std::size_t putNumber(std::size_t at, std::uint64_t value) {
  return static_cast<std::size_t>(putDecimal(lineBuffer + at, value) - lineBuffer);
}

void draw() {
  // A stopping run writes nothing more but its end; a run in the
  // background leaves the terminal to the sysop's shell; a terminal that
  // would make the run wait gets no line.
  if (hostCaughtSignal() != 0 || !hostInForeground(STDERR_FILENO) ||
      !hostWritableNow(STDERR_FILENO)) {
    return;
  }
  std::size_t at = put(0, checking ? "\rzazeduv: check: " : "\rzazeduv: ");
  if (surveying) {
    at = put(at, "surveying the board, ");
    at = putNumber(at, directoriesKnown);
    at = put(at, directoriesKnown == 1 ? " directory so far" : " directories so far");
  } else {
    at = put(at, "conference ");
    at = putNumber(at, conferenceNumber);
    at = put(at, ", directory ");
    at = putNumber(at, directoryNumber);
    at = put(at, " of ");
    // A directory past the survey's count (a DIR.LST changed since) counts
    // in the total, so that the line never shows more done than there is.
    at = putNumber(at, directoryNumber > directoriesKnown ? directoryNumber : directoriesKnown);
    at = put(at, ", ");
    constexpr std::uint64_t kKibibyte = 1024;
    constexpr std::uint64_t kMebibyte = kKibibyte * 1024;
    if (bytesRead < kMebibyte) {
      at = putNumber(at, bytesRead / kKibibyte);
      at = put(at, " KiB read");
    } else {
      at = putNumber(at, bytesRead / kMebibyte);
      at = put(at, " MiB read");
    }
  }
  const std::size_t width = at - 1;
  for (std::size_t column = width; column < shownWidth; ++column) lineBuffer[at++] = ' ';
  std::size_t written = 0;
  hostWriteAll(STDERR_FILENO, lineBuffer, at, written);
  if (written > 0) shownWidth = width > shownWidth ? width : shownWidth;
}

// Brings the line up to date where it is due.
void poll() {
  struct timespec now;
  if (hostSteadyNow(now) != 0) return;
  const std::int64_t elapsed = (now.tv_sec - startedAt.tv_sec) * 1000 * kNanosecondsPerMillisecond +
                               (now.tv_nsec - startedAt.tv_nsec);
  if (elapsed < nextDue) return;
  nextDue = elapsed + kRewriteEvery;
  draw();
}

}  // namespace

bool terminalWatches() {
  // A console on the terminal shows the run's own lines; a standard error
  // that is no terminal must never get the line.
  return hostIsTerminal(STDERR_FILENO) && !hostIsTerminal(STDOUT_FILENO);
}

void startProgress(bool check, bool shown) {
  checking = check;
  progressOn = shown && hostSteadyNow(startedAt) == 0;
}

void progressSurveyed() {
  if (!progressOn) return;
  ++directoriesKnown;
  poll();
}

void progressDirectory(std::uint32_t conference) {
  if (!progressOn) return;
  surveying = false;
  conferenceNumber = conference;
  ++directoryNumber;
  poll();
}

void progressReadMore(std::size_t bytes) {
  bytesRead += bytes;
  poll();
}

void eraseProgress() {
  if (shownWidth == 0) return;
  // A run moved to the background since leaves the line where it stands.
  if (!hostInForeground(STDERR_FILENO)) {
    shownWidth = 0;
    return;
  }
  std::size_t at = 0;
  lineBuffer[at++] = '\r';
  for (std::size_t column = 0; column < shownWidth && at + 1 < sizeof lineBuffer; ++column) {
    lineBuffer[at++] = ' ';
  }
  lineBuffer[at++] = '\r';
  shownWidth = 0;
  std::size_t written = 0;
  hostWriteAll(STDERR_FILENO, lineBuffer, at, written);
}

}  // namespace textfile
