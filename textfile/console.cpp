#include "textfile/console.h"

#include <unistd.h>
#include <csignal>
#include <cstring>

#include "textfile/posix_io.h"
#include "textfile/record_file.h"

namespace textfile {
namespace {

constexpr std::size_t kConsoleBufferSize = 64 * 1024;
char consoleBuffer[kConsoleBufferSize];
std::size_t consoleUsed = 0;
bool consoleLost = false;
bool pipeSignalIgnored = false;

}  // namespace

void consoleFlush() {
  if (consoleUsed == 0) return;
  if (!pipeSignalIgnored) {
    // A reader that goes away must not kill the run halfway through a file.
    std::signal(SIGPIPE, SIG_IGN);
    pipeSignalIgnored = true;
  }
  if (!consoleLost) {
    std::size_t written = 0;
    if (writeAll(STDOUT_FILENO, consoleBuffer, consoleUsed, written) != 0) consoleLost = true;
  }
  consoleUsed = 0;
}

void consoleWrite(const char* bytes, std::size_t count) {
  while (count > 0) {
    if (consoleUsed == kConsoleBufferSize) consoleFlush();
    std::size_t room = kConsoleBufferSize - consoleUsed;
    std::size_t part = count < room ? count : room;
    std::memcpy(consoleBuffer + consoleUsed, bytes, part);
    consoleUsed += part;
    bytes += part;
    count -= part;
  }
}

void consoleEndLine() {
  consoleWrite("\n", 1);
}

void stopRun(int exitStatus) {
  consoleFlush();
  flushOpenFiles();
  _exit(exitStatus);
}

}  // namespace textfile
