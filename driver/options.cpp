// The command line: the words the program takes, and its usage error.
#include "driver/options.h"

#include <cstddef>
#include <cstring>

#include "textfile/console.h"
#include "textfile/diagnostics.h"

namespace driver {
namespace {

constexpr char kUsageLine[] = "usage: zazeduv [--check | --help | --version]";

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

// The word as it may stand on a terminal, cut after kShownWordBytes bytes.
void appendWord(textfile::ErrorLine& line, const char* word) {
  const std::size_t length = std::strlen(word);
  const std::size_t shown = length < kShownWordBytes ? length : kShownWordBytes;
  textfile::appendEscaped(line, word, shown);
  if (shown < length) textfile::appendText(line, "...");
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
  // One word at most; the usage error of any other word is the chain's last case.
  if (commandLine.wordCount > 1) {
    commandLine.command = Command::kUsageError;
    return commandLine;
  }
  if (isWord(argv[1], "-n", "--check")) {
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
  textfile::ErrorLine line;
  textfile::startErrorLine(line);
  if (commandLine.wordCount > 1) {
    textfile::appendText(line, "one argument at most; ");
  } else {
    textfile::appendText(line, "unknown argument '");
    appendWord(line, commandLine.firstWord);
    textfile::appendText(line, "'; ");
  }
  textfile::appendText(line, kUsageLine);
  textfile::emitErrorLine(line);
}

}  // namespace driver
