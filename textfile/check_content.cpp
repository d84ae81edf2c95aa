// The check's look at the bytes of the files (check_content.h).
#include "textfile/check_content.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "textfile/byte_scan.h"
#include "textfile/diagnostics.h"
#include "textfile/dry_run.h"
#include "textfile/host.h"
#include "textfile/service_limits.h"
#include "textfile/status.h"

namespace textfile {
namespace {

constexpr char kCr = 0x0D;
constexpr char kLf = 0x0A;
constexpr char kFf = 0x0C;
constexpr char kTab = 0x09;
constexpr char kEndMark = 0x1A;
constexpr std::size_t kTabInterval = 8;

// What a file's warnings start with, and the host path they end with: the
// module's name field is its record area again after the open.
struct Naming {
  ErrorLine start;  // "zazeduv: check: warning: ROLE \"NAME\": "
  char hostPath[kMaxHostPath];
};

void startNaming(Naming& naming, const FileDescription& file, const char* hostPath) {
  startErrorLine(naming.start);
  appendText(naming.start, "check: warning: ");
  appendFileName(naming.start, file);
  appendText(naming.start, ": ");
  const std::size_t length = std::strlen(hostPath);
  const std::size_t kept = length < sizeof naming.hostPath ? length : sizeof naming.hostPath - 1;
  std::memcpy(naming.hostPath, hostPath, kept);
  naming.hostPath[kept] = '\0';
}

// What a warning says behind its host path to mend the file.
enum class Mend : std::uint8_t {
  kNone,
  kLineEnds,        // a text file: the line that gives every line its CR
  kDirListRecords,  // a DIR.LST: the README's recipe for one saved with line ends
};

void emitWarning(const Naming& naming, ErrorLine& line, Mend mend = Mend::kNone) {
  const std::size_t length = std::strlen(naming.hostPath);
  appendText(line, " (host path ");
  appendQuoted(line, naming.hostPath, length);
  appendText(line, ")");
  if (mend == Mend::kLineEnds) {
    appendLineEndsMend(line, naming.hostPath, length);
  } else if (mend == Mend::kDirListRecords) {
    // A DIR.LST has no lines to give a CR: its records come back from the
    // editor's lines only by the recipe that pads each to 96 bytes.
    appendText(line,
               "; mend a DIR.LST that a text editor saved with line ends as the README's "
               "\"Writing a DIR.LST record\" shows");
  }
  emitErrorLine(line);
  countCheckWarning();
}

// ---------------------------------------------------------------------------
// A listing source, byte by byte as the line-sequential reader takes it: a
// record begins after a CR, after a record that filled the record area, and
// at the start of the file; there LF and form-feed bytes are passed over and
// a 0x1A is the end. Anywhere else an LF is data.

struct LineScan {
  Handle handle;  // kNoHandle: no listing source is looked at
  Naming naming;
  std::uint64_t length;
  std::uint64_t scanned;    // bytes looked at so far
  std::uint64_t lineFeeds;  // every LF so far: the line number, less 1
  std::uint64_t looseFeeds;
  std::uint64_t firstLooseLine;
  std::size_t recordMax;
  std::size_t position;  // p, the record position, while in a record
  bool atRecordStart;
  bool done;  // the reader would read no further
};

LineScan lineScan;

// A warning of count places in the file named: "line 4 ends", "line 4 and
// 1 later line end", "line 4 and 2 later lines end", then what they do.
void warnOfFirstAndLater(const Naming& naming, const char* noun, std::uint64_t first,
                         std::uint64_t count, const char* verbForOne, const char* verbForMore,
                         const char* what, Mend mend) {
  ErrorLine line = naming.start;
  appendText(line, noun);
  appendText(line, " ");
  appendNumber(line, first);
  if (count > 1) {
    appendText(line, " and ");
    appendNumber(line, count - 1);
    appendText(line, " later ");
    appendText(line, noun);
    appendText(line, count > 2 ? "s " : " ");
    appendText(line, verbForMore);
  } else {
    appendText(line, " ");
    appendText(line, verbForOne);
  }
  appendText(line, what);
  emitWarning(naming, line, mend);
}

void finishLineScan() {
  LineScan& s = lineScan;
  if (s.looseFeeds > 0) {
    warnOfFirstAndLater(s.naming, "line", s.firstLooseLine, s.looseFeeds, "ends", "end",
                        " with LF alone, not CR LF (lines counted by LF ends): the run joins "
                        "the next line to it, and the LF goes into the DIR listing file as data",
                        Mend::kLineEnds);
  }
  s.handle = kNoHandle;
}

// A 0x1A where a record begins, at offset: the reader's end of the file.
void meetEndMark(std::uint64_t offset) {
  LineScan& s = lineScan;
  const std::uint64_t after = s.length - offset - 1;
  if (after > 0) {
    ErrorLine line = s.naming.start;
    appendText(line, "a 0x1A, the DOS end-of-file mark, begins line ");
    appendNumber(line, s.lineFeeds + 1);
    appendText(line, " (lines counted by LF ends): the run reads no further, and the ");
    appendNumber(line, after);
    appendText(
        line, after == 1 ? " byte after it is not converted" : " bytes after it are not converted");
    emitWarning(s.naming, line);
  }
  s.done = true;
}

// How many bytes from bytes[0, count) stand in a record before the next
// byte with a rule of its own (CR, LF, 0x1A, tab), the record's end
// included: at most recordMax - position.
std::size_t plainRun(const char* bytes, std::size_t count) {
  const LineScan& s = lineScan;
  const std::size_t room = s.recordMax - s.position;
  const std::size_t window = room < count ? room : count;
  std::size_t run = findFirstOf3(bytes, window, kCr, kLf, kEndMark);
  if (run > window) run = window;
  if (const void* tab = std::memchr(bytes, kTab, run)) {
    run = static_cast<std::size_t>(static_cast<const char*>(tab) - bytes);
  }
  return run;
}

void scanLines(const char* bytes, std::size_t count) {
  LineScan& s = lineScan;
  std::size_t i = 0;
  while (i < count && !s.done) {
    const char c = bytes[i];
    if (s.atRecordStart) {
      if (c == kLf || c == kFf) {
        s.lineFeeds += c == kLf;
        ++i;
        continue;
      }
      if (c == kEndMark) {
        meetEndMark(s.scanned + i);
        break;
      }
      s.atRecordStart = false;
      s.position = 0;
    }
    if (c == kCr) {
      s.atRecordStart = true;
      ++i;
    } else if (s.position >= s.recordMax) {
      s.atRecordStart = true;  // c begins the next record
    } else if (c == kLf) {
      if (s.looseFeeds++ == 0) s.firstLooseLine = s.lineFeeds + 1;
      ++s.lineFeeds;
      ++s.position;
      ++i;
    } else if (c == kEndMark) {
      s.done = true;  // inside a record: the read fails there, and the run stops
    } else if (c == kTab) {
      std::size_t stop = (s.position / kTabInterval + 1) * kTabInterval;
      if (stop > s.recordMax) stop = s.recordMax;
      s.position = stop;
      ++i;
    } else {
      const std::size_t run = plainRun(bytes + i, count - i);
      s.position += run;
      i += run;
    }
  }
  s.scanned += count;
  if (s.done || s.scanned >= s.length) finishLineScan();
}

// ---------------------------------------------------------------------------
// A DIR.LST: fixed records, no byte of which is a line end.

struct RecordScan {
  Handle handle;
  Naming naming;
  std::uint64_t length;
  std::uint64_t scanned;
  std::size_t recordLength;
  std::uint64_t firstRecord;  // the first record that holds a CR or LF, from 1
  std::uint64_t lastRecord;
  std::uint64_t records;  // how many do
};

RecordScan recordScan;

void finishRecordScan() {
  RecordScan& s = recordScan;
  if (s.records > 0) {
    warnOfFirstAndLater(s.naming, "record", s.firstRecord, s.records, "holds", "hold",
                        " CR or LF bytes: a DIR.LST has none, and line ends that a text editor "
                        "put in shift every record behind them",
                        Mend::kDirListRecords);
  }
  s.handle = kNoHandle;
}

void scanRecords(const char* bytes, std::size_t count) {
  RecordScan& s = recordScan;
  std::size_t at = 0;
  while (at < count) {
    at += findFirstOf3(bytes + at, count - at, kCr, kLf, kLf);
    if (at >= count) break;
    const std::uint64_t record = (s.scanned + at) / s.recordLength + 1;
    if (s.records == 0 || record != s.lastRecord) {
      if (s.records++ == 0) s.firstRecord = record;
      s.lastRecord = record;
    }
    ++at;
  }
  s.scanned += count;
  if (s.scanned >= s.length) finishRecordScan();
}

}  // namespace

void startContentScan(const FileDescription& file, const char* hostPath, Handle handle,
                      std::uint64_t length) {
  if (file.organisation == Organisation::kFixedLength) {
    RecordScan& s = recordScan;
    if (s.handle != kNoHandle) finishRecordScan();
    s = RecordScan{};
    s.handle = handle;
    startNaming(s.naming, file, hostPath);
    s.length = length;
    s.recordLength = file.maxRecordLength;
    if (length % s.recordLength != 0) {
      ErrorLine line = s.naming.start;
      appendText(line, "its size, ");
      appendNumber(line, length);
      appendText(line, " bytes, is no multiple of its record of ");
      appendNumber(line, s.recordLength);
      appendText(line,
                 ": a byte too many or too few shifts every record behind it, and the last "
                 "record is cut short");
      emitWarning(s.naming, line);
    }
    if (length == 0) s.handle = kNoHandle;
    return;
  }
  if (file.role == nullptr || std::strcmp(file.role, "listing source") != 0 || length == 0) return;
  LineScan& s = lineScan;
  if (s.handle != kNoHandle) finishLineScan();
  s = LineScan{};
  s.handle = handle;
  startNaming(s.naming, file, hostPath);
  s.length = length;
  s.recordMax = file.maxRecordLength;
  s.atRecordStart = true;
}

void scanReadBytes(Handle handle, const char* bytes, std::size_t count) {
  if (handle == kNoHandle) return;
  if (handle == lineScan.handle) {
    scanLines(bytes, count);
  } else if (handle == recordScan.handle) {
    scanRecords(bytes, count);
  }
}

}  // namespace textfile
