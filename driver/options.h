// The program's command line, read by main before anything else.
//
// zazeduv takes at most one word: none runs the board's conversion, and the
// others ask for the dry run, the usage text or the version. Any other word,
// or more than one, is a usage error, and main then stops before it reads or
// writes a single board file, so that a sysop who mistypes an option in the
// board's folder has not rewritten the board. Nothing here allocates: the
// usage text goes through the console, a usage error straight to standard
// error.
#pragma once

#include <string_view>

namespace driver {

enum class Command {
  kConvert,     // no word: the board's conversion run
  kCheck,       // --check, -n: the dry run
  kHelp,        // --help, -h
  kVersion,     // --version, -V
  kUsageError,  // an unknown word, or more than one word
};

struct CommandLine {
  Command command = Command::kConvert;
  int wordCount = 0;                // words after the program's name
  const char* firstWord = nullptr;  // the first of them, named in a usage error
};

// Exit status of a usage error.
constexpr int kUsageStatus = 2;

CommandLine readCommandLine(int argc, const char* const* argv);

// The usage text, on the console.
void printHelp();
// "zazeduv VERSION" and a line end, on the console.
void printVersion(std::string_view version);
// One line on standard error: what is wrong with the command line, then the
// usage. A byte of the word outside printable ASCII is shown as \xHH, so that
// the line cannot drive the terminal.
void reportUsageError(const CommandLine& commandLine);

}  // namespace driver
