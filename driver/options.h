// The program's command line, read by main before anything else.
//
// zazeduv takes options only: none runs the board's conversion in the
// current folder; -n asks for the dry run, -h for the usage text, -V for the
// version (at most one of the three), -C DIR names the folder to run in,
// and -q and --summary choose what the run tells on standard error beside
// its problems (-q wins where both are given); -u keeps a DIR listing
// file whose new bytes equal it as it is. "--" ends the options. Any
// other word is a usage error, and main then stops before it reads or
// writes a single board file, so that a sysop who mistypes an option in the
// board's folder has not rewritten the board. Nothing here allocates: the
// words stay in argv, and every text goes out through the host layer's
// writes.
#pragma once

#include <string_view>

#include "textfile/run.h"

namespace driver {

enum class Command {
  kConvert,     // no option: the board's conversion run
  kCheck,       // --check, -n: the dry run
  kHelp,        // --help, -h
  kVersion,     // --version, -V
  kUsageError,  // a word that is no option, or options that do not go together
};

// What is wrong with a command line that is a usage error.
enum class UsageProblem {
  kNone,
  kUnknownOption,       // a word starting with '-' that is no option
  kUnexpectedArgument,  // a word that is no option at all, or any word after "--"
  kFolderMissing,       // -C or --directory without a folder, or with an empty one
  kFolderTwice,         // a second -C or --directory
  kCommandsClash,       // two of --check, --help and --version
};

struct CommandLine {
  Command command = Command::kConvert;
  // The folder of -C or --directory, as given; nullptr runs in the current
  // folder.
  const char* folder = nullptr;
  // -q (--quiet): kQuiet; else --summary: kSummary; else kUsual.
  textfile::Verbosity verbosity = textfile::Verbosity::kUsual;
  // -u (--keep-unchanged): DIR listing files whose new bytes equal them stay.
  bool keepUnchanged = false;
  UsageProblem problem = UsageProblem::kNone;
  const char* word = nullptr;         // the word the usage error is about
  const char* earlierWord = nullptr;  // of a clash, the command word before it
};

CommandLine readCommandLine(int argc, const char* const* argv);

// The usage text on standard output: 0, or the errno of the failed write.
int printHelp();
// "zazeduv VERSION" and a line end on standard output: 0, or the errno.
int printVersion(std::string_view version);
// One line on standard error for an answer that did not reach standard
// output: "zazeduv: write error: " and the reason.
void reportLostAnswer(int error);

// Lines on standard error: what is wrong with the command line, the usage
// line, and "Try 'zazeduv --help'.". A byte of a word outside printable ASCII
// is shown as \xHH, so that the line cannot drive the terminal.
void reportUsageError(const CommandLine& commandLine);

// Makes the folder of -C the current folder, so that the run reads and
// writes there and every host path it names is relative to it. Where it
// cannot, one line on standard error names the folder and the reason, and
// the process ends with kUsageStatus before any board file is read.
void enterRunFolder(const CommandLine& commandLine);

}  // namespace driver
