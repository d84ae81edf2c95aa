// Lines on standard error: their building, escaping and writing.
#include "textfile/diagnostics.h"

#include <unistd.h>

#include <cstring>

#include "textfile/console.h"
#include "textfile/decimal.h"
#include "textfile/host.h"
#include "textfile/progress.h"

namespace textfile {
namespace {

// Builds a line for standard error piece by piece in the caller's ErrorLine and writes it out in
// one go. Whatever is appended ends up in appendBytes, which cuts off what no longer fits. The
// order is startErrorLine, which sets the length, then the appends, then emitErrorLine, which
// leaves the line empty and without its prefix.
constexpr char kHexDigits[] = "0123456789ABCDEF";

void appendBytes(ErrorLine& line, const char* bytes, std::size_t count) {
  // One byte stays free for the line end that emitErrorLine adds unchecked, so length stops at
  // 2047 of the 2048.
  const std::size_t room = sizeof line.text - 1 - line.length;
  if (count > room) count = room;
  std::memcpy(line.text + line.length, bytes, count);
  line.length += count;
}

}  // namespace

void startErrorLine(ErrorLine& line) {
  line.length = 0;
  appendText(line, "zazeduv: ");
}

void appendText(ErrorLine& line, const char* text) {
  appendBytes(line, text, std::strlen(text));
}

void appendEscaped(ErrorLine& line, const char* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x20 && c < 0x7F) {
      appendBytes(line, bytes + i, 1);
    } else {
      // Each half of the byte picks one digit: 0xE9 gives \xE9.
      const char hex[4] = {'\\', 'x', kHexDigits[c >> 4], kHexDigits[c & 0xF]};
      appendBytes(line, hex, 4);
    }
  }
}

namespace {

// What stands between the double quotes: a double quote inside as \x22.
void appendInQuotes(ErrorLine& line, const char* bytes, std::size_t count) {
  // start is the first byte not yet appended: a"b goes out as a, then \x22, then b after the loop.
  std::size_t start = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (bytes[i] != '"') continue;
    appendEscaped(line, bytes + start, i - start);
    appendText(line, "\\x22");
    start = i + 1;
  }
  appendEscaped(line, bytes + start, count - start);
}

}  // namespace

void appendQuoted(ErrorLine& line, const char* bytes, std::size_t count) {
  appendText(line, "\"");
  appendInQuotes(line, bytes, count);
  appendText(line, "\"");
}

void appendQuotedInFolder(ErrorLine& line, const char* folder, std::size_t folderLength,
                          const char* name, std::size_t nameLength) {
  appendText(line, "\"");
  if (folderLength > 0) {
    appendInQuotes(line, folder, folderLength);
    appendText(line, "/");
  }
  appendInQuotes(line, name, nameLength);
  appendText(line, "\"");
}

void appendNumber(ErrorLine& line, std::uint64_t value) {
  // Room for the largest 64-bit value, 20 digits; no zero byte follows them, so the count comes
  // from the returned position.
  char digits[20];
  appendBytes(line, digits, static_cast<std::size_t>(putDecimal(digits, value) - digits));
}

void appendFileName(ErrorLine& line, const FileDescription& file) {
  appendText(line, file.role != nullptr ? file.role : "file");
  appendText(line, " ");
  std::size_t length = lengthInField(file.nameLength, file.nameFieldWidth);
  while (length > 0 && file.nameField[length - 1] == ' ') --length;
  appendQuoted(line, file.nameField, length);
}

void emitErrorLine(ErrorLine& line) {
  // This hand-over may itself be broken off by a stop signal, so the check has to come after it.
  consoleFlush();
  // A stop signal broke off the console: the run stops at its next check,
  // and no line after the signal goes out, on either stream.
  if (consoleBrokenOff()) {
    line.length = 0;
    return;
  }
  eraseProgress();
  line.text[line.length++] = '\n';
  std::size_t written = 0;
  hostWriteAll(STDERR_FILENO, line.text, line.length, written);
  line.length = 0;
}

}  // namespace textfile
