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
      // The dry run goes here, as driver::ZAZEDUV(driver::RunMode::kCheck);
      // until then the word is refused like one the program does not take.
      driver::reportCheckUnavailable();
      textfile::stopRun(driver::kUsageStatus);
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
