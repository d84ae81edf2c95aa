// The two abort blocks that every file access module prints before it stops
// the run: the invalid-request block and the service-failure block. A check
// goes on past a service failure where it can: the block and its line come
// at the point where the run would stop, and only the line after it. A
// failure that leaves the survey of the board's inputs incomplete prints the
// service-failure block too, before the run's first write.
#include "board/input_survey.h"
#include "fileio/console_lines.h"
#include "fileio/module_template.h"
#include "textfile/console.h"
#include "textfile/decimal.h"
#include "textfile/diagnostics.h"
#include "textfile/dry_run.h"
#include "textfile/exit_status.h"
#include "textfile/failure_report.h"
#include "textfile/run.h"

namespace fileio {
namespace {

// The rule that closes both blocks; one slash fewer after a failed read.
constexpr std::size_t kRuleWidth = kLongestRule;
constexpr std::size_t kReadFailureRuleWidth = kLongestRule - 1;

// A stopped run never reports success.
int stopStatus(std::uint16_t returnValue) {
  return returnValue != 0 ? returnValue : textfile::kAbortStatus;
}

const char* operationLine(const ModuleSettings& settings, textfile::FailedStep failed) {
  switch (failed) {
    case textfile::FailedStep::kRead:
      return settings.readFailureLine;
    case textfile::FailedStep::kWrite:
      return "Error during first write";
    case textfile::FailedStep::kClose:
      return "Error during close";
    case textfile::FailedStep::kDelete:
      return "Error during delete of the data file";
    case textfile::FailedStep::kOpen:
      break;
  }
  return "Error during open";
}

// The service-failure block on the console.
void printServiceFailureBlock(const ModuleSettings& settings, textfile::FileStatus status,
                              textfile::FailedStep failed, const char* extraText,
                              std::size_t extraLength) {
  printLine(settings.banner);
  printLine("External file handler error");
  printField("status = ");
  printField(std::string_view(status.code, 2));
  printField(settings.binaryLabel);
  const unsigned value = static_cast<unsigned char>(status.code[1]);
  char digits[3];
  textfile::putFixedDecimal(digits, value, sizeof digits);
  printField(std::string_view(digits, 3));
  printLine(")");
  if (extraText != nullptr) {
    printField(settings.extraLine == ExtraLine::kDsnAfterRead ? "dsn = " : "Dataset = ");
    printLine(std::string_view(extraText, extraLength));
  }
  printLine(operationLine(settings, failed));
  closeAbortBlock(failed == textfile::FailedStep::kRead ? kReadFailureRuleWidth : kRuleWidth);
}

}  // namespace

void invalidRequestAbort(const ModuleSettings& settings, const RequestCode& received,
                         std::uint16_t returnValue) {
  printLine(settings.banner);
  printLine(settings.communicationsLine);
  printLine(settings.invalidRequestLine);
  printField("Request = ");
  printLine(std::string_view(received.data(), received.size()));
  closeAbortBlock(kRuleWidth);
  textfile::ErrorLine line;
  textfile::startErrorLine(line);
  appendText(line, settings.role);
  appendText(line, ": the request ");
  appendQuoted(line, received.data(), received.size());
  appendText(line, " is not one that the module knows");
  emitErrorLine(line);
  textfile::stopAtFailure(stopStatus(returnValue));
}

void serviceFailureAbort(const ModuleSettings& settings, textfile::FileStatus status,
                         textfile::FailedStep failed, const char* extraText,
                         std::size_t extraLength, std::uint16_t returnValue,
                         const textfile::FileDescription& file, textfile::Handle handle) {
  // Past the point where the run would stop, a check's console is muted:
  // the line on standard error alone tells the problem.
  if (!textfile::checkStopped()) {
    printServiceFailureBlock(settings, status, failed, extraText, extraLength);
  }
  textfile::reportServiceFailure(file, handle, status, failed, settings.writesItsFile);
  // A check cannot go on past a file of the board's chain, which names all
  // the others.
  if (settings.namedBy == NamedBy::kBoardChain) {
    textfile::stopAtFailure(stopStatus(returnValue));
  }
  textfile::stopOrGoOn(stopStatus(returnValue));
}

void surveyFailureAbort(const ModuleSettings& settings, textfile::FileStatus status,
                        textfile::FailedStep failed, const char* extraText, std::size_t extraLength,
                        std::uint16_t returnValue, const textfile::FileDescription& file,
                        textfile::Handle handle) {
  printServiceFailureBlock(settings, status, failed, extraText, extraLength);
  textfile::reportServiceFailure(file, handle, status, failed, settings.writesItsFile);
  board::reportInputsNotLearnt(file);
  textfile::stopAtFailure(stopStatus(returnValue));
}

}  // namespace fileio
