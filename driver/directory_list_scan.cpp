// Directory-list scan: each 96-byte record of a conference's DIR.LST names a
// directory's DIR listing file, its path (where QVFILES.BBS lies) and its
// description; each becomes a DirectoryJob converted before the next read.
#include <cstring>

#include "driver/driver_fields.h"
#include "textfile/progress.h"
#include "textfile/summary.h"

namespace driver {
namespace {

using fileio::kClose;
using fileio::kOpen;
using fileio::kRead;

// Handling the next directory record: reads it and converts its directory
// (convertListing, the whole of one directory's work); at the end of DIR.LST
// it sets dirListEof instead.
void handleNextDirectory() {
  RunFields& f = runFields;
  callModule<fileio::IOLST>(kRead, f.directoryListBlock);
  if (fileio::atEndOfFile(f.directoryListBlock)) {
    f.dirListEof = kYes;
    return;
  }
  if (!takeDirectory(f.directoryListBlock.data.data(), f.dirRecord, f.sourceNameWork, f.job)) {
    abortDirectoryList("0230-SCAN-CNM error", "No space at end of LST directory definition",
                       nameIn(f.dirListName, f.dirListNameLength),
                       "its DIR listing file name fills all 30 of its characters with no space "
                       "after it");
    // Only a check comes back: the rest of this DIR.LST is not read.
    f.dirListEof = kYes;
    return;
  }
  textfile::progressDirectory(f.conferenceNumber);
  textfile::tallyDirectory();
  convertListing(f.job);
}

}  // namespace

bool takeDirectory(const char* data, std::array<char, kDirRecordFieldWidth>& recordField,
                   std::array<char, kSourceNameWorkWidth>& work, DirectoryJob& job) {
  fileio::nameNextDirectory();
  std::memcpy(recordField.data(), data, kDirRecordWidth);
  std::memset(recordField.data() + kDirRecordWidth, ' ', kDirRecordFieldWidth - kDirRecordWidth);
  const char* record = recordField.data();
  const char* dirFileName = record + kDirFileNameStart - 1;
  const std::size_t nameLength = firstSpace(dirFileName, kDirFileNameWidth);
  // QVFILES.BBS goes straight behind the directory path, at its first space.
  std::memcpy(work.data(), record + kDirectoryPathStart - 1, kDirectoryPathWidth);
  std::memset(work.data() + kDirectoryPathWidth, ' ', kSourceNameWorkWidth - kDirectoryPathWidth);
  const std::size_t pathLength = firstSpace(work.data(), kSourceNameWorkWidth);
  std::memcpy(work.data() + pathLength, kListingSourceFile.data(), kListingSourceFile.size());

  std::memcpy(job.sourceName.data(), work.data(), kSourceNameWorkWidth);
  std::memset(job.sourceName.data() + kSourceNameWorkWidth, ' ',
              kSourceNameWidth - kSourceNameWorkWidth);
  job.sourceNameLength = static_cast<std::uint16_t>(pathLength + kListingSourceFile.size());
  std::memcpy(job.dirFileName.data(), dirFileName, kDirFileNameWidth);
  job.dirFileNameLength = static_cast<std::uint16_t>(nameLength);
  std::memcpy(job.description.data(), record + kDirDescriptionStart - 1, kDirDescriptionWidth);
  return nameLength < kDirFileNameWidth;
}

void scanDirectoryList() {
  RunFields& f = runFields;
  f.dirListEof = kNo;
  fileio::setNameView(f.directoryListBlock, f.dirListName.data(), f.dirListNameLength);
  // Only a check comes back from a failed open, and goes on with the next
  // conference.
  if (!callGoesThrough<fileio::IOLST>(kOpen, f.directoryListBlock)) return;
  while (f.dirListEof == kNo) handleNextDirectory();
  callModule<fileio::IOLST>(kClose, f.directoryListBlock);
}

}  // namespace driver
