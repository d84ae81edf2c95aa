// Conference scan: CNAMES is read in passes of up to 500 conferences. A pass
// opens CNAMES, skips the conferences of earlier passes, fills the table,
// closes CNAMES, and only then processes the table's conferences in order.
#include <cstring>

#include "driver/driver_fields.h"
#include "textfile/decimal.h"
#include "textfile/summary.h"

namespace driver {
namespace {

using fileio::kClose;
using fileio::kOpen;

void readConferenceLine() {
  readSettingsLine<fileio::IOCNM>(runFields.conferenceNamesBlock, runFields.conferenceLine,
                                  kConferenceFieldWidth);
}

// Stores one CNAMES line into the entry at the cursor; answers the cursor.
std::size_t storeLine(std::size_t cursor) {
  RunFields& f = runFields;
  ConferenceEntry& entry = f.conferenceTable[cursor];
  // An entry is blanked as its group begins, so that a pass writes (and
  // touches) only the entries it fills; the ones past them are never read.
  if (f.lineInGroup == 0) std::memset(&entry, ' ', sizeof entry);
  ++f.lineInGroup;
  readConferenceLine();
  if (f.inputEof == kYes) return cursor;
  if (storeGroupLine(entry, f.lineInGroup, f.conferenceLine.data())) {
    f.lineInGroup = 0;
    ++cursor;
  }
  return cursor;
}

// The skip step for every conference of the earlier passes: the requests of
// 33 CNAMES read steps each. A skipped line is not copied into the
// conference line, which the next line read for the table overwrites
// unseen. The request code goes into the block once: a read leaves it as
// it stands, or puts the end-of-file marker there, where the skip ends.
// Kept out of line so that a profile shows its cost apart from the store
// steps.
[[gnu::noinline]] void skipEarlierConferences() {
  RunFields& f = runFields;
  std::uint64_t lines = std::uint64_t{f.conferencesDone} * kGroupLines;
  if (lines == 0 || f.inputEof == kYes) return;
  fileio::ConferenceNamesBlock& block = f.conferenceNamesBlock;
  putRequest(block, fileio::kRead);
  do {
    f.returnCode = fileio::IOCNM(block).returnValue;
    if (fileio::atEndOfFile(block)) {
      f.inputEof = kYes;
      return;
    }
  } while (--lines != 0);
}

void processConference(const ConferenceEntry& entry, std::size_t position) {
  RunFields& f = runFields;
  const std::uint32_t group = f.conferencesDone + static_cast<std::uint32_t>(position);
  std::uint32_t number = 0;
  if (!numberConference(group, number)) {
    abortRun("0040-PROCESS error", "Too many conferences in CNAMES", "conference names",
             nameIn(f.locationField, f.locationLength),
             "a conference past number 65,535, the highest there can be");
  }
  f.conferenceNumber = static_cast<std::uint16_t>(number);
  textfile::tallyConference();
  fileio::printRule(kSeparatorWidth);
  char digits[5];
  textfile::putFixedDecimal(digits, f.conferenceNumber, sizeof digits);
  printField("Processing conf #");
  printField(std::string_view(digits, 5));
  printField(" - ");
  printLine(field(entry.conferenceName));

  takeDirListName(entry, number, group, f.dirListLocation, f.dirListName, f.dirListNameLength);
  scanDirectoryList();
}

}  // namespace

bool isBlank(const ConferenceEntry& entry) {
  const char* bytes = reinterpret_cast<const char*>(&entry);
  for (std::size_t i = 0; i < sizeof entry; ++i) {
    if (bytes[i] != ' ') return false;
  }
  return true;
}

bool numberConference(std::uint32_t group, std::uint32_t& number) {
  number = runFields.firstConferenceNumber + group;
  return number <= kHighestConferenceNumber;
}

void takeDirListName(const ConferenceEntry& entry, std::uint32_t number, std::uint32_t group,
                     std::array<char, kDirListLocationWidth>& work,
                     std::array<char, kNameFieldWidth>& name, std::uint16_t& nameLength) {
  std::memcpy(work.data(), entry.dirListLocation.data(), kConferenceFieldWidth);
  std::memset(work.data() + kConferenceFieldWidth, ' ',
              kDirListLocationWidth - kConferenceFieldWidth);
  nameLength = static_cast<std::uint16_t>(firstSpace(work.data(), kDirListLocationWidth));
  std::memcpy(name.data(), work.data(), kNameFieldWidth);
  fileio::nameDirectoryList(number,
                            static_cast<std::uint32_t>(group * kGroupLines + kGroupDirListLine),
                            name.data(), nameLength, kNameFieldWidth);
}

void runConferencePasses() {
  RunFields& f = runFields;
  for (;;) {
    fileio::setNameView(f.conferenceNamesBlock, f.locationField.data(), f.locationLength);
    callModule<fileio::IOCNM>(kOpen, f.conferenceNamesBlock);
    skipEarlierConferences();
    f.lineInGroup = 0;
    std::size_t cursor = 0;
    while (f.inputEof == kNo && cursor < kPassSize) cursor = storeLine(cursor);
    callModule<fileio::IOCNM>(kClose, f.conferenceNamesBlock);
    // The entries this pass blanked: those it completed, and the one whose
    // group the end of CNAMES broke off.
    const std::size_t filled = cursor < kPassSize && f.lineInGroup != 0 ? cursor + 1 : cursor;

    // Every conference of the table is processed; a blank entry (an unused
    // conference) is passed over and the ones behind it keep their numbers.
    for (std::size_t position = 0; position < filled; ++position) {
      if (!isBlank(f.conferenceTable[position])) {
        processConference(f.conferenceTable[position], position);
      }
    }
    if (f.inputEof == kYes) {
      printLine("*****  end of input processing  *****");
      return;
    }
    f.conferencesDone += kPassSize;
  }
}

}  // namespace driver
