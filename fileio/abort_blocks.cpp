// The two abort blocks that every file access module prints before it stops
// the run: the invalid-request block and the service-failure block.
#include <cstring>

#include "fileio/module_template.h"
#include "textfile/console.h"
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

textfile::FailedStep stepOf(Operation failed) {
  switch (failed) {
    case Operation::kReadRecord:
      return textfile::FailedStep::kRead;
    case Operation::kWriteRecord:
      return textfile::FailedStep::kWrite;
    case Operation::kCloseFile:
      return textfile::FailedStep::kClose;
    case Operation::kDeleteFile:
    case Operation::kDeleteThenOpen:
      return textfile::FailedStep::kDelete;
    case Operation::kOpenFile:
    case Operation::kOpenLenient:
      break;
  }
  return textfile::FailedStep::kOpen;
}

const char* operationLine(const ModuleSettings& settings, Operation failed) {
  switch (failed) {
    case Operation::kReadRecord:
      return settings.readFailureLine;
    case Operation::kWriteRecord:
      return "Error during first write";
    case Operation::kCloseFile:
      return "Error during close";
    case Operation::kDeleteFile:
    case Operation::kDeleteThenOpen:
      return "Error during delete of the data file";
    case Operation::kOpenFile:
    case Operation::kOpenLenient:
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
                         Operation failed, const char* extraText, std::size_t extraLength,
                         std::uint16_t returnValue, const textfile::FileDescription& file,
                         textfile::Handle handle) {
  printLine(settings.banner);
  printLine("External file handler error");
  printText("status = ");
  textfile::consoleWrite(status.code, 2);
  printText(settings.binaryLabel);
  const unsigned value = static_cast<unsigned char>(status.code[1]);
  const char digits[3] = {static_cast<char>('0' + value / 100),
                          static_cast<char>('0' + value / 10 % 10),
                          static_cast<char>('0' + value % 10)};
  textfile::consoleWrite(digits, 3);
  printLine(")");
  if (extraText != nullptr) {
    printText(settings.extraLine == ExtraLine::kDsnAfterRead ? "dsn = " : "Dataset = ");
    textfile::consoleWrite(extraText, extraLength);
    textfile::consoleEndLine();
  }
  printLine(operationLine(settings, failed));
  closeBlock(failed == Operation::kReadRecord ? 41 : 42);
  textfile::reportServiceFailure(file, handle, status, stepOf(failed));
  stopAfterBlock(returnValue);
}

}  // namespace fileio
