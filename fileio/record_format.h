// Record formats of the board's files: every record length, field width,
// position, column and count that the file access modules and the driver
// share. The record file service's own limits are its own
// (textfile/service_limits.h, textfile/record_file.h).
//
// The parameter blocks (parameter_block.h) are sized from these widths, the
// modules hand them to the record file service as their record lengths, and
// the driver reads and builds its records by the same names. Every position
// and column counts from 1, as the board's files count them: position p of a
// record is byte p - 1 of its area.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fileio {

// The name view of IODAT, IOCNM, IOLST and IODIR: a 30-character name field.
constexpr std::size_t kNameViewWidth = 30;

// zazeduv.cnf (IOCNF) and PCBOARD.DAT (IODAT): lines of 80 characters; line
// 31 holds a location in the whole line.
constexpr std::size_t kSettingsRecordLength = 80;
constexpr std::size_t kLocationLine = 31;
// IOCNF names its own file in a field of 12 ("zazeduv.cnf ").
constexpr std::size_t kConfigurationNameWidth = 12;

// CNAMES (IOCNM): lines of at most 80 characters, of which a conference's
// name and its DIR.LST location take the first 78. Each conference is a
// group of 33 lines: its name on line 1, its DIR.LST location on line 31.
// Conferences are numbered from 0 in file order, 65,535 the highest.
constexpr std::size_t kConferenceNamesRecordLength = 80;
constexpr std::size_t kConferenceFieldWidth = 78;
constexpr std::size_t kGroupLines = 33;
constexpr std::size_t kGroupNameLine = 1;
constexpr std::size_t kGroupDirListLine = 31;
constexpr std::uint32_t kHighestConferenceNumber = 65535;

// DIR.LST (IOLST): binary records of 96 bytes; position 96 is not read.
constexpr std::size_t kDirectoryListRecordLength = 96;
constexpr std::size_t kDirFileNameStart = 1;  // positions 1-30
constexpr std::size_t kDirFileNameWidth = 30;
constexpr std::size_t kDirectoryPathStart = 31;  // positions 31-60
constexpr std::size_t kDirectoryPathWidth = 30;
constexpr std::size_t kDirDescriptionStart = 61;  // positions 61-95
constexpr std::size_t kDirDescriptionWidth = 35;
static_assert(kDirFileNameStart + kDirFileNameWidth == kDirectoryPathStart &&
              kDirectoryPathStart + kDirectoryPathWidth == kDirDescriptionStart &&
              kDirDescriptionStart + kDirDescriptionWidth == kDirectoryListRecordLength);

// QVFILES.BBS (IOQVF): lines of up to 256 characters, named by a field of
// 43 (a directory path and QVFILES.BBS).
constexpr std::size_t kListingSourceRecordLength = 256;
constexpr std::size_t kListingSourceNameWidth = 43;
// A file entry's positions: its file name, size, date, the gap of two
// spaces, then its description.
constexpr std::size_t kEntryNameStart = 1, kEntryNameWidth = 12;
constexpr std::size_t kSizeFirst = 13, kSizeLast = 21;
constexpr std::size_t kDateStart = 24, kDateWidth = 8;
constexpr std::size_t kDateDash1 = 26, kDateDash2 = 29;
constexpr std::size_t kGapFirst = 32, kGapLast = 33;
constexpr std::size_t kDescriptionStart = 34;
// ".ZIP" may start at any of the positions 2 to 9.
constexpr std::size_t kExtensionFirstStart = 2, kExtensionLastStart = 9;
// Ends a piece of text early; never written to a DIR listing file.
constexpr char kSegmentSeparator = 0x02;

// A DIR listing file (IODIR): lines of 78 characters.
constexpr std::size_t kDirLineLength = 78;
constexpr std::size_t kSizeColumn = 14, kSizeWidth = 8;
constexpr std::size_t kDateColumn = 24;
constexpr std::size_t kMarkerColumn = 32;  // "| " of a continuation line
constexpr std::size_t kPieceColumn = 34;
constexpr std::size_t kPieceWidth = 45;  // description text per line
static_assert(kPieceColumn - 1 + kPieceWidth == kDirLineLength);

}  // namespace fileio
