// Listing conversion: one directory's listing source QVFILES.BBS becomes its
// DIR listing file, made anew: heading, rule, and the lines the entry layout
// makes from every record after the preamble.
#include <cstring>

#include "driver/driver_fields.h"
#include "driver/entry_layout.h"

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
  std::memcpy(f.sourceRecord.text.data(), f.listingSourceBlock.data.data(), kSourceRecordWidth);
  f.sourceRecord.text[kSourceTextWidth - 1] = ' ';
  f.sourceRecord.length = fileio::recordLengthOf(f.listingSourceBlock);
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

  f.sourceRecord.text.fill(' ');
  while (!holdsZipExtension(f.sourceRecord) && f.sourceEof == kNo) readSourceRecord();

  writeDirLine(kHeadingLine);
  writeDirLine(kRuleLine);
  if (f.sourceEof == kYes) {
    printLine("         *****  no input to process  *****");
  } else {
    while (f.sourceEof == kNo) {
      layoutRecord();
      readSourceRecord();
    }
  }
  callModule<fileio::IOQVF>(kClose, f.listingSourceBlock);
  callModule<fileio::IODIR>(kClose, f.directoryFileBlock);
}

}  // namespace driver
