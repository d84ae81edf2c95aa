// Record formats of the board's files: every record width, field width and
// column that the file access modules and the driver share.
//
// The parameter blocks (parameter_block.h) are sized from these widths, the
// modules hand them to the record file service as their record lengths, and
// the driver reads and builds its records by the same names. Positions are
// counted from 1, as the board's files count them, unless a name says
// otherwise.
#pragma once

#include <cstddef>

namespace fileio {

// The name view of IODAT, IOCNM, IOLST and IODIR: a 30-character name field.
constexpr std::size_t kNameViewWidth = 30;

// zazeduv.cnf (IOCNF) and PCBOARD.DAT (IODAT): lines of 80 characters; line
// 31 holds a location in the whole line.
constexpr std::size_t kSettingsRecordLength = 80;
// IOCNF names its own file in a field of 12 ("zazeduv.cnf ").
constexpr std::size_t kConfigurationNameWidth = 12;

// CNAMES (IOCNM): lines of at most 80 characters, of which a conference's
// name and its DIR.LST location take the first 78.
constexpr std::size_t kConferenceNamesRecordLength = 80;
constexpr std::size_t kConferenceFieldWidth = 78;

// DIR.LST (IOLST): binary records of 96 bytes. Starts counted from 0.
constexpr std::size_t kDirectoryListRecordLength = 96;
constexpr std::size_t kDirFileNameWidth = 30;    // positions 1-30
constexpr std::size_t kDirectoryPathStart = 30;  // positions 31-60
constexpr std::size_t kDirectoryPathWidth = 30;
constexpr std::size_t kDirDescriptionStart = 60;  // positions 61-95
constexpr std::size_t kDirDescriptionWidth = 35;

// QVFILES.BBS (IOQVF): lines of up to 256 characters, named by a field of
// 43 (a directory path and QVFILES.BBS).
constexpr std::size_t kListingSourceRecordLength = 256;
constexpr std::size_t kListingSourceNameWidth = 43;
// A file entry's positions.
constexpr std::size_t kNameStart = 1, kNameWidth = 12;
constexpr std::size_t kSizeFirst = 13, kSizeLast = 21;
constexpr std::size_t kDateStart = 24, kDateWidth = 8;
constexpr std::size_t kDateDash1 = 26, kDateDash2 = 29;
constexpr std::size_t kGapFirst = 32, kGapLast = 33;
constexpr std::size_t kDescriptionStart = 34;
// ".ZIP" may start at any of the positions 2 to 9.
constexpr std::size_t kExtensionFirstStart = 2, kExtensionLastStart = 9;

// A DIR listing file (IODIR): lines of 78 characters.
constexpr std::size_t kDirLineLength = 78;
constexpr std::size_t kSizeColumn = 14, kSizeWidth = 8;
constexpr std::size_t kDateColumn = 24;
constexpr std::size_t kMarkerColumn = 32;  // "| " of a continuation line
constexpr std::size_t kPieceColumn = 34;
constexpr std::size_t kPieceWidth = 45;  // description text per line
static_assert(kPieceColumn - 1 + kPieceWidth == kDirLineLength);

}  // namespace fileio
