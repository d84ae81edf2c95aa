// The program's entry: reads the command line, then runs ZAZEDUV in the
// folder it names or answers it.
#include "driver/options.h"
#include "driver/zazeduv.h"
#include "textfile/exit_status.h"
#include "textfile/listing_comparison.h"
#include "textfile/run.h"

// ZAZEDUV_VERSION is the project's version, given by the build.
int main(int argc, char** argv) {
  const driver::CommandLine commandLine = driver::readCommandLine(argc, argv);
  int lost = 0;  // the errno of an answer that did not reach standard output
  switch (commandLine.command) {
    case driver::Command::kConvert:
    case driver::Command::kCheck:
      break;
    case driver::Command::kHelp:
      lost = driver::printHelp();
      if (lost != 0) driver::reportLostAnswer(lost);
      textfile::stopRun(lost != 0 ? textfile::kAnswerLostStatus : textfile::kCompletedStatus);
    case driver::Command::kVersion:
      lost = driver::printVersion(ZAZEDUV_VERSION);
      if (lost != 0) driver::reportLostAnswer(lost);
      textfile::stopRun(lost != 0 ? textfile::kAnswerLostStatus : textfile::kCompletedStatus);
    case driver::Command::kUsageError:
      driver::reportUsageError(commandLine);
      textfile::stopRun(textfile::kUsageStatus);
  }
  // The folder is entered before the run opens, reads or locks anything.
  driver::enterRunFolder(commandLine);
  textfile::setKeepUnchanged(commandLine.keepUnchanged);
  driver::ZAZEDUV(commandLine.command == driver::Command::kCheck ? driver::RunMode::kCheck
                                                                 : driver::RunMode::kConvert,
                  commandLine.verbosity);
}
