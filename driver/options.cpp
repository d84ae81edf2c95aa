// The command line: the options the program takes, and its usage errors.
#include "driver/options.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "textfile/diagnostics.h"
#include "textfile/exit_status.h"
#include "textfile/host.h"
#include "textfile/run.h"
#include "textfile/status.h"

namespace driver {
namespace {

// The first line of kHelpText repeats this text, so a new option has to be added in both places.
// It is printed after a usage error, while the help text answers --help.
constexpr char kUsageLine[] =
    "usage: zazeduv [-C DIR] [-q] [--summary] [-u] [--check | --help | --version]";
constexpr char kTryLine[] = "Try 'zazeduv --help'.";

// A string_view carries its length without the closing NUL, so printHelp can hand data and size
// straight to writeAnswer.
constexpr std::string_view kHelpText =
    "usage: zazeduv [-C DIR] [-q] [--summary] [-u] [--check | --help | --version]\n"
    "\n"
    "Converts every file directory of a DOS bulletin board: each directory's\n"
    "listing source QVFILES.BBS becomes its DIR listing file. Run it in the\n"
    "board's folder, the one that holds zazeduv.cnf, or name that folder with\n"
    "-C; it follows line 31 of zazeduv.cnf to PCBOARD.DAT, line 31 of\n"
    "PCBOARD.DAT to CNAMES, and each conference's DIR.LST to its directories.\n"
    "\n"
    "  (no option)      convert the whole board\n"
    "  -C DIR, --directory=DIR\n"
    "                   run in the folder DIR, as if started there\n"
    "  -n, --check      dry run: read the board, write nothing, warn of hazards\n"
    "  -q, --quiet      no progress line and no summary; a check prints only\n"
    "                   its problems and warnings, and their count if any\n"
    "  --summary        end with a line of what was done (or, with --check,\n"
    "                   would be done), also where no terminal watches\n"
    "  -u, --keep-unchanged\n"
    "                   leave a DIR listing file whose new bytes equal it\n"
    "                   untouched (its inode, times and links), not replaced\n"
    "  -h, --help       show this text\n"
    "  -V, --version    show the version\n"
    "  --               end of the options\n"
    "\n"
    "Exit status: 0 converted, 2 usage or a folder of -C that cannot be\n"
    "entered, 3 the dry run warned; any other status belongs to the failure\n"
    "that the console shows (see zazeduv(1)).\n";

// Of a word named in a usage error, at most this many bytes are shown.
constexpr std::size_t kShownWordBytes = 64;
// Of the folder of -C, at most this many, so that the reason still fits on
// the line.
constexpr std::size_t kShownFolderBytes = 1024;

// Three spellings are matched against this: the bare word, the word with "=DIR" behind it, and,
// through its length, the point where DIR begins.
constexpr char kLongFolderOption[] = "--directory";

// The word in single quotes, as it may stand on a terminal, cut after
// kShownWordBytes bytes.
void appendWord(textfile::ErrorLine& line, const char* word) {
  const std::size_t length = std::strlen(word);
  // The limit counts bytes of the word before escaping. A 70-byte word shows its first 64 and then
  // "..." inside the quotes; if all 64 are escaped as \xHH, they take 256 characters on the line.
  const std::size_t shown = length < kShownWordBytes ? length : kShownWordBytes;
  textfile::appendText(line, "'");
  textfile::appendEscaped(line, word, shown);
  if (shown < length) textfile::appendText(line, "...");
  textfile::appendText(line, "'");
}

bool isWord(const char* word, std::string_view shortForm, std::string_view longForm) {
  // With a string_view on the right, == compares the characters and not the pointers. The whole
  // word has to match, so "-nq" is not taken as -n and -q together.
  return word == shortForm || word == longForm;
}

// The command that word asks for, or kUsageError where it asks for none.
Command commandOf(const char* word) {
  if (isWord(word, "-n", "--check")) return Command::kCheck;
  if (isWord(word, "-h", "--help")) return Command::kHelp;
  if (isWord(word, "-V", "--version")) return Command::kVersion;
  return Command::kUsageError;
}

// Starts from a fresh CommandLine, so options read before the error are dropped. The word is kept
// as a pointer into argv, not copied.
CommandLine usageError(UsageProblem problem, const char* word) {
  CommandLine commandLine;
  commandLine.command = Command::kUsageError;
  commandLine.problem = problem;
  commandLine.word = word;
  return commandLine;
}

// Writes all of text to standard output, waiting where the output is a
// pipe or terminal set not to block: 0, or the errno of the failure.
int writeAnswer(const char* text, std::size_t count) {
  std::size_t done = 0;
  for (;;) {
    std::size_t written = 0;
    int error = textfile::hostWriteAll(STDOUT_FILENO, text + done, count - done, written);
    // Counts what went out even when the write then failed, so that the next round resumes behind
    // those bytes and sends none of them twice.
    done += written;
    // Success leaves here too, since error is then 0. Only a full pipe or terminal goes on to the
    // wait.
    if (error != EAGAIN && error != EWOULDBLOCK) return error;
    error = textfile::hostWaitWritable(STDOUT_FILENO);
    // A wait cut short by a signal is no failure: the loop tries the write again, and waits again
    // if the output is still full.
    if (error != 0 && error != EINTR) return error;
  }
}

}  // namespace

// Takes the words from left to right and returns at the first usage error, so later words are not
// looked at. With no words at all the defaults stand: convert in the current folder.
CommandLine readCommandLine(int argc, const char* const* argv) {
  CommandLine commandLine;
  const char* commandWord = nullptr;  // the word that set the command
  const char* folderWord = nullptr;   // the option that set the folder
  bool quiet = false;
  bool summary = false;
  bool optionsEnded = false;
  for (int at = 1; at < argc; ++at) {
    const char* word = argv[at];
    if (!optionsEnded && std::strcmp(word, "--") == 0) {
      optionsEnded = true;
      continue;
    }
    // "-" alone is an operand, as it is for the standard tools.
    if (optionsEnded || word[0] != '-' || word[1] == '\0') {
      return usageError(UsageProblem::kUnexpectedArgument, word);
    }
    // Here kUsageError only means that the word is not one of the three commands; it may still be
    // another option below.
    const Command command = commandOf(word);
    if (command != Command::kUsageError) {
      // The same command given twice passes, as in "-n --check". For "--help --check" the error
      // carries "--help" as the earlier word and "--check" as the word.
      if (commandWord != nullptr && command != commandLine.command) {
        CommandLine clash = usageError(UsageProblem::kCommandsClash, word);
        clash.earlierWord = commandWord;
        return clash;
      }
      commandLine.command = command;
      commandWord = word;
      continue;
    }
    if (isWord(word, "-q", "--quiet")) {
      quiet = true;
      continue;
    }
    if (std::strcmp(word, "--summary") == 0) {
      summary = true;
      continue;
    }
    if (isWord(word, "-u", "--keep-unchanged")) {
      commandLine.keepUnchanged = true;
      continue;
    }
    // The folder: "-C DIR", "-CDIR", "--directory DIR", "--directory=DIR".
    const std::size_t longLength = sizeof kLongFolderOption - 1;
    const char* folder = nullptr;
    if (std::strcmp(word, "-C") == 0 || std::strcmp(word, kLongFolderOption) == 0) {
      if (at + 1 == argc) return usageError(UsageProblem::kFolderMissing, word);
      // The next word is taken as the folder whatever it looks like: in "-C --check", "--check" is
      // the folder and no dry run is asked for. The extra step of at keeps the loop from reading
      // it again.
      folder = argv[++at];
    } else if (std::strncmp(word, kLongFolderOption, longLength) == 0 && word[longLength] == '=') {
      // For "--directory=/b" the name has 11 characters, so the folder starts at offset 12. A word
      // such as "--directoryX" fails the test for '=' and ends as an unknown option.
      folder = word + longLength + 1;
    } else if (word[1] == 'C') {
      // Everything behind "-C" is the folder, so "-C=DIR" names a folder "=DIR".
      folder = word + 2;
    } else {
      return usageError(UsageProblem::kUnknownOption, word);
    }
    // Catches "--directory=" as well as an empty argument after -C; word is still the option, not
    // the folder.
    if (folder[0] == '\0') return usageError(UsageProblem::kFolderMissing, word);
    // A second folder is refused even if it equals the first.
    if (folderWord != nullptr) return usageError(UsageProblem::kFolderTwice, word);
    folderWord = word;
    commandLine.folder = folder;
  }
  // Decided after the loop, so the order of -q and --summary on the command line makes no
  // difference.
  if (quiet) {
    commandLine.verbosity = textfile::Verbosity::kQuiet;
  } else if (summary) {
    commandLine.verbosity = textfile::Verbosity::kSummary;
  }
  return commandLine;
}

int printHelp() {
  return writeAnswer(kHelpText.data(), kHelpText.size());
}

int printVersion(std::string_view version) {
  char line[80] = "zazeduv ";
  std::size_t length = std::strlen(line);
  // The line holds 80 bytes: 8 for "zazeduv ", up to 71 of the version and 1 for the line end. No
  // NUL is needed, as writeAnswer gets the length.
  if (version.size() > sizeof line - length - 1)
    version = version.substr(0, sizeof line - length - 1);
  std::memcpy(line + length, version.data(), version.size());
  length += version.size();
  line[length++] = '\n';
  return writeAnswer(line, length);
}

void reportLostAnswer(int error) {
  textfile::ErrorLine line;
  textfile::startErrorLine(line);
  textfile::appendText(line, "write error: ");
  textfile::appendText(line, textfile::errorText(error));
  textfile::emitErrorLine(line);
}

void reportUsageError(const CommandLine& commandLine) {
  textfile::ErrorLine line;
  textfile::startErrorLine(line);
  switch (commandLine.problem) {
    case UsageProblem::kUnknownOption:
      textfile::appendText(line, "unknown option ");
      appendWord(line, commandLine.word);
      break;
    case UsageProblem::kUnexpectedArgument:
      textfile::appendText(line, "unexpected argument ");
      appendWord(line, commandLine.word);
      textfile::appendText(line, "; the folder to run in is given with -C");
      break;
    case UsageProblem::kFolderMissing:
      textfile::appendText(line, "option ");
      appendWord(line, commandLine.word);
      textfile::appendText(line, " needs a folder");
      break;
    case UsageProblem::kFolderTwice:
      textfile::appendText(line, "option ");
      appendWord(line, commandLine.word);
      textfile::appendText(line, " names a second folder to run in");
      break;
    case UsageProblem::kCommandsClash:
      appendWord(line, commandLine.earlierWord);
      textfile::appendText(line, " and ");
      appendWord(line, commandLine.word);
      textfile::appendText(line, " do not go together");
      break;
    // Not reached through usageError as readCommandLine calls it, which sets a problem each time;
    // it covers a CommandLine built without one.
    case UsageProblem::kNone:
      textfile::appendText(line, "bad command line");
      break;
  }
  textfile::emitErrorLine(line);
  // The same line object is filled again without startErrorLine, so the usage line and the one
  // after it go out without the program's prefix.
  textfile::appendText(line, kUsageLine);
  textfile::emitErrorLine(line);
  textfile::appendText(line, kTryLine);
  textfile::emitErrorLine(line);
}

void enterRunFolder(const CommandLine& commandLine) {
  // Without -C the process stays where it was started.
  if (commandLine.folder == nullptr) return;
  const int error = textfile::hostChangeFolder(commandLine.folder);
  if (error == 0) return;
  textfile::ErrorLine line;
  textfile::startErrorLine(line);
  const std::size_t length = std::strlen(commandLine.folder);
  const std::size_t shown = length < kShownFolderBytes ? length : kShownFolderBytes;
  textfile::appendText(line, "cannot run in folder ");
  textfile::appendQuoted(line, commandLine.folder, shown);
  if (shown < length) textfile::appendText(line, "...");
  textfile::appendText(line, ": ");
  textfile::appendText(line, textfile::errorText(error));
  textfile::emitErrorLine(line);
  textfile::stopRun(textfile::kUsageStatus);
}

}  // namespace driver
