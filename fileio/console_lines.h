// Console lines that the driver and the file access modules print alike:
// a field, a line, a rule of slashes and the closing lines of every abort
// block. Through the console's buffer (textfile/console.h).
#pragma once

#include <cstddef>
#include <string_view>

namespace fileio {

// The longest rule: a module's abort block closes with 42 slashes.
constexpr std::size_t kLongestRule = 42;

void printField(std::string_view text);  // the text as it is, the line not ended
void printLine(std::string_view text);   // the text, then the end of the line
void printRule(std::size_t width);       // width slashes (at most kLongestRule), a line
// "aborting", a rule of width slashes and a line of one space: the end of
// every abort block, the driver's (40) and the modules' (42, or 41 after a
// failed read) alike.
void closeAbortBlock(std::size_t ruleWidth);

}  // namespace fileio
