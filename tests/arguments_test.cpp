// The command line: every word the program takes, and the words and pairs it
// refuses. Each case runs the program in a small board whose old DIR listing
// file differs from what a conversion would write, so a run that converted
// anything, or read the board and stopped on it, shows in the files or on the
// console.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/board_builder.h"

namespace {

using namespace board;
using testing_support::runProgramWith;

const std::string kHelpText =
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

const std::string kUsage = "usage: zazeduv [--check | --help | --version]\n";

std::string unknown(const std::string& shown) {
  return "zazeduv: unknown argument '" + shown + "'; " + kUsage;
}

const std::string kTooMany = "zazeduv: one argument at most; " + kUsage;

struct ArgumentCase {
  std::vector<std::string> arguments;
  int exitStatus;
  std::string console;
  std::string errors;
};

TEST(Arguments, EachCommandLineGivesItsStatusAndTextsAndLeavesTheBoardAsItWas) {
  const std::string version = "zazeduv 1.1.0\n";
  // The dry run reads the board and says what the run would do, and
  // writes nothing.
  const std::string checkSays =
      "zazeduv: check: DIR listing file \"FILES\\GAMES.DIR\" at host path \"FILES/GAMES.DIR\": "
      "the run would replace it\n";
  const std::vector<ArgumentCase> cases = {
      {{"--help"}, 0, kHelpText, ""},
      {{"-h"}, 0, kHelpText, ""},
      {{"--version"}, 0, version, ""},
      {{"-V"}, 0, version, ""},
      {{"--check"}, 0, oneDirectoryConsole(false), checkSays},
      {{"-n"}, 0, oneDirectoryConsole(false), checkSays},
      // Words that look like options but are none: no abbreviation, no
      // bundling of short options, no end-of-options marker, letter case
      // counts.
      {{"foo"}, 2, "", unknown("foo")},
      {{"--dry-run"}, 2, "", unknown("--dry-run")},
      {{"--chec"}, 2, "", unknown("--chec")},
      {{"-hV"}, 2, "", unknown("-hV")},
      {{"--"}, 2, "", unknown("--")},
      {{"-"}, 2, "", unknown("-")},
      {{"--HELP"}, 2, "", unknown("--HELP")},
      {{""}, 2, "", unknown("")},
      // A word that would drive the terminal reaches it escaped; a long one
      // is cut.
      {{"\x1b[2J\x7f\xc3\xa9"}, 2, "", unknown("\\x1B[2J\\x7F\\xC3\\xA9")},
      {{repeat('a', 100)}, 2, "", unknown(repeat('a', 64) + "...")},
      // More than one word, even when each alone is taken.
      {{"-n", "-n"}, 2, "", kTooMany},
      {{"--check", "foo"}, 2, "", kTooMany},
      {{"--help", "--version"}, 2, "", kTooMany},
      {{"foo", "bar", "baz"}, 2, "", kTooMany},
  };
  for (const ArgumentCase& c : cases) {
    std::string name;
    for (const std::string& word : c.arguments) name += "[" + word + "]";
    SCOPED_TRACE(name);
    ScratchFolder folder;
    writeOneDirectoryBoard(folder, dosText({"GAME.ZIP       12,345  01-02-93  A puzzle game"}));
    writeFile(folder.at(kOneDirectoryDirFile), dosText({"the old listing"}));
    FileMap before = snapshot(folder.path());
    ChildResult run = runProgramWith(folder.path(), c.arguments);
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    EXPECT_EQ(run.console, c.console);
    EXPECT_EQ(run.errors, c.errors);
    expectFiles(folder.path(), before, {});
  }
}

}  // namespace
