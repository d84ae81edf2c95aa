// Lines on standard error: the line after an abort block and its escaping.
#include "textfile/diagnostics.h"

#include <unistd.h>

#include <cstring>

#include "textfile/console.h"
#include "textfile/decimal.h"
#include "textfile/dos_name.h"
#include "textfile/host.h"

namespace textfile {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

void appendBytes(ErrorLine& line, const char* bytes, std::size_t count) {
  const std::size_t room = sizeof line.text - 1 - line.length;
  if (count > room) count = room;
  std::memcpy(line.text + line.length, bytes, count);
  line.length += count;
}

// How far the host path leads: the deepest folder of it that exists, and
// the component that has no entry there in any letter case.
void appendWhereItStopped(ErrorLine& line, const char* hostPath) {
  char prefix[kMaxHostPath];
  const std::size_t length = std::strlen(hostPath);
  if (length >= sizeof prefix) return;
  std::size_t folderEnd = 0;  // the end of the deepest folder found so far
  std::size_t at = 0;
  while (at <= length) {
    std::size_t end = at;
    while (end < length && hostPath[end] != '/') ++end;
    std::memcpy(prefix, hostPath, end);
    prefix[end] = '\0';
    struct stat info;
    if (hostStatAt(kCurrentFolder, prefix, info, true) != 0) {
      appendText(line, "; no entry ");
      appendQuoted(line, hostPath + at, end - at);
      appendText(line, " in any letter case in folder ");
      if (folderEnd == 0) {
        appendText(line, "\".\" (the run's folder)");
      } else {
        appendQuoted(line, hostPath, folderEnd);
      }
      return;
    }
    if (end == length) return;
    folderEnd = end;
    at = end + 1;
  }
}

const char* errnoReason(int error) {
  return error != 0 ? std::strerror(error) : "failed";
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
      const char hex[4] = {'\\', 'x', kHexDigits[c >> 4], kHexDigits[c & 0xF]};
      appendBytes(line, hex, 4);
    }
  }
}

void appendQuoted(ErrorLine& line, const char* bytes, std::size_t count) {
  appendText(line, "\"");
  std::size_t start = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (bytes[i] != '"') continue;
    appendEscaped(line, bytes + start, i - start);
    appendText(line, "\\x22");
    start = i + 1;
  }
  appendEscaped(line, bytes + start, count - start);
  appendText(line, "\"");
}

void appendNumber(ErrorLine& line, std::uint64_t value) {
  char digits[20];
  appendBytes(line, digits, static_cast<std::size_t>(putDecimal(digits, value) - digits));
}

void appendFileName(ErrorLine& line, const FileDescription& file) {
  appendText(line, file.role != nullptr ? file.role : "file");
  appendText(line, " ");
  std::size_t length =
      file.nameLength <= file.nameFieldWidth ? file.nameLength : file.nameFieldWidth;
  while (length > 0 && file.nameField[length - 1] == ' ') --length;
  appendQuoted(line, file.nameField, length);
}

void emitErrorLine(ErrorLine& line) {
  consoleFlush();
  line.text[line.length++] = '\n';
  std::size_t written = 0;
  hostWriteAll(STDERR_FILENO, line.text, line.length, written);
  line.length = 0;
}

void reportServiceFailure(const FileDescription& file, Handle handle, FileStatus status,
                          FailedStep step) {
  const bool named = step == FailedStep::kOpen || step == FailedStep::kDelete;
  const FailureFacts facts = lastFailure(named ? kNoHandle : handle);
  const unsigned number = static_cast<unsigned char>(status.code[1]);
  ErrorLine line;
  startErrorLine(line);
  appendFileName(line, file);
  appendText(line, ": ");
  const bool haveHostPath = facts.hostPath != nullptr && facts.hostPath[0] != '\0';

  if (named && number == kNotFound && file.nameLength > file.nameFieldWidth) {
    appendText(line, "the name's length ");
    appendNumber(line, file.nameLength);
    appendText(line, " is over its field's width of ");
    appendNumber(line, file.nameFieldWidth);
    appendText(line, " characters");
  } else if (named && number == kNotFound && facts.hostError == 0) {
    appendText(line, "names no file (an empty name, or one holding a NUL byte)");
  } else if (named && number == kNotFound) {
    appendText(line, "not found");
    if (haveHostPath) {
      appendText(line, " at host path ");
      appendQuoted(line, facts.hostPath, std::strlen(facts.hostPath));
      appendWhereItStopped(line, facts.hostPath);
    }
  } else {
    if (number == kBadLastLine) {
      appendText(line, file.organisation == Organisation::kFixedLength ? "record " : "line ");
      appendNumber(line, facts.recordNumber);
      appendText(line, file.organisation == Organisation::kFixedLength
                           ? " is cut short: "
                           : " has no line end (CR LF): ");
    }
    if (facts.reason != nullptr) {
      appendText(line, facts.reason);
    } else if (number == kNoRoom) {
      appendText(line, "no room left on the disk");
    } else {
      appendText(line, errnoReason(facts.hostError));
    }
    if (haveHostPath) {
      appendText(line, " (host path ");
      appendQuoted(line, facts.hostPath, std::strlen(facts.hostPath));
      appendText(line, ")");
    }
  }
  emitErrorLine(line);
}

}  // namespace textfile
