// The console blocks that stop a run, composed line by line: the driver's
// block, and a file access module's block for a request code it does not
// know or for a failed service call. Shared by the module tests and the
// end-to-end runs; every line ends with LF alone.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace testing_support {

// The lines, then "aborting", a rule of slashes and a line of one space.
inline std::string abortBlock(const std::vector<std::string>& lines, std::size_t slashes) {
  std::string block;
  for (const std::string& line : lines) block += line + "\n";
  return block + "aborting\n" + repeat('/', slashes) + "\n \n";
}

// The driver's block: its step line, the problem, and 40 slashes.
inline std::string driverAbort(const std::string& stepLine, const std::string& problemLine) {
  return abortBlock({stepLine, problemLine}, 40);
}

inline std::string moduleBanner(const std::string& module) {
  return "********  " + module + "  ********";
}

// A module's block for an unknown request code. Each module spells its two
// lines in a letter case of its own.
inline std::string invalidRequest(const std::string& module, const std::string& code) {
  struct Spelling {
    const char* module;
    const char* communicationsLine;
    const char* invalidLine;
  };
  static const Spelling spellings[] = {
      {"iocnf", "Communications error", "Invalid request"},
      {"iodat", "Communications Error", "Invalid Request"},
      {"iocnm", "Communications error", "Invalid request"},
      {"iolst", "Communications Error", "Invalid request"},
      {"ioqvf", "Communications Error", "Invalid request"},
      {"iodir", "Communications Error", "Invalid request"},
  };
  for (const Spelling& s : spellings) {
    if (module == s.module) {
      return abortBlock(
          {moduleBanner(module), s.communicationsLine, s.invalidLine, "Request = " + code}, 42);
    }
  }
  return "no such module: " + module;
}

// A module's block for a failed service call with the status bytes first
// and second; the number in brackets is the value of the second byte. IODIR
// has a status line text of its own. extraLine is the module's extra line
// ("" for none); a failed read ends with 41 '/', every other with 42.
inline std::string serviceFailure(const std::string& module, char first, unsigned char second,
                                  const std::string& extraLine, const std::string& operationLine,
                                  bool readFailed) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%03u", static_cast<unsigned>(second));
  const std::string binary = module == "iodir" ? " (binary = " : "   (Binary = ";
  std::vector<std::string> lines{
      moduleBanner(module), "External file handler error",
      std::string("status = ") + first + static_cast<char>(second) + binary + digits + ")"};
  if (!extraLine.empty()) lines.push_back(extraLine);
  lines.push_back(operationLine);
  return abortBlock(lines, readFailed ? 41 : 42);
}

// The same for a failure "9" and number, the status of every host failure.
inline std::string moduleFailure(const std::string& module, unsigned char number,
                                 const std::string& extraLine, const std::string& operationLine,
                                 bool readFailed) {
  return serviceFailure(module, '9', number, extraLine, operationLine, readFailed);
}

}  // namespace testing_support
