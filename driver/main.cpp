// The program's entry: reads the command line and runs ZAZEDUV or answers it.
#include "driver/options.h"
#include "driver/zazeduv.h"
#include "textfile/console.h"

// ZAZEDUV_VERSION is the project's version, given by the build.
int main(int argc, char** argv) {
  const driver::CommandLine commandLine = driver::readCommandLine(argc, argv);
  switch (commandLine.command) {
    case driver::Command::kConvert:
      driver::ZAZEDUV();
    case driver::Command::kCheck:
      driver::ZAZEDUV(driver::RunMode::kCheck);
    case driver::Command::kHelp:
      driver::printHelp();
      textfile::stopRun(0);
    case driver::Command::kVersion:
      driver::printVersion(ZAZEDUV_VERSION);
      textfile::stopRun(0);
    case driver::Command::kUsageError:
      break;
  }
  driver::reportUsageError(commandLine);
  textfile::stopRun(driver::kUsageStatus);
}
