// The check's warnings of the bytes of the files read (content_warnings.h).
#include "board/content_warnings.h"

#include <cstdint>
#include <cstring>

#include "textfile/diagnostics.h"
#include "textfile/dry_run.h"
#include "textfile/read_watch.h"
#include "textfile/service_limits.h"

namespace board {
namespace {

using textfile::ErrorLine;
using textfile::FileDescription;
using textfile::Handle;
using textfile::kNoHandle;

// What a file's warnings start with, and the host path they end with: the
// module's name field is its record area again after the open.
struct Naming {
  ErrorLine start;  // "zazeduv: check: warning: ROLE \"NAME\": "
  char hostPath[textfile::kMaxHostPath];
};

// The files watched now: a listing source and a fixed-record file.
struct Watched {
  Naming lines;
  Naming records;
};
Watched watched;

void startNaming(Naming& naming, const FileDescription& file, const char* hostPath) {
  textfile::startCheckWarning(naming.start);
  textfile::appendFileName(naming.start, file);
  textfile::appendText(naming.start, ": ");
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
  textfile::appendText(line, " (host path ");
  textfile::appendQuoted(line, naming.hostPath, length);
  textfile::appendText(line, ")");
  if (mend == Mend::kLineEnds) {
    textfile::appendLineEndsMend(line, naming.hostPath, length);
  } else if (mend == Mend::kDirListRecords) {
    // A DIR.LST has no lines to give a CR: its records come back from the
    // editor's lines only by the recipe that pads each to 96 bytes.
    textfile::appendText(line,
                         "; mend a DIR.LST that a text editor saved with line ends as the "
                         "README's \"Writing a DIR.LST record\" shows");
  }
  textfile::emitErrorLine(line);
  textfile::countCheckWarning();
}

// A warning of count places in the file named: "line 4 ends", "line 4 and
// 1 later line end", "line 4 and 2 later lines end", then what they do.
void warnOfFirstAndLater(const Naming& naming, const char* noun, std::uint64_t first,
                         std::uint64_t count, const char* verbForOne, const char* verbForMore,
                         const char* what, Mend mend) {
  ErrorLine line = naming.start;
  textfile::appendText(line, noun);
  textfile::appendText(line, " ");
  textfile::appendNumber(line, first);
  if (count > 1) {
    textfile::appendText(line, " and ");
    textfile::appendNumber(line, count - 1);
    textfile::appendText(line, " later ");
    textfile::appendText(line, noun);
    textfile::appendText(line, count > 2 ? "s " : " ");
    textfile::appendText(line, verbForMore);
  } else {
    textfile::appendText(line, " ");
    textfile::appendText(line, verbForOne);
  }
  textfile::appendText(line, what);
  emitWarning(naming, line, mend);
}

// The listing source's warnings, in the order its reader met them, and the
// end of its watch.
void tellLineWatch() {
  const textfile::LineWatch& watch = textfile::lineWatch();
  const Naming& naming = watched.lines;
  if (watch.endMarkLine > 0) {
    ErrorLine line = naming.start;
    textfile::appendText(line, "a 0x1A, the DOS end-of-file mark, begins line ");
    textfile::appendNumber(line, watch.endMarkLine);
    textfile::appendText(line, " (lines counted by LF ends): the run reads no further, and the ");
    textfile::appendNumber(line, watch.bytesAfterEndMark);
    textfile::appendText(line, watch.bytesAfterEndMark == 1 ? " byte after it is not converted"
                                                            : " bytes after it are not converted");
    emitWarning(naming, line);
  }
  if (watch.looseFeeds > 0) {
    warnOfFirstAndLater(naming, "line", watch.firstLooseLine, watch.looseFeeds, "ends", "end",
                        " with LF alone, not CR LF (lines counted by LF ends): the run joins "
                        "the next line to it, and the LF goes into the DIR listing file as data",
                        Mend::kLineEnds);
  }
  textfile::endLineWatch();
}

void tellRecordWatch() {
  const textfile::RecordWatch& watch = textfile::recordWatch();
  if (watch.records > 0) {
    warnOfFirstAndLater(watched.records, "record", watch.firstRecord, watch.records, "holds",
                        "hold",
                        " CR or LF bytes: a DIR.LST has none, and line ends that a text editor "
                        "put in shift every record behind them",
                        Mend::kDirListRecords);
  }
  textfile::endRecordWatch();
}

}  // namespace

void watchContent(const FileDescription& file, const textfile::OpenedInput& input, Handle handle) {
  if (input.organisation == textfile::Organisation::kFixedLength) {
    // A watch that its reader never finished (a read the host failed) is
    // told as far as it got.
    if (textfile::recordWatch().handle != kNoHandle) tellRecordWatch();
    startNaming(watched.records, file, input.host->path);
    if (input.length % input.recordLength != 0) {
      ErrorLine line = watched.records.start;
      textfile::appendText(line, "its size, ");
      textfile::appendNumber(line, input.length);
      textfile::appendText(line, " bytes, is no multiple of its record of ");
      textfile::appendNumber(line, input.recordLength);
      textfile::appendText(line,
                           ": a byte too many or too few shifts every record behind it, and the "
                           "last record is cut short");
      emitWarning(watched.records, line);
    }
    if (input.length > 0) textfile::watchReads(handle);
    return;
  }
  if (file.role == nullptr || std::strcmp(file.role, "listing source") != 0 || input.length == 0) {
    return;
  }
  if (textfile::lineWatch().handle != kNoHandle) tellLineWatch();
  startNaming(watched.lines, file, input.host->path);
  textfile::watchReads(handle);
}

void tellContent(Handle handle) {
  if (handle == kNoHandle) return;
  const textfile::LineWatch& lines = textfile::lineWatch();
  if (lines.handle == handle && lines.finished) tellLineWatch();
  const textfile::RecordWatch& records = textfile::recordWatch();
  if (records.handle == handle && records.finished) tellRecordWatch();
}

}  // namespace board
