// The conversion driver's fields and its ways of reaching the file access
// modules and the console.
//
// The driver ZAZEDUV keeps all its state in one set of fixed-size fields,
// set up once when the run starts (runFields). The steps of the run each
// read and write the fields they name; no step allocates anything. Which
// step sets which fields, and what it takes from the steps before it:
//
//   step (unit)                     sets                           takes
//   the run's start (zazeduv.cpp)   checkNotes
//   every module call (callModule)  returnCode
//   location intake                 inputEof, configurationBlock,
//     (location_intake.cpp)         configurationLine, boardSettingsBlock,
//                                   boardSettingsLine, locationField,
//                                   locationLength
//   conference scan                 inputEof, conferenceNamesBlock,  locationField,
//     (conference_scan.cpp)         conferenceLine, conferenceTable, locationLength
//                                   lineInGroup, conferencesDone,
//                                   conferenceNumber, dirListLocation,
//                                   dirListName, dirListNameLength
//   directory-list scan             directoryListBlock, dirListEof,  dirListName,
//     (directory_list_scan.cpp)     dirRecord, sourceNameWork, job   dirListNameLength
//   listing conversion              listingSourceBlock,              job,
//     (listing_conversion.cpp)      directoryFileBlock, sourceEof,   checkNotes
//                                   sourceRecord
//   entry layout (entry_layout.cpp) directoryFileBlock's record      sourceRecord
//   the run's end (zazeduv.cpp)                                      returnCode
//
// The survey of the board's inputs (input_survey.cpp) walks the same files
// with fields of its own and sets none of these.
//
// The work fields are wider than the records they receive: a record, then
// spaces behind it, so that a search for a space always ends inside the field.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "driver/source_record.h"
#include "fileio/console_lines.h"
#include "fileio/modules.h"
#include "fileio/name_origins.h"
#include "fileio/parameter_block.h"
#include "fileio/record_format.h"
#include "textfile/file_description.h"

namespace driver {

using fileio::kConferenceFieldWidth;
using fileio::kDirDescriptionStart;
using fileio::kDirDescriptionWidth;
using fileio::kDirectoryPathStart;
using fileio::kDirectoryPathWidth;
using fileio::kDirFileNameStart;
using fileio::kDirFileNameWidth;
using fileio::kGroupDirListLine;
using fileio::kGroupLines;
using fileio::kGroupNameLine;
using fileio::kHighestConferenceNumber;
using fileio::kLocationLine;

constexpr std::string_view kListingSourceFile = "QVFILES.BBS";

// The driver's work fields.
constexpr std::size_t kSettingsLineWidth = fileio::kSettingsRecordLength + 4;  // 84
constexpr std::size_t kLocationWidth = fileio::kSettingsRecordLength;  // the whole location line
constexpr std::size_t kNameFieldWidth = fileio::kNameViewWidth;        // IODAT, IOCNM, IOLST, IODIR
constexpr std::size_t kConferenceLineWidth = kConferenceFieldWidth + 6;   // 84
constexpr std::size_t kDirListLocationWidth = kConferenceFieldWidth + 2;  // 80
constexpr std::size_t kDirRecordWidth = fileio::kDirectoryListRecordLength;
constexpr std::size_t kDirRecordFieldWidth = kDirRecordWidth + 4;  // 100
// The directory path and room behind it for QVFILES.BBS: 41.
constexpr std::size_t kSourceNameWorkWidth = kDirectoryPathWidth + kListingSourceFile.size();
constexpr std::size_t kSourceNameWidth = fileio::kListingSourceNameWidth;

constexpr std::size_t kPassSize = 500;  // conferences read per CNAMES pass
constexpr std::size_t kTableEntries = kPassSize + 1;

using Flag = char;  // 'y' or 'n'
constexpr Flag kYes = 'y';
constexpr Flag kNo = 'n';

// One conference of the current CNAMES pass.
struct ConferenceEntry {
  std::array<char, kConferenceFieldWidth> dirListLocation;  // from line 31 of the group
  std::array<char, kConferenceFieldWidth> conferenceName;   // from line 1 of the group
};
static_assert(sizeof(ConferenceEntry) == 156);

using ConferenceTable = std::array<ConferenceEntry, kTableEntries>;

// What the directory-list scan hands to the listing conversion.
struct DirectoryJob {
  std::array<char, kSourceNameWidth> sourceName;  // directory path directly followed by QVFILES.BBS
  std::uint16_t sourceNameLength;
  std::array<char, kDirFileNameWidth> dirFileName;
  std::uint16_t dirFileNameLength;
  std::array<char, kDirDescriptionWidth> description;
};

struct RunFields {
  std::uint16_t returnCode;
  Flag inputEof;  // end of the settings file being read: zazeduv.cnf, PCBOARD.DAT, CNAMES

  fileio::ConfigurationBlock configurationBlock;
  fileio::BoardSettingsBlock boardSettingsBlock;
  fileio::ConferenceNamesBlock conferenceNamesBlock;
  fileio::DirectoryListBlock directoryListBlock;
  fileio::ListingSourceBlock listingSourceBlock;
  fileio::DirectoryFileBlock directoryFileBlock;

  // Location intake.
  std::array<char, kSettingsLineWidth> configurationLine;
  std::array<char, kSettingsLineWidth> boardSettingsLine;
  std::array<char, kLocationWidth> locationField;
  std::uint16_t locationLength;

  // Conference scan.
  std::array<char, kConferenceLineWidth> conferenceLine;
  ConferenceTable conferenceTable;
  std::uint16_t lineInGroup;
  // 32 bits, so that blank groups past conference 65,535 cannot wrap the
  // count back to conferences already done; numbers past it are refused.
  std::uint32_t conferencesDone;
  std::uint16_t conferenceNumber;
  // The number of CNAMES's first conference: 0 but where a test set it
  // (setFirstConferenceNumberForTest, zazeduv.h); the run's start leaves it.
  std::uint32_t firstConferenceNumber;
  std::array<char, kDirListLocationWidth> dirListLocation;
  std::array<char, kNameFieldWidth> dirListName;
  std::uint16_t dirListNameLength;

  // Directory-list scan.
  Flag dirListEof;
  std::array<char, kDirRecordFieldWidth> dirRecord;
  std::array<char, kSourceNameWorkWidth> sourceNameWork;
  DirectoryJob job;

  // Listing conversion and entry layout.
  Flag sourceEof;
  SourceRecord sourceRecord;
  // A check's notes of the entries of each listing source, chosen as the
  // run starts: kYes in a check but a quiet one (-q), which has none.
  Flag checkNotes;
};

extern RunFields runFields;

// The request code into the block, byte by byte, so that a constant request
// code is stored as it stands rather than loaded from its constant first.
template <class Block>
void putRequest(Block& block, const fileio::RequestCode& request) {
  for (std::size_t i = 0; i < fileio::kRequestCodeWidth; ++i) block.requestCode[i] = request[i];
}

// Issues one request: the request code goes into the block, the module
// (chosen at compile time) is called, and its return value kept.
template <auto Module, class Block>
void callModule(const fileio::RequestCode& request, Block& block) {
  putRequest(block, request);
  runFields.returnCode = Module(block).returnValue;
}

// The request of a read step of zazeduv.cnf, PCBOARD.DAT or CNAMES: nothing
// once the end of the file has been met (answers false); else one "red" and
// the end flag.
template <auto Module, class Block>
bool requestSettingsRecord(Block& block) {
  if (runFields.inputEof == kYes) return false;
  callModule<Module>(fileio::kRead, block);
  if (fileio::atEndOfFile(block)) runFields.inputEof = kYes;
  return true;
}

// Issues one request as callModule does and answers whether it went
// through. Only a check, which goes on past a failure (textfile/run.h),
// ever sees false: in a run the module stops the run itself.
template <auto Module, class Block>
bool callGoesThrough(const fileio::RequestCode& request, Block& block) {
  putRequest(block, request);
  const fileio::ModuleAnswer answer = Module(block);
  runFields.returnCode = answer.returnValue;
  return answer.failed == 0;
}

// One read step: the request, then the first kept characters of the record
// into line, spaces behind them.
template <auto Module, class Block, std::size_t Width>
void readSettingsLine(Block& block, std::array<char, Width>& line, std::size_t kept) {
  if (!requestSettingsRecord<Module>(block)) return;
  std::memcpy(line.data(), block.data.data(), kept);
  std::memset(line.data() + kept, ' ', Width - kept);
}

// Console primitives: a field at its full width, ending the line or not.
using fileio::printField;
using fileio::printLine;
template <std::size_t N>
std::string_view field(const std::array<char, N>& chars) {
  return std::string_view(chars.data(), N);
}
// A name as the driver's own lines on standard error show it: the first
// length characters of its field, no more than the field holds.
template <std::size_t N>
std::string_view nameIn(const std::array<char, N>& chars, std::size_t length) {
  return std::string_view(chars.data(), textfile::lengthInField(length, N));
}

// The rule of slashes in front of each conference and at the end of the
// driver's abort block.
constexpr std::size_t kSeparatorWidth = 40;

// The driver's abort block (the step line, the problem line, the closing
// lines); the run stops with exit status 1, and so does a check, which
// cannot go on past these problems. After the block, one line on standard
// error says which file and why:
// "zazeduv: <fileRole> "<fileName>": <why>".
[[noreturn]] void abortRun(std::string_view stepLine, std::string_view problemLine,
                           const char* fileRole, std::string_view fileName, const char* why);
// The same for a problem of a conference's DIR.LST, named with where CNAMES
// names it and the record's number (fileio/name_origins.h). A run stops;
// a check returns, and goes on with the next conference.
void abortDirectoryList(std::string_view stepLine, std::string_view problemLine,
                        std::string_view dirListName, const char* why);

// Position of the first space in text, or size when it holds none.
std::size_t firstSpace(const char* text, std::size_t size);

// The rules of the board's chain, each written once: the run's steps and
// the survey of the board's inputs (input_survey.cpp) both follow them.
//
// Location intake (location_intake.cpp). The location extraction: the
// location in line 31 (kLocationLine) of zazeduv.cnf or PCBOARD.DAT, whose
// kLocationWidth characters are at line, is the text in front of its first
// space; its length goes to length. Answers false where the line holds no
// space.
bool extractLocation(const char* line, std::uint16_t& length);
//
// Conference scan (conference_scan.cpp). The store step's rule for line
// lineInGroup (from 1) of a CNAMES group, whose kConferenceFieldWidth
// characters are at line: line 1 is the conference's name, line 31 the
// location of its DIR.LST, and the other lines are passed over. Answers
// whether it is the group's last line (33). The caller blanks the entry
// before the group's first line. Inline: the store step makes it for every
// line of CNAMES it keeps.
inline bool storeGroupLine(ConferenceEntry& entry, std::size_t lineInGroup, const char* line) {
  if (lineInGroup == kGroupNameLine) {
    std::memcpy(entry.conferenceName.data(), line, kConferenceFieldWidth);
  } else if (lineInGroup == kGroupDirListLine) {
    std::memcpy(entry.dirListLocation.data(), line, kConferenceFieldWidth);
  }
  return lineInGroup == kGroupLines;
}
// Whether a conference's entry is blank (an unused conference, passed over).
bool isBlank(const ConferenceEntry& entry);
// The number of the conference of CNAMES's group group (from 0) into number;
// answers false where it would be past the highest there can be.
bool numberConference(std::uint32_t group, std::uint32_t& number);
// The DIR.LST of a conference's entry, numbered number, of CNAMES's group
// group: its location (line 31, spaces behind it) in work, the name field
// and the length up to its first space; the modules learn where that name
// came from (fileio/name_origins.h).
void takeDirListName(const ConferenceEntry& entry, std::uint32_t number, std::uint32_t group,
                     std::array<char, kDirListLocationWidth>& work,
                     std::array<char, kNameFieldWidth>& name, std::uint16_t& nameLength);
//
// Directory-list scan (directory_list_scan.cpp). The directory of the next
// DIR.LST record, the kDirRecordWidth bytes at data: the record into
// record, spaces behind it, then its DIR listing file name, its listing
// source name (built in work) and its description into job; the modules
// learn that the record names the directory's files. Answers false where
// the DIR listing file name fills its 30 characters with no space behind it.
bool takeDirectory(const char* data, std::array<char, kDirRecordFieldWidth>& record,
                   std::array<char, kSourceNameWorkWidth>& work, DirectoryJob& job);

// Learns the board's inputs and outputs before the run's first write,
// silently: the modules' failures there end a branch of the walk, never the
// run (board/input_survey.h).
void surveyBoardInputs();

// The steps of the run, in the order they call each other. Each one-line
// comment says all that the step does, the steps it calls included.
// 0020-PROCESS: line 31 of zazeduv.cnf, the location of PCBOARD.DAT, into
// locationField.
void step0020Process();
// 0040-PROCESS: the rest of the run. Line 31 of PCBOARD.DAT, the location of
// CNAMES (takeCnamesLocation), then every conference pass (runConferencePasses).
void step0040Process();
void takeCnamesLocation();
// Every conference of CNAMES, pass by pass: announced, its DIR.LST scanned;
// ends with the run's closing line.
void runConferencePasses();
// One conference's DIR.LST: every directory it lists is converted, in order.
void scanDirectoryList();
// One directory: its DIR listing file made anew from its listing source.
void convertListing(const DirectoryJob& job);
// One listing source record: its lines written through IODIR.
void layoutRecord();

}  // namespace driver
