// The command line: every option the program takes, how they combine, the
// words it refuses, and the folder of -C; what -q and --summary leave on
// standard error where no terminal watches (pipes). Each case runs the program beside or
// inside a small board whose old DIR listing file differs from what a
// conversion writes, so a run that converted anything, or read the board and
// stopped on it, shows in the files or on the console.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/board_builder.h"

namespace {

using namespace board;
using testing::HasSubstr;
using testing::Not;
using testing_support::runInChild;
using testing_support::runProgramWith;

const std::string kVersionText = "zazeduv 1.1.0\n";

const std::string kUsageLine =
    "usage: zazeduv [-C DIR] [-q] [--summary] [-u] [--check | --help | --version]";

// A usage error: its own line, the usage line, and the pointer to --help.
std::string usage(const std::string& problem) {
  return "zazeduv: " + problem + "\n" + kUsageLine + "\nTry 'zazeduv --help'.\n";
}

std::string unknown(const std::string& shown) {
  return usage("unknown option '" + shown + "'");
}

std::string unexpected(const std::string& shown) {
  return usage("unexpected argument '" + shown + "'; the folder to run in is given with -C");
}

std::string clash(const std::string& first, const std::string& second) {
  return usage("'" + first + "' and '" + second + "' do not go together");
}

std::string noFolder(const std::string& option) {
  return usage("option '" + option + "' needs a folder");
}

std::string cannotEnter(const std::string& folder, const std::string& reason) {
  return "zazeduv: cannot run in folder \"" + folder + "\": " + reason + "\n";
}

// The one-directory board lives in the scratch folder's "board"; a case
// starts either there or in the scratch folder above it, where no board is,
// so that only a -C that took effect finds the board.
const std::string kBoard = "board";
// In a word of a case, stands for the board folder's absolute path.
const std::string kAbsoluteBoard = "{board}";

enum class Outcome {
  kConverts,            // exit 0, the board's console, the DIR listing file written
  kConvertsSummarised,  // the same, and the summary on standard error
  kChecks,              // exit 0, the board's console, the check's lines, nothing written
  kChecksSummarised,    // the same, and the check's summary before its count line
  kChecksQuietly,       // exit 0, nothing on either stream, nothing written
  kHelp,                // exit 0, the usage text, nothing read
  kVersion,             // exit 0, the version line, nothing read
  kRefused,             // exit 2, nothing on the console, errors as given, nothing read
};

struct ArgumentCase {
  std::vector<std::string> arguments;
  bool startAbove;  // starts above the board folder, not in it
  Outcome outcome;
  std::string errors;  // of a refused command line
};

// The one-directory board in boardFolder, its old DIR listing file
// differing from what the conversion writes.
void writeBoardIn(const std::string& boardFolder) {
  writeSettingsChain(boardFolder, cnamesFile({{kOneConferenceName, "MAIN.LST"}}));
  writeFile(boardFolder + "/MAIN.LST",
            dirListFile({{"FILES\\GAMES.DIR", "FILES\\", kOneDirectoryDescription}}));
  writeFile(boardFolder + "/" + kOneDirectorySource,
            dosText({"GAME.ZIP       12,345  01-02-93  A puzzle game"}));
  writeFile(boardFolder + "/" + kOneDirectoryDirFile, dosText({"the old listing"}));
}

// Every command line the tests try, with its outcome.
std::vector<ArgumentCase> argumentCases() {
  return {
      // The board's own run, and the same after the end of the options.
      {{}, false, Outcome::kConverts, ""},
      {{"--"}, false, Outcome::kConverts, ""},
      // Every spelling of the folder, relative and absolute, before or after
      // "--" ends the options.
      {{"-C", kBoard}, true, Outcome::kConverts, ""},
      {{"-C" + kBoard}, true, Outcome::kConverts, ""},
      {{"--directory=" + kBoard}, true, Outcome::kConverts, ""},
      {{"--directory", kBoard}, true, Outcome::kConverts, ""},
      {{"-C", kAbsoluteBoard}, false, Outcome::kConverts, ""},
      {{"-C", kBoard, "--"}, true, Outcome::kConverts, ""},
      {{"-C", "./" + kBoard + "/."}, true, Outcome::kConverts, ""},
      // The dry run alone, and combined with the folder in either order.
      {{"--check"}, false, Outcome::kChecks, ""},
      {{"-n"}, false, Outcome::kChecks, ""},
      {{"-n", "--check"}, false, Outcome::kChecks, ""},
      {{"-n", "-C", kBoard}, true, Outcome::kChecks, ""},
      {{"-C", kBoard, "--check"}, true, Outcome::kChecks, ""},
      {{"--directory=" + kAbsoluteBoard, "-n"}, true, Outcome::kChecks, ""},
      // -q and --summary with a run and a check, in any order, with the
      // folder; -q wins over --summary.
      {{"-q"}, false, Outcome::kConverts, ""},
      {{"--quiet", "-C", kBoard}, true, Outcome::kConverts, ""},
      {{"--summary"}, false, Outcome::kConvertsSummarised, ""},
      {{"-C", kBoard, "--summary", "--"}, true, Outcome::kConvertsSummarised, ""},
      {{"--summary", "-q"}, false, Outcome::kConverts, ""},
      {{"-q", "-q", "--summary"}, false, Outcome::kConverts, ""},
      {{"-n", "-q"}, false, Outcome::kChecksQuietly, ""},
      {{"--quiet", "-C", kBoard, "--check"}, true, Outcome::kChecksQuietly, ""},
      {{"--check", "--summary", "--quiet"}, false, Outcome::kChecksQuietly, ""},
      {{"--summary", "-n"}, false, Outcome::kChecksSummarised, ""},
      {{"--directory=" + kBoard, "--check", "--summary"}, true, Outcome::kChecksSummarised, ""},
      // -u changes only what the run does with an unchanged DIR listing file.
      {{"-u"}, false, Outcome::kConverts, ""},
      {{"--keep-unchanged", "-q", "-C", kBoard}, true, Outcome::kConverts, ""},
      {{"-n", "-u", "-q"}, false, Outcome::kChecksQuietly, ""},
      // --help and --version answer without entering the folder.
      {{"--help"}, false, Outcome::kHelp, ""},
      {{"-h"}, false, Outcome::kHelp, ""},
      {{"-C", "missing", "--help"}, true, Outcome::kHelp, ""},
      {{"-q", "--help", "--summary"}, false, Outcome::kHelp, ""},
      {{"--version"}, false, Outcome::kVersion, ""},
      {{"-V"}, false, Outcome::kVersion, ""},
      {{"--summary", "-V", "-q"}, false, Outcome::kVersion, ""},
      // Words that look like options but are none: no abbreviation, no
      // bundling of short options, no value for a switch, letter case
      // counts.
      {{"--dry-run"}, false, Outcome::kRefused, unknown("--dry-run")},
      {{"--chec"}, false, Outcome::kRefused, unknown("--chec")},
      {{"-hV"}, false, Outcome::kRefused, unknown("-hV")},
      {{"--HELP"}, false, Outcome::kRefused, unknown("--HELP")},
      {{"-c", kBoard}, false, Outcome::kRefused, unknown("-c")},
      {{"--check=yes"}, false, Outcome::kRefused, unknown("--check=yes")},
      {{"--directoryboard"}, false, Outcome::kRefused, unknown("--directoryboard")},
      {{"-qn"}, false, Outcome::kRefused, unknown("-qn")},
      {{"-Q"}, false, Outcome::kRefused, unknown("-Q")},
      {{"--quiet=yes"}, false, Outcome::kRefused, unknown("--quiet=yes")},
      {{"--summ"}, false, Outcome::kRefused, unknown("--summ")},
      {{"-s"}, false, Outcome::kRefused, unknown("-s")},
      {{"--keep"}, false, Outcome::kRefused, unknown("--keep")},
      {{"-uq"}, false, Outcome::kRefused, unknown("-uq")},
      // The program takes no operand: a folder must come with -C, and after
      // "--" every word is an operand.
      {{"foo"}, false, Outcome::kRefused, unexpected("foo")},
      {{kBoard}, true, Outcome::kRefused, unexpected(kBoard)},
      {{""}, false, Outcome::kRefused, unexpected("")},
      {{"-"}, false, Outcome::kRefused, unexpected("-")},
      {{"-n", "foo"}, false, Outcome::kRefused, unexpected("foo")},
      {{"--", "-n"}, false, Outcome::kRefused, unexpected("-n")},
      {{"--", "--"}, false, Outcome::kRefused, unexpected("--")},
      {{"-q", "--", "--summary"}, false, Outcome::kRefused, unexpected("--summary")},
      // Two commands; the first problem found is the one named.
      {{"-n", "-h"}, false, Outcome::kRefused, clash("-n", "-h")},
      {{"--help", "--version"}, false, Outcome::kRefused, clash("--help", "--version")},
      {{"--version", "--check", "foo"}, false, Outcome::kRefused, clash("--version", "--check")},
      {{"-q", "-n", "--summary", "-V"}, false, Outcome::kRefused, clash("-n", "-V")},
      // A folder option without its folder, and a second folder.
      {{"-C"}, false, Outcome::kRefused, noFolder("-C")},
      {{"-n", "--directory"}, false, Outcome::kRefused, noFolder("--directory")},
      {{"--directory="}, false, Outcome::kRefused, noFolder("--directory=")},
      {{"-C", ""}, false, Outcome::kRefused, noFolder("-C")},
      {{"-C", kBoard, "-C" + kBoard},
       true,
       Outcome::kRefused,
       usage("option '-Cboard' names a second folder to run in")},
      // A word that would drive the terminal reaches it escaped; a long one
      // is cut.
      {{"-\x1b[2J\x7f\xc3\xa9"}, false, Outcome::kRefused, unknown("-\\x1B[2J\\x7F\\xC3\\xA9")},
      {{"--" + repeat('a', 100)},
       false,
       Outcome::kRefused,
       unknown("--" + repeat('a', 62) + "...")},
      // A folder that cannot be entered: one line, its name and the reason.
      {{"-C", "missing"},
       true,
       Outcome::kRefused,
       cannotEnter("missing", "No such file or directory")},
      {{"-n", "-C", kBoard + "/MAIN.LST"},
       true,
       Outcome::kRefused,
       cannotEnter("board/MAIN.LST", "Not a directory")},
      {{"-C", "a\"b\x1b"},
       true,
       Outcome::kRefused,
       cannotEnter("a\\x22b\\x1B", "No such file or directory")},
  };
}

// The time at the end of a summary line, which no test can know, as " T s".
std::string withoutTime(const std::string& errors) {
  static const std::regex time(", [0-9]+\\.[0-9] s\n");
  return std::regex_replace(errors, time, ", T s\n");
}

// The standard output of the program run with these arguments in folder.
std::string answerTo(const std::vector<std::string>& arguments) {
  ScratchFolder folder;
  const ChildResult run = runProgramWith(folder.path(), arguments);
  EXPECT_EQ(run.exitStatus, 0);
  return run.console;
}

TEST(Arguments, EachCommandLineGivesItsOutcomeAndTouchesNothingElse) {
  const std::string checkSays =
      "zazeduv: check: DIR listing file \"FILES\\GAMES.DIR\" at host path \"FILES/GAMES.DIR\": "
      "the run would replace it: 1 line now, 3 after, first difference at line 1\n";
  const std::string checkCounts = "zazeduv: check: 0 problems, 0 warnings\n";
  // The one conference and its one directory, whose DIR listing file is
  // replaced by one that differs.
  const std::string runSummary =
      "zazeduv: 1 conference, 1 directory: 1 DIR listing file replaced (1 changed), 0 created, "
      "T s\n";
  const std::string checkSummary =
      "zazeduv: check: 1 conference, 1 directory: would replace 1 DIR listing file (1 changed), "
      "would create 0, T s\n";
  const std::string converted =
      dirListing({entryLine("GAME.ZIP", "12345", "01-02-93", "A puzzle game")});
  // -h and --help answer alike, and the help opens with the usage line.
  const std::string helpText = answerTo({"--help"});
  EXPECT_TRUE(helpText.starts_with(kUsageLine + "\n\n")) << helpText;
  for (const ArgumentCase& c : argumentCases()) {
    std::string name;
    for (const std::string& word : c.arguments) name += "[" + word + "]";
    SCOPED_TRACE(name);
    ScratchFolder folder;
    const std::string boardFolder = folder.at(kBoard);
    writeBoardIn(boardFolder);
    std::vector<std::string> arguments = c.arguments;
    for (std::string& word : arguments) {
      if (word.starts_with("--directory=" + kAbsoluteBoard)) word = "--directory=" + boardFolder;
      if (word == kAbsoluteBoard) word = boardFolder;
    }
    const FileMap before = snapshot(folder.path());
    const ChildResult run = runProgramWith(c.startAbove ? folder.path() : boardFolder, arguments);
    FileMap written;
    switch (c.outcome) {
      case Outcome::kConverts:
      case Outcome::kConvertsSummarised:
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.console, oneDirectoryConsole(false));
        EXPECT_EQ(withoutTime(run.errors),
                  c.outcome == Outcome::kConvertsSummarised ? runSummary : "");
        written[kBoard + "/" + kOneDirectoryDirFile] = converted;
        break;
      case Outcome::kChecks:
      case Outcome::kChecksSummarised:
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.console, oneDirectoryConsole(false));
        EXPECT_EQ(withoutTime(run.errors),
                  checkSays + (c.outcome == Outcome::kChecksSummarised ? checkSummary : "") +
                      checkCounts);
        break;
      case Outcome::kChecksQuietly:
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.console, "");
        EXPECT_EQ(run.errors, "");
        break;
      case Outcome::kHelp:
      case Outcome::kVersion:
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.console, c.outcome == Outcome::kHelp ? helpText : kVersionText);
        EXPECT_EQ(run.errors, "");
        break;
      case Outcome::kRefused:
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_EQ(run.console, "");
        EXPECT_EQ(run.errors, c.errors);
        break;
    }
    expectFiles(folder.path(), before, written);
  }
}

// One spelling of an option as the help lists it: "-n", "-C" with its folder
// as the next word, "--directory" with its folder after "=".
struct ListedOption {
  std::string word;
  bool takesFolder = false;
  bool folderJoined = false;  // "--directory=DIR", not "-C DIR"
};

// The spellings on the help's option lines: a line that starts with two
// spaces and a '-' names its spellings, split by ", ", up to the two spaces
// in front of what the option does.
std::vector<ListedOption> optionsListedIn(const std::string& help) {
  std::vector<ListedOption> listed;
  std::size_t lineStart = 0;
  while (lineStart < help.size()) {
    std::size_t lineEnd = help.find('\n', lineStart);
    if (lineEnd == std::string::npos) lineEnd = help.size();
    const std::string line = help.substr(lineStart, lineEnd - lineStart);
    lineStart = lineEnd + 1;
    if (!line.starts_with("  -")) continue;
    const std::string spellings = line.substr(2, line.find("  ", 2) - 2);
    std::size_t start = 0;
    while (start <= spellings.size()) {
      std::size_t end = spellings.find(", ", start);
      if (end == std::string::npos) end = spellings.size();
      const std::string spelling = spellings.substr(start, end - start);
      start = end + 2;
      ListedOption option;
      const std::size_t value = spelling.find_first_of(" =");
      option.word = spelling.substr(0, value);
      option.takesFolder = value != std::string::npos;
      option.folderJoined = option.takesFolder && spelling[value] == '=';
      listed.push_back(option);
    }
  }
  return listed;
}

// The help names every option that the command line accepts, and every
// option it names is accepted: taken alone (with the board as the folder of
// one that takes a folder), it gives no usage error.
TEST(Arguments, TheHelpListsExactlyTheOptionsThatAreAccepted) {
  const std::vector<ListedOption> listed = optionsListedIn(answerTo({"--help"}));
  ASSERT_FALSE(listed.empty());

  // The option words of every command line of the table that is accepted.
  for (const ArgumentCase& c : argumentCases()) {
    if (c.outcome == Outcome::kRefused) continue;
    for (std::size_t i = 0; i < c.arguments.size(); ++i) {
      const std::string& word = c.arguments[i];
      if (word == "--") break;  // what follows is no option
      if (!word.starts_with("-")) continue;
      bool known = false;
      for (const ListedOption& option : listed) {
        const bool alone = word == option.word;
        const bool joined = option.takesFolder && word.size() > option.word.size() &&
                            word.starts_with(option.folderJoined ? option.word + "=" : option.word);
        if (!alone && !joined) continue;
        known = true;
        if (alone && option.takesFolder) ++i;  // its folder is the next word
        break;
      }
      EXPECT_TRUE(known) << "accepted but not in the help: " << word;
    }
  }

  for (const ListedOption& option : listed) {
    SCOPED_TRACE(option.word);
    ScratchFolder folder;
    writeBoardIn(folder.at(kBoard));
    std::vector<std::string> arguments;
    if (!option.takesFolder) {
      arguments = {option.word};
    } else if (option.folderJoined) {
      arguments = {option.word + "=" + kBoard};
    } else {
      arguments = {option.word, kBoard};
    }
    const ChildResult run =
        runProgramWith(option.takesFolder ? folder.path() : folder.at(kBoard), arguments);
    EXPECT_EQ(run.exitStatus, 0) << run.errors;
    EXPECT_EQ(run.errors.find("usage:"), std::string::npos) << run.errors;
  }
}

// A run in another folder is a run started there: the board lock is taken
// in that folder, and every host path a message names is relative to it.
TEST(Arguments, ARunInTheFolderOfCIsARunStartedThere) {
  ScratchFolder folder;
  const std::string boardFolder = folder.at(kBoard);
  writeBoardIn(boardFolder);

  // A run that holds the board's lock file keeps a -C run out before it reads.
  const int lock = ::open((boardFolder + "/" + kBoardLockName).c_str(),
                          O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
  const FileMap before = snapshot(folder.path());
  ChildResult held = runProgramWith(folder.path(), {"-C", kBoard});
  ::close(lock);
  EXPECT_EQ(held.exitStatus, 75);
  EXPECT_EQ(held.console, "");
  expectFiles(folder.path(), before, {});

  // A missing listing source is named by its host path from the board
  // folder, as a run started there names it.
  ASSERT_EQ(::unlink((boardFolder + "/" + kOneDirectorySource).c_str()), 0);
  ChildResult failed = runProgramWith(folder.path(), {"-C", kBoard});
  EXPECT_EQ(failed.exitStatus, kNotFound);
  EXPECT_THAT(failed.errors, HasSubstr("host path \"FILES/QVFILES.BBS\""));
  EXPECT_THAT(failed.errors, Not(HasSubstr(kBoard + "/")));
}

// --help and --version whose text is lost (a full disk behind the redirect,
// a closed standard output) say so on standard error and exit 1.
TEST(Arguments, AnAnswerThatCannotBeWrittenExitsOne) {
  struct LostCase {
    const char* option;
    bool closed;  // standard output closed, not /dev/full
    const char* errors;
  };
  const LostCase cases[] = {
      {"--help", false, "zazeduv: write error: No space left on device\n"},
      {"--version", false, "zazeduv: write error: No space left on device\n"},
      {"--help", true, "zazeduv: write error: Bad file descriptor\n"},
      {"-V", true, "zazeduv: write error: Bad file descriptor\n"},
  };
  ScratchFolder folder;
  for (const LostCase& c : cases) {
    SCOPED_TRACE(std::string(c.option) + (c.closed ? " >&-" : " >/dev/full"));
    ChildResult run;
    if (c.closed) {
      run = runInChild(
          [&] {
            ::close(STDOUT_FILENO);
            const char* argv[] = {ZAZEDUV_BINARY, c.option, nullptr};
            ::execv(ZAZEDUV_BINARY, const_cast<char* const*>(argv));
            _exit(126);
          },
          folder.path());
    } else {
      const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
      ASSERT_GE(full, 0);
      run = runProgramWith(folder.path(), {c.option}, 60, full);
      ::close(full);
    }
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.errors, c.errors);
  }
}

}  // namespace
