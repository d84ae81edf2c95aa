// The two abort blocks that every file access module prints before it stops
// the run: the invalid-request block and the service-failure block.
#include <cstring>

#include "fileio/module_template.h"
#include "textfile/console.h"
#include "textfile/decimal.h"
#include "textfile/diagnostics.h"

namespace fileio {
namespace {

void printLine(const char* text) {
  textfile::consoleWrite(text, std::strlen(text));
  textfile::consoleEndLine();
}

void printText(const char* text) {
  textfile::consoleWrite(text, std::strlen(text));
}

constexpr char kSlashes[] = "//////////////////////////////////////////";  // 42
static_assert(sizeof kSlashes - 1 == 42);

// The closing lines of both blocks; 41 slashes after a failed read.
void closeBlock(std::size_t slashCount) {
  printLine("aborting");
  textfile::consoleWrite(kSlashes, slashCount);
  textfile::consoleEndLine();
  printLine(" ");
}

[[noreturn]] void stopAfterBlock(std::uint16_t returnValue) {
  // A stopped run never reports success.
  textfile::stopRun(returnValue != 0 ? returnValue : 1);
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

}  // namespace

void invalidRequestAbort(const ModuleSettings& settings, const RequestCode& received,
                         std::uint16_t returnValue) {
  printLine(settings.banner);
  printLine(settings.communicationsLine);
  printLine(settings.invalidRequestLine);
  printText("Request = ");
  textfile::consoleWrite(received.data(), received.size());
  textfile::consoleEndLine();
  closeBlock(42);
  textfile::ErrorLine line;
  textfile::startErrorLine(line);
  appendText(line, settings.role);
  appendText(line, ": the request ");
  appendQuoted(line, received.data(), received.size());
  appendText(line, " is not one that the module knows");
  emitErrorLine(line);
  stopAfterBlock(returnValue);
}

void serviceFailureAbort(const ModuleSettings& settings, textfile::FileStatus status,
                         textfile::FailedStep failed, const char* extraText,
                         std::size_t extraLength, std::uint16_t returnValue,
                         const textfile::FileDescription& file, textfile::Handle handle) {
  printLine(settings.banner);
  printLine("External file handler error");
  printText("status = ");
  textfile::consoleWrite(status.code, 2);
  printText(settings.binaryLabel);
  const unsigned value = static_cast<unsigned char>(status.code[1]);
  char digits[3];
  textfile::putFixedDecimal(digits, value, sizeof digits);
  textfile::consoleWrite(digits, 3);
  printLine(")");
  if (extraText != nullptr) {
    printText(settings.extraLine == ExtraLine::kDsnAfterRead ? "dsn = " : "Dataset = ");
    textfile::consoleWrite(extraText, extraLength);
    textfile::consoleEndLine();
  }
  printLine(operationLine(settings, failed));
  closeBlock(failed == textfile::FailedStep::kRead ? 41 : 42);
  textfile::reportServiceFailure(file, handle, status, failed);
  stopAfterBlock(returnValue);
}

}  // namespace fileio
