// Console lines shared by the driver and the file access modules.
#include "fileio/console_lines.h"

#include "textfile/console.h"

namespace fileio {
namespace {

constexpr char kSlashes[] = "//////////////////////////////////////////";
static_assert(sizeof kSlashes - 1 == kLongestRule);

}  // namespace

void printField(std::string_view text) {
  textfile::consoleWrite(text.data(), text.size());
}

void printLine(std::string_view text) {
  printField(text);
  textfile::consoleEndLine();
}

void printRule(std::size_t width) {
  printLine(std::string_view(kSlashes, width));
}

void closeAbortBlock(std::size_t ruleWidth) {
  printLine("aborting");
  printRule(ruleWidth);
  printLine(" ");
}

}  // namespace fileio
