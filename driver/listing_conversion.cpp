// Listing conversion: one directory's listing source QVFILES.BBS becomes its
// DIR listing file, made anew: heading, rule, and the lines the entry layout
// makes from every record after the preamble.
#include <cstring>

#include "driver/driver_fields.h"
#include "driver/entry_layout.h"
#include "textfile/diagnostics.h"
#include "textfile/dry_run.h"

namespace driver {
namespace {

using fileio::kClose;
using fileio::kDelete;
using fileio::kOpen;
using fileio::kOpenOutput;
using fileio::kRead;
using fileio::kWrite;

constexpr std::string_view kHeadingLine =
    "Filename       Size      Date    Description of File Contents                 ";
constexpr std::string_view kRuleLine =
    "============ ========  ========  ============================================ ";
static_assert(kHeadingLine.size() == kDirLineWidth && kRuleLine.size() == kDirLineWidth);

void readSourceRecord() {
  RunFields& f = runFields;
  callModule<fileio::IOQVF>(kRead, f.listingSourceBlock);
  if (fileio::atEndOfFile(f.listingSourceBlock)) f.sourceEof = kYes;
  // Position 257 keeps the space that the fill in front of the preamble
  // put there: no read reaches it.
  std::memcpy(f.sourceRecord.text.data(), f.listingSourceBlock.data.data(), kSourceRecordWidth);
  f.sourceRecord.length = fileio::recordLengthOf(f.listingSourceBlock);
}

// What the check notes of one listing source; nothing of it changes the
// exit status.
struct CheckNotes {
  std::uint32_t leftOutEntries;  // lines shaped like entries in front of the first entry
  std::uint32_t firstLeftOut;    // the line of the first of them
  std::uint32_t textEntries;     // lines shaped like entries, laid out as text
  std::uint32_t bareEntries;     // entries without a description
};

void noteRecord(const SourceRecord& record, CheckNotes& notes) {
  if (shapedLikeEntry(record)) ++notes.textEntries;
  if (lacksDescription(record)) ++notes.bareEntries;
}

// The check's skip of the preamble: as the run's, and it counts the lines
// shaped like file entries that the skip leaves out of the DIR listing file.
void skipPreambleNoting(CheckNotes& notes) {
  RunFields& f = runFields;
  std::uint32_t lineNumber = 0;
  while (!holdsZipExtension(f.sourceRecord) && f.sourceEof == kNo) {
    readSourceRecord();
    if (f.sourceEof == kYes) break;
    ++lineNumber;
    if (shapedLikeEntry(f.sourceRecord) && notes.leftOutEntries++ == 0) {
      notes.firstLeftOut = lineNumber;
    }
  }
}

// One note line: count, then one or many, then what follows (if anything).
void emitNote(const DirectoryJob& job, std::uint32_t count, const char* one, const char* many,
              const char* behind = nullptr, std::uint32_t behindNumber = 0,
              const char* last = nullptr) {
  if (count == 0) return;
  const textfile::FileDescription source{
      job.sourceName.data(), kSourceNameWidth,
      job.sourceNameLength,  textfile::Organisation::kLineSequential,
      kSourceRecordWidth,    "listing source"};
  textfile::ErrorLine line;
  textfile::startCheckNote(line);
  textfile::appendFileName(line, source);
  textfile::appendText(line, ": ");
  textfile::appendNumber(line, count);
  textfile::appendText(line, count == 1 ? one : many);
  if (behind != nullptr) {
    textfile::appendText(line, behind);
    textfile::appendNumber(line, behindNumber);
    textfile::appendText(line, last);
  }
  textfile::emitErrorLine(line);
}

void emitNotes(const DirectoryJob& job, const CheckNotes& notes) {
  // Past the point where the run would stop, only warnings and problems.
  if (textfile::checkStopped()) return;
  emitNote(job, notes.leftOutEntries,
           " line shaped like a file entry stands in front of the first \".ZIP\" entry",
           " lines shaped like file entries stand in front of the first \".ZIP\" entry",
           notes.leftOutEntries == 1 ? ", at line " : ", the first at line ", notes.firstLeftOut,
           notes.leftOutEntries == 1 ? ": the run leaves it out of the DIR listing file"
                                     : ": the run leaves them out of the DIR listing file");
  emitNote(job, notes.textEntries,
           " line shaped like a file entry has no \".ZIP\" in positions 2-9: the run lays it "
           "out as text",
           " lines shaped like file entries have no \".ZIP\" in positions 2-9: the run lays "
           "them out as text");
  emitNote(job, notes.bareEntries, " file entry has no description",
           " file entries have no description");
}

void writeDirLine(std::string_view line) {
  RunFields& f = runFields;
  std::memcpy(f.directoryFileBlock.data.data(), line.data(), kDirLineWidth);
  callModule<fileio::IODIR>(kWrite, f.directoryFileBlock);
}

}  // namespace

void convertListing(const DirectoryJob& job) {
  RunFields& f = runFields;
  printField("     ");
  printLine(field(job.description));
  f.sourceEof = kNo;

  // The listing source is opened first, so that a directory without one
  // stops the run before its old DIR listing file is touched.
  // Only a check comes back from a failed request here, and goes on with
  // the next directory.
  fileio::setNameView(f.listingSourceBlock, job.sourceName.data(), job.sourceNameLength);
  if (!callGoesThrough<fileio::IOQVF>(kOpen, f.listingSourceBlock)) return;
  fileio::setNameView(f.directoryFileBlock, job.dirFileName.data(), job.dirFileNameLength);
  // The delete removes nothing yet: the old DIR listing file stays whole
  // until the close puts the new one in its place. It leaves the block as
  // it was, name view and all, for the open.
  if (!callGoesThrough<fileio::IODIR>(kDelete, f.directoryFileBlock) ||
      !callGoesThrough<fileio::IODIR>(kOpenOutput, f.directoryFileBlock)) {
    callModule<fileio::IOQVF>(kClose, f.listingSourceBlock);
    return;
  }

  // The check notes what the skip and the layout make of each record, in
  // loops of its own, so that the run's loops stay as they are.
  const bool noting = f.checkNotes == kYes;
  CheckNotes notes{};
  f.sourceRecord.text.fill(' ');
  if (noting) {
    skipPreambleNoting(notes);
  } else {
    while (!holdsZipExtension(f.sourceRecord) && f.sourceEof == kNo) readSourceRecord();
  }

  writeDirLine(kHeadingLine);
  writeDirLine(kRuleLine);
  if (f.sourceEof == kYes) {
    printLine("         *****  no input to process  *****");
  } else if (noting) {
    while (f.sourceEof == kNo) {
      noteRecord(f.sourceRecord, notes);
      layoutRecord();
      readSourceRecord();
    }
  } else {
    while (f.sourceEof == kNo) {
      layoutRecord();
      readSourceRecord();
    }
  }
  if (noting) emitNotes(job, notes);
  callModule<fileio::IOQVF>(kClose, f.listingSourceBlock);
  callModule<fileio::IODIR>(kClose, f.directoryFileBlock);
}

}  // namespace driver
