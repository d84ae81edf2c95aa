// The comparison of each DIR listing file with the file there now
// (listing_comparison.h).
#include "textfile/listing_comparison.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "textfile/diagnostics.h"
#include "textfile/host.h"
#include "textfile/service_limits.h"
#include "textfile/status.h"

namespace textfile {
namespace {

// The line end that the writer puts behind every line.
constexpr char kCr = 0x0D;
constexpr char kLf = 0x0A;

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
  bool keepable;   // -u: the run keeps the file there now if nothing changed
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
  FileStamp oldStamp;      // the file there now as the comparison opened it
  std::uint64_t oldAt;     // the file's bytes handed to the buffer so far
  std::uint64_t dataEnd;   // sparse: the end of the stretch of data at oldAt
  std::uint64_t holeLeft;  // sparse: bytes of the hole at oldAt not yet handed out
  bool differs;
  std::uint64_t differenceLine;
  LineCount written;  // the new listing
  LineCount before;   // the file there now, once they differ
};

// The comparison's state, one object for the process.
struct ComparisonState {
  Comparison current;  // the DIR listing file open for output now
  ListingComparison made = ListingComparison::kNone;
  bool keepingUnchanged = false;
};

ComparisonState compare;

// A sparse file there now, at oldAt after a stretch: the hole that begins
// there (holeLeft, 0 for none) and the stretch of data behind it (up to
// dataEnd), with the file's offset at that data. False at the end of the
// file or where the host fails. A file system that cannot tell its holes
// (EINVAL) has the rest of the file read as it is.
bool locateOld() {
  Comparison& c = compare.current;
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
  Comparison& c = compare.current;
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
  Comparison& c = compare.current;
  c.differs = true;
  c.differenceLine = c.written.ends + 1;
  c.before = c.written;
}

void closeOld() {
  Comparison& c = compare.current;
  if (c.oldFd >= 0) hostClose(c.oldFd);
  c.oldFd = -1;
}

void appendLines(ErrorLine& line, std::uint64_t lines) {
  appendNumber(line, lines);
  appendText(line, lines == 1 ? " line" : " lines");
}

}  // namespace

void setListingComparison(ListingComparison made) {
  compare.made = made;
}

void setKeepUnchanged(bool keep) {
  compare.keepingUnchanged = keep;
}

bool keepUnchanged() {
  return compare.keepingUnchanged;
}

bool startListingComparison(const FileDescription& file, const HostName& host, int folder,
                            const char* writtenName, const char* entryName, bool pastStop) {
  if (compare.made == ListingComparison::kNone && !compare.keepingUnchanged) return false;
  Comparison& c = compare.current;
  closeOld();
  c.active = false;
  // Past the run's stop the run would write nothing more.
  if (pastStop) return false;
  c.active = true;
  c.reported = compare.made == ListingComparison::kReported;
  c.replaces = entryName[0] != '\0';
  // A file found only under another spelling is a case twin, which the
  // replacement removes: it is never kept in place of the name as written.
  c.keepable = compare.keepingUnchanged && c.replaces && std::strcmp(entryName, writtenName) == 0;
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
  c.oldStamp = stampOf(info);
  // The blocks a file holds, in units of 512 bytes, cover its size unless
  // it has holes: a file without holes costs no call more.
  c.oldSize = static_cast<std::uint64_t>(info.st_size);
  c.sparse = static_cast<std::uint64_t>(info.st_blocks) * 512 < c.oldSize;
  if (c.sparse) c.dataEnd = 0;
  return true;
}

void compareListingBytes(const char* bytes, std::size_t count) {
  Comparison& c = compare.current;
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

ListingOutcome finishListingComparison(bool pastStop) {
  Comparison& c = compare.current;
  if (!c.active) return ListingOutcome::kNotCompared;
  c.active = false;
  if (!c.reported) {
    // Only whether it changed: the file there now holds more where its
    // size says so, without the read that would meet its end.
    if (!c.differs && (c.oldStart != c.oldEnd || c.oldAt < c.oldSize)) c.differs = true;
    closeOld();
    if (!c.replaces) return ListingOutcome::kNew;
    if (c.differs || c.oldError != 0) return ListingOutcome::kChanged;
    return c.keepable ? ListingOutcome::kKeepable : ListingOutcome::kUnchanged;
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
  if (pastStop) return ListingOutcome::kNotCompared;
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
    outcome = c.keepable ? ListingOutcome::kKeepable : ListingOutcome::kUnchanged;
    appendText(line, c.keepable ? "keep it: unchanged" : "replace it: unchanged");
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

bool comparedFileStillThere(int folder, const char* name) {
  const Comparison& c = compare.current;
  struct stat now;
  if (hostStatAt(folder, name, now, false) != 0) return false;
  return S_ISREG(now.st_mode) && sameStamp(stampOf(now), c.oldStamp);
}

void resetListingComparison() {
  closeOld();
  compare = ComparisonState{};
}

}  // namespace textfile
