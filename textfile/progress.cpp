// The progress line on the sysop's terminal: whether it is shown, when it
// is brought up to date, and its erasure.
#include "textfile/progress.h"

#include <unistd.h>

#include "textfile/decimal.h"
#include "textfile/host.h"

namespace textfile {

ProgressState progressState;

namespace {

constexpr std::int64_t kNanosecondsPerMillisecond = 1000000;
constexpr std::int64_t kRewriteEvery = 250 * kNanosecondsPerMillisecond;

// The texts put are short and fixed; one that would not fit is cut.
std::size_t put(std::size_t at, const char* text) {
  char* line = progressState.lineBuffer;
  while (*text != '\0' && at < sizeof progressState.lineBuffer) line[at++] = *text++;
  return at;
}

std::size_t putNumber(std::size_t at, std::uint64_t value) {
  char* line = progressState.lineBuffer;
  return static_cast<std::size_t>(putDecimal(line + at, value) - line);
}

void draw() {
  // A stopping run writes nothing more but its end; a run in the
  // background leaves the terminal to the sysop's shell; a terminal that
  // would make the run wait gets no line.
  if (hostCaughtSignal() != 0 || !hostInForeground(STDERR_FILENO) ||
      !hostWritableNow(STDERR_FILENO)) {
    return;
  }
  ProgressState& s = progressState;
  std::size_t at = put(0, s.checking ? "\rzazeduv: check: " : "\rzazeduv: ");
  if (s.surveying) {
    at = put(at, "surveying the board, ");
    at = putNumber(at, s.directoriesKnown);
    at = put(at, s.directoriesKnown == 1 ? " directory so far" : " directories so far");
  } else {
    at = put(at, "conference ");
    at = putNumber(at, s.conferenceNumber);
    at = put(at, ", directory ");
    at = putNumber(at, s.directoryNumber);
    at = put(at, " of ");
    // A directory past the survey's count (a DIR.LST changed since) counts
    // in the total, so that the line never shows more done than there is.
    at = putNumber(at,
                   s.directoryNumber > s.directoriesKnown ? s.directoryNumber : s.directoriesKnown);
    at = put(at, ", ");
    constexpr std::uint64_t kKibibyte = 1024;
    constexpr std::uint64_t kMebibyte = kKibibyte * 1024;
    if (s.bytesRead < kMebibyte) {
      at = putNumber(at, s.bytesRead / kKibibyte);
      at = put(at, " KiB read");
    } else {
      at = putNumber(at, s.bytesRead / kMebibyte);
      at = put(at, " MiB read");
    }
  }
  const std::size_t width = at - 1;
  for (std::size_t column = width; column < s.shownWidth; ++column) s.lineBuffer[at++] = ' ';
  std::size_t written = 0;
  hostWriteAll(STDERR_FILENO, s.lineBuffer, at, written);
  if (written > 0) s.shownWidth = width > s.shownWidth ? width : s.shownWidth;
}

// Brings the line up to date where it is due.
void poll() {
  ProgressState& s = progressState;
  struct timespec now;
  if (hostSteadyNow(now) != 0) return;
  const std::int64_t elapsed =
      (now.tv_sec - s.startedAt.tv_sec) * 1000 * kNanosecondsPerMillisecond +
      (now.tv_nsec - s.startedAt.tv_nsec);
  if (elapsed < s.nextDue) return;
  s.nextDue = elapsed + kRewriteEvery;
  draw();
}

}  // namespace

bool terminalWatches() {
  // A console on the terminal shows the run's own lines; a standard error
  // that is no terminal must never get the line.
  return hostIsTerminal(STDERR_FILENO) && !hostIsTerminal(STDOUT_FILENO);
}

void startProgress(bool check, bool shown) {
  ProgressState& s = progressState;
  s.checking = check;
  s.on = shown && hostSteadyNow(s.startedAt) == 0;
}

void progressSurveyed() {
  if (!progressState.on) return;
  ++progressState.directoriesKnown;
  poll();
}

void progressDirectory(std::uint32_t conference) {
  ProgressState& s = progressState;
  if (!s.on) return;
  s.surveying = false;
  s.conferenceNumber = conference;
  ++s.directoryNumber;
  poll();
}

void progressReadMore(std::size_t bytes) {
  progressState.bytesRead += bytes;
  poll();
}

void eraseProgress() {
  ProgressState& s = progressState;
  if (s.shownWidth == 0) return;
  // A run moved to the background since leaves the line where it stands.
  if (!hostInForeground(STDERR_FILENO)) {
    s.shownWidth = 0;
    return;
  }
  std::size_t at = 0;
  s.lineBuffer[at++] = '\r';
  for (std::size_t column = 0; column < s.shownWidth && at + 1 < sizeof s.lineBuffer; ++column) {
    s.lineBuffer[at++] = ' ';
  }
  s.lineBuffer[at++] = '\r';
  s.shownWidth = 0;
  std::size_t written = 0;
  hostWriteAll(STDERR_FILENO, s.lineBuffer, at, written);
}

void resetProgress() {
  progressState = ProgressState{};
}

}  // namespace textfile
