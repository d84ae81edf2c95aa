#include "driver/options.h"

#include <unistd.h>
#include <cstddef>
#include <cstring>

#include "textfile/console.h"
#include "textfile/posix_io.h"

namespace driver {
namespace {

constexpr std::string_view kUsageLine = "usage: zazeduv [--check | --help | --version]";

constexpr std::string_view kHelpText =
    "usage: zazeduv [--check | --help | --version]\n"
    "\n"
    "Converts every file directory of a DOS bulletin board: each directory's\n"
    "listing source QVFILES.BBS becomes its DIR listing file. Run it in the\n"
    "board's folder, the one that holds zazeduv.cnf; it follows line 31 of\n"
    "zazeduv.cnf to PCBOARD.DAT, line 31 of PCBOARD.DAT to CNAMES, and each\n"
    "conference's DIR.LST to its directories.\n"
    "\n"
    "  (no argument)  convert the whole board\n"
    "  -n, --check    dry run: read the board, write nothing, warn of hazards\n"
    "  -h, --help     show this text\n"
    "  -V, --version  show the version\n"
    "\n"
    "Exit status: 0 converted, 2 usage, 3 the dry run warned; any other status\n"
    "belongs to the failure that the console shows (see zazeduv(1)).\n";

// Of a word named in a usage error, at most this many bytes are shown.
constexpr std::size_t kShownWordBytes = 64;

// A standard error line: room for the longest message, every shown byte of
// the word escaped to four, and the usage.
constexpr std::size_t kErrorLineSize = 128 + 4 * kShownWordBytes + kUsageLine.size();

struct ErrorLine {
  char bytes[kErrorLineSize];
  std::size_t used = 0;
};

void append(ErrorLine& line, std::string_view text) {
  std::size_t room = kErrorLineSize - line.used;
  std::size_t part = text.size() < room ? text.size() : room;
  std::memcpy(line.bytes + line.used, text.data(), part);
  line.used += part;
}

// The word as it may stand on a terminal: printable ASCII as it is, every
// other byte as \xHH, cut after kShownWordBytes bytes.
void appendEscaped(ErrorLine& line, const char* word) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::size_t length = std::strlen(word);
  std::size_t shown = length < kShownWordBytes ? length : kShownWordBytes;
  for (std::size_t i = 0; i < shown; ++i) {
    unsigned char c = static_cast<unsigned char>(word[i]);
    if (c >= 0x20 && c < 0x7F) {
      char plain = static_cast<char>(c);
      append(line, std::string_view(&plain, 1));
    } else {
      const char escaped[4] = {'\\', 'x', kHex[c >> 4], kHex[c & 0x0F]};
      append(line, std::string_view(escaped, 4));
    }
  }
  if (shown < length) append(line, "...");
}

// Standard error is the sysop's; when it has gone away there is no one left
// to tell.
void writeErrorLine(ErrorLine& line) {
  append(line, "\n");
  std::size_t written = 0;
  textfile::writeAll(STDERR_FILENO, line.bytes, line.used, written);
}

bool isWord(const char* word, std::string_view shortForm, std::string_view longForm) {
  return word == shortForm || word == longForm;
}

}  // namespace

CommandLine readCommandLine(int argc, const char* const* argv) {
  CommandLine commandLine;
  commandLine.wordCount = argc > 1 ? argc - 1 : 0;
  if (commandLine.wordCount == 0) return commandLine;
  commandLine.firstWord = argv[1];
  if (commandLine.wordCount > 1) {
    commandLine.command = Command::kUsageError;
  } else if (isWord(argv[1], "-n", "--check")) {
    commandLine.command = Command::kCheck;
  } else if (isWord(argv[1], "-h", "--help")) {
    commandLine.command = Command::kHelp;
  } else if (isWord(argv[1], "-V", "--version")) {
    commandLine.command = Command::kVersion;
  } else {
    commandLine.command = Command::kUsageError;
  }
  return commandLine;
}

void printHelp() {
  textfile::consoleWrite(kHelpText.data(), kHelpText.size());
}

void printVersion(std::string_view version) {
  textfile::consoleWrite("zazeduv ", 8);
  textfile::consoleWrite(version.data(), version.size());
  textfile::consoleEndLine();
}

void reportUsageError(const CommandLine& commandLine) {
  ErrorLine line;
  if (commandLine.wordCount > 1) {
    append(line, "zazeduv: one argument at most; ");
  } else {
    append(line, "zazeduv: unknown argument '");
    appendEscaped(line, commandLine.firstWord);
    append(line, "'; ");
  }
  append(line, kUsageLine);
  writeErrorLine(line);
}

void reportCheckUnavailable() {
  ErrorLine line;
  append(line, "zazeduv: --check is not available in this build");
  writeErrorLine(line);
}

}  // namespace driver
