// Lines on standard error: their building, escaping and writing.
#include "textfile/diagnostics.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

void startCheckWarning(ErrorLine& line) {
  startErrorLine(line);
  appendText(line, "check: warning: ");
}

void startCheckNote(ErrorLine& line) {
  startErrorLine(line);
  appendText(line, "check: note: ");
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

// The bytes as appendEscaped gives them, each byte that is quote given as
// quoted instead.
void appendEscapedQuoting(ErrorLine& line, const char* bytes, std::size_t count, char quote,
                          const char* quoted) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (bytes[i] != quote) continue;
    appendEscaped(line, bytes + start, i - start);
    appendText(line, quoted);
    start = i + 1;
  }
  appendEscaped(line, bytes + start, count - start);
}

// What stands between the double quotes: a double quote inside as \x22.
void appendInQuotes(ErrorLine& line, const char* bytes, std::size_t count) {
  appendEscapedQuoting(line, bytes, count, '"', "\\x22");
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

void appendMode(ErrorLine& line, mode_t mode) {
  char octal[5] = {'0', '0', '0', '0', '\0'};
  for (int at = 3; at >= 0; --at) {
    octal[at] = static_cast<char>('0' + (mode & 07));
    mode >>= 3;
  }
  appendText(line, octal);
}

namespace {

bool plainInShell(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::strchr("/._+,:@%=-", c) != nullptr;
}

}  // namespace

void appendShellWord(ErrorLine& line, const char* path, std::size_t length) {
  bool plain = length > 0;
  bool printable = true;
  for (std::size_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(path[i]);
    plain = plain && c != '\0' && plainInShell(path[i]);
    printable = printable && c >= 0x20 && c < 0x7F;
  }
  if (length > 0 && path[0] == '-') appendText(line, "./");
  if (plain) {
    appendEscaped(line, path, length);
  } else if (printable) {
    // Within single quotes every byte is itself; a quote closes them, is
    // given escaped, and opens them again.
    appendText(line, "'");
    appendEscapedQuoting(line, path, length, '\'', "'\\''");
    appendText(line, "'");
  } else {
    // Within $'...' a backslash and a quote are escaped, and appendEscaped
    // gives every other byte outside printable ASCII as \xHH.
    appendText(line, "$'");
    std::size_t start = 0;
    for (std::size_t i = 0; i < length; ++i) {
      if (path[i] != '\'' && path[i] != '\\') continue;
      appendEscaped(line, path + start, i - start);
      appendText(line, path[i] == '\'' ? "\\'" : "\\\\");
      start = i + 1;
    }
    appendEscaped(line, path + start, length - start);
    appendText(line, "'");
  }
}

void appendLineEndsMend(ErrorLine& line, const char* path, std::size_t length) {
  appendText(line, "; to give every line its CR: sed -i 's/\\r*$/\\r/' ");
  appendShellWord(line, path, length);
}

void appendPermissionMend(ErrorLine& line, MendTarget target, const char* path, std::size_t length,
                          const struct stat& info, std::uint64_t flags, int error,
                          bool withOwnerAndMode) {
  const bool folder = target == MendTarget::kFolder;
  // Each part that follows begins with its separator: behind the owner and
  // mode a colon or a comma, else the semicolon.
  const char* lead = "; ";
  if (withOwnerAndMode) {
    appendText(line, folder ? "; the folder has owner uid " : "; the file has owner uid ");
    appendNumber(line, static_cast<std::uint64_t>(info.st_uid));
    appendText(line, ", mode ");
    appendMode(line, info.st_mode & 07777);
    lead = ": ";
  }
  const bool immutable = (flags & STATX_ATTR_IMMUTABLE) != 0;
  const bool appendOnly = (flags & STATX_ATTR_APPEND) != 0;
  const uid_t user = hostEffectiveUser();
  if (immutable || appendOnly) {
    appendText(line, withOwnerAndMode ? ", " : lead);
    appendText(line, immutable && appendOnly
                         ? "marked immutable and append-only: as root, chattr -i -a "
                     : immutable ? "marked immutable: as root, chattr -i "
                                 : "marked append-only: as root, chattr -a ");
    // chattr does not follow a link: it is given the file the link leads to.
    if (target == MendTarget::kFileThroughLink) {
      appendText(line, "\"$(readlink -f ");
      appendShellWord(line, path, length);
      appendText(line, ")\"");
    } else {
      appendShellWord(line, path, length);
    }
    return;
  }
  // On a read-only file system, or for root, no mode is why.
  if (error == EROFS || user == 0) return;
  if (folder && error == EPERM && (info.st_mode & S_ISVTX) != 0) {
    appendText(line, lead);
    appendText(line,
               "its sticky bit lets only root and the owners of the folder and of the file "
               "replace the file");
    return;
  }
  appendText(line, lead);
  if (info.st_uid == user) {
    appendText(line, folder ? "chmod u+wx " : "chmod u+w ");
    appendShellWord(line, path, length);
    return;
  }
  appendText(line, "run as root");
  if (info.st_uid == 0) return;
  appendText(line, ", or as uid ");
  appendNumber(line, static_cast<std::uint64_t>(info.st_uid));
  const mode_t needed = folder ? S_IWUSR | S_IXUSR : S_IWUSR;
  if ((info.st_mode & needed) != needed) {
    appendText(line, folder ? " after chmod u+wx " : " after chmod u+w ");
    appendShellWord(line, path, length);
  }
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
