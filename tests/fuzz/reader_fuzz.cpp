// Fuzz target: the record file service's readers over arbitrary file bytes.
//
// Each input becomes a file in the current directory, which is then read to
// its end once for every way the board's files are opened for input:
// line-sequential with the record lengths 78 (DIR listing file), 80
// (zazeduv.cnf, PCBOARD.DAT, CNAMES) and 256 (QVFILES.BBS), and fixed-length
// with 96 (DIR.LST). Every read is held against a plain byte-by-byte reading
// of the line rules (LF and form feed passed over where a record begins, CR
// ends the line, a full record ends it early, 0x1A ends the file at a line
// start and breaks it inside a line, a tab moves to the next stop of 8), and
// the reading stops at the first status other than "00", as a module does.
// Each read is made as the modules make it: the quick step of their record
// length first (80 and 256), whose copy must hold the record too, then
// readNext where it makes none.
//
// Checked on every read: the status is one the service may give a reader
// ("00", "10", "9" + 18, or "9" + 30 for a host failure), the record area
// is filled to exactly the record length and not one byte beyond it (a guard
// follows the area), the record and its length are those of the line rules,
// and the reading always ends. After "10" a further read gives "10" again.
//
// Input layout: the bytes are the file's content. One input in 32 has a
// filler of whole lines put in front (byte 0 then gives its offset), so that
// the content starts a few bytes before the end of the service's 64 KiB
// buffer and the reads cross the buffer boundary inside the content.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "textfile/record_file.h"
#include "textfile/record_file_quick.h"

namespace {

using textfile::FileStatus;
using textfile::Organisation;

constexpr unsigned char kCarriageReturn = 0x0D;
constexpr unsigned char kLineFeed = 0x0A;
constexpr unsigned char kFormFeed = 0x0C;
constexpr unsigned char kTab = 0x09;
constexpr unsigned char kEndOfText = 0x1A;
constexpr std::size_t kTabInterval = 8;
constexpr std::size_t kLastTabStop = 256;

constexpr std::size_t kGuardWidth = 64;
constexpr unsigned char kGuardByte = 0xA5;
constexpr std::size_t kMaxContent = 1 << 20;
constexpr std::size_t kFillerLineWidth = 100;

[[noreturn]] void fault(const char* what, std::size_t readNumber, std::size_t recordLength) {
  std::fprintf(stderr, "reader fault (record length %zu, read %zu): %s\n", recordLength, readNumber,
               what);
  std::abort();
}

// How a board file is opened for input.
struct ReaderSettings {
  Organisation organisation;
  std::uint16_t maxRecordLength;
};

constexpr ReaderSettings kReaders[] = {
    {Organisation::kLineSequential, 78},
    {Organisation::kLineSequential, 80},
    {Organisation::kLineSequential, 256},
    {Organisation::kFixedLength, 96},
};

// The expected reading: the file's bytes and the place of the next read.
struct ExpectedFile {
  const unsigned char* bytes;
  std::size_t size;
  std::size_t position;
  bool atEnd;
};

FileStatus badLastLine() {
  return textfile::failure(textfile::kBadLastLine);
}

// One read of a line-sequential file, step by step as the line rules say.
FileStatus expectedLine(ExpectedFile& file, std::size_t recordMax, char* area,
                        std::uint16_t& length) {
  if (file.atEnd) return textfile::kAtEnd;
  while (file.position < file.size &&
         (file.bytes[file.position] == kLineFeed || file.bytes[file.position] == kFormFeed)) {
    ++file.position;
  }
  if (file.position == file.size) {
    file.atEnd = true;
    return textfile::kAtEnd;  // the record area is left as it was
  }
  std::memset(area, ' ', recordMax);
  std::size_t p = 0;
  std::size_t n = 0;
  for (;;) {
    if (file.position == file.size) return badLastLine();
    unsigned char c = file.bytes[file.position];
    if (c == kCarriageReturn) {
      ++file.position;
      length = static_cast<std::uint16_t>(n);
      return textfile::kSuccess;
    }
    if (p >= recordMax) {
      length = static_cast<std::uint16_t>(n);
      return textfile::kSuccess;
    }
    ++file.position;
    ++n;
    if (c == kEndOfText) {
      if (p != 0) return badLastLine();
      file.atEnd = true;
      return textfile::kAtEnd;
    }
    if (c == kTab) {
      if (p < kLastTabStop) p = (p / kTabInterval + 1) * kTabInterval;
      continue;
    }
    area[p++] = static_cast<char>(c);
  }
}

// One read of a file of fixed-length records: the next bytes as they stand;
// a part of a record at the end is a broken last record.
FileStatus expectedFixed(ExpectedFile& file, std::size_t recordMax, char* area,
                         std::uint16_t& length) {
  if (file.atEnd || file.position == file.size) {
    file.atEnd = true;
    return textfile::kAtEnd;
  }
  std::size_t left = file.size - file.position;
  if (left < recordMax) {
    file.atEnd = true;
    return badLastLine();
  }
  std::memcpy(area, file.bytes + file.position, recordMax);
  file.position += recordMax;
  length = static_cast<std::uint16_t>(recordMax);
  return textfile::kSuccess;
}

// One read as a module makes it.
textfile::ServiceResult readAsAModule(textfile::Handle handle, std::size_t recordMax, char* area,
                                      std::uint16_t& length, std::size_t readNumber) {
  char copy[textfile::kMaxRecordLength];
  bool made = false;
  if (recordMax == 80) made = textfile::readNextQuickly<80>(handle, area, copy, length);
  if (recordMax == 256) made = textfile::readNextQuickly<256>(handle, area, copy, length);
  if (!made) return textfile::readNext(handle, area, length);
  if (std::memcmp(copy, area, recordMax) != 0) {
    fault("the quick step's copy differs from its record", readNumber, recordMax);
  }
  return textfile::succeeded();
}

bool isReaderStatus(FileStatus status) {
  return status == textfile::kSuccess || status == textfile::kAtEnd ||
         status == textfile::failure(textfile::kBadLastLine) ||
         status == textfile::failure(textfile::kHostFailure);
}

// The input file, by its host name and as the name field a module gives.
char hostName[32];
char nameField[30];
std::uint16_t nameLength = 0;
unsigned char content[kMaxContent];

void writeWholeFile(const unsigned char* bytes, std::size_t size) {
  int fd = ::open(hostName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) fault("cannot create the input file", 0, 0);
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, bytes + done, size - done);
    if (n <= 0) fault("cannot write the input file", 0, 0);
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

// Whole lines of filler (at most a CR where only one byte is left), so that
// the content begins at a line start.
std::size_t putFiller(unsigned char* out, std::size_t size) {
  std::size_t at = 0;
  while (at < size) {
    std::size_t line = size - at < kFillerLineWidth ? size - at : kFillerLineWidth;
    if (line == 1) {
      out[at++] = kCarriageReturn;
      continue;
    }
    std::memset(out + at, 'F', line - 2);
    out[at + line - 2] = kCarriageReturn;
    out[at + line - 1] = kLineFeed;
    at += line;
  }
  return at;
}

void readToTheEnd(const ReaderSettings& reader, std::size_t size) {
  const std::size_t recordMax = reader.maxRecordLength;
  textfile::FileDescription description{nameField, static_cast<std::uint16_t>(sizeof nameField),
                                        nameLength, reader.organisation, reader.maxRecordLength};
  textfile::Handle handle = textfile::kNoHandle;
  if (!(textfile::openInput(description, handle).status == textfile::kSuccess)) {
    fault("the input file does not open", 0, recordMax);
  }

  alignas(8) char area[textfile::kMaxRecordLength + kGuardWidth];
  char expectedArea[textfile::kMaxRecordLength];
  std::memset(area, 'x', recordMax);
  std::memset(expectedArea, 'x', recordMax);
  std::memset(area + recordMax, static_cast<char>(kGuardByte), kGuardWidth);
  ExpectedFile expected{content, size, 0, false};

  // Every record takes at least one byte, so a reading that goes on longer
  // than this never ends.
  const std::size_t readLimit = size + 2;
  FileStatus status = textfile::kSuccess;
  std::size_t reads = 0;
  while (status == textfile::kSuccess) {
    if (++reads > readLimit) fault("the reading does not end", reads, recordMax);
    std::uint16_t length = 0xFFFF;
    std::uint16_t expectedLength = 0xFFFF;
    textfile::ServiceResult result = readAsAModule(handle, recordMax, area, length, reads);
    status = result.status;
    FileStatus expectedStatus =
        reader.organisation == Organisation::kFixedLength
            ? expectedFixed(expected, recordMax, expectedArea, expectedLength)
            : expectedLine(expected, recordMax, expectedArea, expectedLength);
    for (std::size_t i = 0; i < kGuardWidth; ++i) {
      if (static_cast<unsigned char>(area[recordMax + i]) != kGuardByte) {
        fault("a read wrote beyond the record area", reads, recordMax);
      }
    }
    if (!isReaderStatus(status)) fault("a status no reader may give", reads, recordMax);
    if (status == textfile::failure(textfile::kHostFailure)) break;
    if (!(status == expectedStatus)) fault("the status breaks the line rules", reads, recordMax);
    if (status == textfile::kSuccess || status == textfile::kAtEnd) {
      if (std::memcmp(area, expectedArea, recordMax) != 0) {
        fault("the record breaks the line rules", reads, recordMax);
      }
    }
    if (status == textfile::kSuccess && length != expectedLength) {
      fault("the record length breaks the line rules", reads, recordMax);
    }
  }
  if (status == textfile::kAtEnd) {
    std::uint16_t length = 0;
    if (!(textfile::readNext(handle, area, length).status == textfile::kAtEnd)) {
      fault("a read after the end does not give the end again", reads + 1, recordMax);
    }
  }
  if (!(textfile::closeFile(handle).status == textfile::kSuccess)) {
    fault("the input file does not close", reads, recordMax);
  }
}

}  // namespace

// One file per process, so that parallel fuzzing jobs in one folder do not
// share it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  int length = std::snprintf(hostName, sizeof hostName, "RD%d.TXT", static_cast<int>(::getpid()));
  std::memset(nameField, ' ', sizeof nameField);
  std::memcpy(nameField, hostName, static_cast<std::size_t>(length));
  nameLength = static_cast<std::uint16_t>(length);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // One input in 32, picked by a sum over all its bytes, has filler in
  // front, ending byte 0's count (0 to 127) of bytes before the end of the
  // buffer. A filler run is slow, and a plain test of a byte would have the
  // fuzzer put that byte everywhere.
  std::size_t filler = 0;
  std::size_t skip = 0;
  std::uint32_t sum = 2166136261u;  // FNV-1a
  for (std::size_t i = 0; i < size; ++i) sum = (sum ^ data[i]) * 16777619u;
  if (sum >> 27 == 0) {
    filler = textfile::kBufferSize - (data[0] & 0x7F);
    skip = 1;
  }
  std::size_t body = size - skip;
  if (filler + body > kMaxContent) body = kMaxContent - filler;
  std::size_t total = putFiller(content, filler);
  std::memcpy(content + total, data + skip, body);
  total += body;
  writeWholeFile(content, total);

  for (const ReaderSettings& reader : kReaders) readToTheEnd(reader, total);
  return 0;
}
