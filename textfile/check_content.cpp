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

// ---------------------------------------------------------------------------
// The DIR listing file the run would write, against the one there now.

// CR LF line ends in a stream of bytes given in parts.
struct LineCount {
  std::uint64_t ends;
  std::uint64_t bytes;
  std::uint64_t endedAt;  // the bytes up to the last end
  bool afterCr;           // the last byte given was a CR
};

void countLines(LineCount& count, const char* bytes, std::size_t length) {
  if (length == 0) return;
  if (count.afterCr && bytes[0] == kLf) {
    ++count.ends;
    count.endedAt = count.bytes + 1;
  }
  std::size_t at = 0;
  while (at < length) {
    const void* cr = std::memchr(bytes + at, kCr, length - at);
    if (cr == nullptr) break;
    at = static_cast<std::size_t>(static_cast<const char*>(cr) - bytes) + 1;
    if (at < length && bytes[at] == kLf) {
      ++count.ends;
      count.endedAt = count.bytes + at + 1;
      ++at;
    }
  }
  count.afterCr = bytes[length - 1] == kCr;
  count.bytes += length;
}

// count NUL bytes, a hole's: no line end, and no CR for an LF to follow.
void countNuls(LineCount& count, std::uint64_t nuls) {
  if (nuls == 0) return;
  count.afterCr = false;
  count.bytes += nuls;
}

// Lines of a whole file: its ends, and bytes behind the last one as one more.
std::uint64_t linesOf(const LineCount& count) {
  return count.ends + (count.bytes > count.endedAt ? 1 : 0);
}

struct Comparison {
  bool active;
  bool reported;   // a check's, with its line; else only whether it changed
  ErrorLine line;  // up to "the run would "
  bool replaces;   // a file is there now
  int oldFd = -1;  // -1 where none is open (not standard input's 0)
  int oldError;    // why it could not be opened or read, else 0
  char old[kBufferSize];
  std::size_t oldStart;
  std::size_t oldEnd;
  bool oldDone;  // read to its end
  // A file there now whose blocks do not cover its size has holes, which
  // hold NUL bytes alone: they are found with SEEK_DATA and SEEK_HOLE and
  // never read, so that the comparison costs what its data costs. It is
  // then read up to its size at the open.
  bool sparse;
  std::uint64_t oldSize;
  std::uint64_t oldAt;     // the file's bytes handed to the buffer so far
  std::uint64_t dataEnd;   // sparse: the end of the stretch of data at oldAt
  std::uint64_t holeLeft;  // sparse: bytes of the hole at oldAt not yet handed out
  bool differs;
  std::uint64_t differenceLine;
  LineCount written;  // the new listing
  LineCount before;   // the file there now, once they differ
};

Comparison comparison;
ListingComparison comparisonMade = ListingComparison::kNone;

// A sparse file there now, at oldAt after a stretch: the hole that begins
// there (holeLeft, 0 for none) and the stretch of data behind it (up to
// dataEnd), with the file's offset at that data. False at the end of the
// file or where the host fails. A file system that cannot tell its holes
// (EINVAL) has the rest of the file read as it is.
bool locateOld() {
  Comparison& c = comparison;
  if (c.oldAt >= c.oldSize) return false;
  std::uint64_t data = 0;
  int error = hostSeek(c.oldFd, c.oldAt, SEEK_DATA, data);
  if (error == ENXIO) {
    data = c.oldSize;  // a hole to the end
  } else if (error == EINVAL) {
    c.sparse = false;
    c.dataEnd = UINT64_MAX;
    return true;
  } else if (error != 0) {
    c.oldError = error;
    return false;
  }
  if (data < c.oldAt || data > c.oldSize) data = c.oldSize;  // changed meanwhile
  c.holeLeft = data - c.oldAt;
  c.dataEnd = data;
  if (data == c.oldSize) return true;
  std::uint64_t hole = 0;
  std::uint64_t back = 0;
  error = hostSeek(c.oldFd, data, SEEK_HOLE, hole);
  if (error == 0) error = hostSeek(c.oldFd, data, SEEK_SET, back);
  if (error != 0) {
    c.oldError = error;
    return false;
  }
  // A hole that is no longer behind the data (the file changed meanwhile)
  // leaves the rest to be read up to the size.
  c.dataEnd = hole > data && hole < c.oldSize ? hole : c.oldSize;
  return true;
}

// Makes at least one unread byte of the file there now available; false at
// its end or after a failed read. With holesInto, a hole is not handed out
// but counted there at once.
bool fillOld(LineCount* holesInto = nullptr) {
  Comparison& c = comparison;
  while (c.oldStart == c.oldEnd) {
    if (c.oldDone) return false;
    if (c.sparse && c.holeLeft == 0 && c.oldAt >= c.dataEnd && !locateOld()) {
      c.oldDone = true;
      return false;
    }
    if (c.holeLeft > 0) {
      if (holesInto != nullptr) {
        countNuls(*holesInto, c.holeLeft);
        c.oldAt += c.holeLeft;
        c.holeLeft = 0;
        continue;
      }
      const std::size_t part =
          c.holeLeft < sizeof c.old ? static_cast<std::size_t>(c.holeLeft) : sizeof c.old;
      std::memset(c.old, 0, part);
      c.holeLeft -= part;
      c.oldAt += part;
      c.oldStart = 0;
      c.oldEnd = part;
      return true;
    }
    std::size_t capacity = sizeof c.old;
    if (c.sparse && c.dataEnd - c.oldAt < capacity) {
      capacity = static_cast<std::size_t>(c.dataEnd - c.oldAt);
    }
    std::size_t got = 0;
    const int error = hostRead(c.oldFd, c.old, capacity, got);
    c.oldStart = 0;
    c.oldEnd = got;
    c.oldAt += got;
    if (error != 0) c.oldError = error;
    if (error != 0 || got == 0) c.oldDone = true;
  }
  return true;
}

// The files differ from here: the file there now is counted as the new one
// was so far, and from here on apart.
void markDifference() {
  Comparison& c = comparison;
  c.differs = true;
  c.differenceLine = c.written.ends + 1;
  c.before = c.written;
}

void closeOld() {
  Comparison& c = comparison;
  if (c.oldFd >= 0) hostClose(c.oldFd);
  c.oldFd = -1;
}

void appendLines(ErrorLine& line, std::uint64_t lines) {
  appendNumber(line, lines);
  appendText(line, lines == 1 ? " line" : " lines");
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

void setListingComparison(ListingComparison made) {
  comparisonMade = made;
}

bool startListingComparison(const FileDescription& file, const HostName& host, int folder,
                            const char* writtenName, const char* entryName) {
  if (comparisonMade == ListingComparison::kNone) return false;
  Comparison& c = comparison;
  closeOld();
  c.active = false;
  // Past the run's stop the run would write nothing more.
  if (checkStopped()) return false;
  c.active = true;
  c.reported = comparisonMade == ListingComparison::kReported;
  c.replaces = entryName[0] != '\0';
  c.oldError = 0;
  c.oldStart = c.oldEnd = 0;
  c.oldDone = !c.replaces;
  c.differs = !c.replaces;
  c.differenceLine = 0;
  c.sparse = false;
  c.oldSize = 0;
  c.oldAt = 0;
  c.dataEnd = UINT64_MAX;
  c.holeLeft = 0;
  c.written = LineCount{};
  c.before = LineCount{};

  if (c.reported) {
    ErrorLine& line = c.line;
    startErrorLine(line);
    appendText(line, "check: ");
    appendFileName(line, file);
    appendText(line, " at host path ");
    appendQuotedInFolder(line, host.path, host.folderLength, writtenName, std::strlen(writtenName));
    appendText(line, ": the run would ");
  }

  if (!c.replaces) return true;
  // The file there now is read as it is, never through a link, and never
  // waited on.
  constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  int fd = -1;
  int error = hostOpen(folder, entryName, kFlags, 0, fd);
  struct stat info {};
  if (error == 0) {
    error = hostStat(fd, info);
    if (error == 0 && !S_ISREG(info.st_mode)) error = EINVAL;
    if (error != 0) hostClose(fd);
  }
  if (error != 0) {
    c.oldError = error;
    c.oldDone = true;
    return true;
  }
  c.oldFd = fd;
  // The blocks a file holds, in units of 512 bytes, cover its size unless
  // it has holes: a file without holes costs no call more.
  c.oldSize = static_cast<std::uint64_t>(info.st_size);
  c.sparse = static_cast<std::uint64_t>(info.st_blocks) * 512 < c.oldSize;
  if (c.sparse) c.dataEnd = 0;
  return true;
}

void compareListingBytes(const char* bytes, std::size_t count) {
  Comparison& c = comparison;
  if (!c.active) return;
  while (!c.differs && count > 0) {
    if (!fillOld()) {
      markDifference();  // the file there now ends first
      break;
    }
    const std::size_t waiting = c.oldEnd - c.oldStart;
    const std::size_t part = waiting < count ? waiting : count;
    const char* old = c.old + c.oldStart;
    std::size_t same = part;
    if (std::memcmp(bytes, old, part) != 0) {
      same = 0;
      while (bytes[same] == old[same]) ++same;
    }
    if (c.reported) countLines(c.written, bytes, same);
    c.oldStart += same;
    bytes += same;
    count -= same;
    if (same < part) markDifference();
  }
  if (c.reported) countLines(c.written, bytes, count);
}

ListingOutcome finishListingComparison() {
  Comparison& c = comparison;
  if (!c.active) return ListingOutcome::kNotCompared;
  c.active = false;
  if (!c.reported) {
    // Only whether it changed: the file there now holds more where its
    // size says so, without the read that would meet its end.
    if (!c.differs && (c.oldStart != c.oldEnd || c.oldAt < c.oldSize)) c.differs = true;
    closeOld();
    if (!c.replaces) return ListingOutcome::kNew;
    return c.differs || c.oldError != 0 ? ListingOutcome::kChanged : ListingOutcome::kUnchanged;
  }
  if (!c.differs && fillOld()) markDifference();  // the new listing ends first
  if (c.differs) {
    // The rest of the file there now, counted; its holes in one step each.
    while (fillOld(&c.before)) {
      countLines(c.before, c.old + c.oldStart, c.oldEnd - c.oldStart);
      c.oldStart = c.oldEnd;
    }
  }
  closeOld();
  if (checkStopped()) return ListingOutcome::kNotCompared;
  ErrorLine& line = c.line;
  ListingOutcome outcome = ListingOutcome::kChanged;
  if (!c.replaces) {
    outcome = ListingOutcome::kNew;
    appendText(line, "create it (");
    appendLines(line, linesOf(c.written));
    appendText(line, ")");
  } else if (c.oldError != 0) {
    appendText(line, "replace it (the file there now could not be read to compare: ");
    appendText(line, errorText(c.oldError));
    appendText(line, ")");
  } else if (!c.differs) {
    outcome = ListingOutcome::kUnchanged;
    appendText(line, "replace it: unchanged");
  } else {
    appendText(line, "replace it: ");
    appendLines(line, linesOf(c.before));
    appendText(line, " now, ");
    appendNumber(line, linesOf(c.written));
    appendText(line, " after, first difference at line ");
    appendNumber(line, c.differenceLine);
  }
  emitErrorLine(line);
  return outcome;
}

}  // namespace textfile
