// Where the name of the file being read or written came from, for the
// lines on standard error: a conference's DIR.LST is named by line 31 of its
// CNAMES group; a directory's listing source and DIR listing file by a
// record of that DIR.LST. The driver sets it as it goes (a few stores per
// conference and per directory); failure_report.cpp and the driver's own
// abort lines read it when they name such a file.
#pragma once

#include <cstdint>

#include "textfile/diagnostics.h"

namespace textfile {

struct NameOrigin {
  std::uint32_t conference;  // the conference whose DIR.LST is being read
  std::uint32_t cnamesLine;  // the CNAMES line that names that DIR.LST, from 1; 0: none yet
  const char* dirListName;   // that DIR.LST's DOS name, as the driver holds it
  std::uint16_t dirListNameLength;
  std::uint16_t dirListNameWidth;  // the width of the field that holds it
  std::uint32_t dirListRecord;     // its record being converted, from 1; 0: none yet
};

inline NameOrigin nameOrigin{};

// A conference's DIR.LST about to be read: named by cnamesLine.
inline void noteConferenceOrigin(std::uint32_t conference, std::uint32_t cnamesLine,
                                 const char* dirListName, std::uint16_t nameLength,
                                 std::uint16_t nameWidth) {
  nameOrigin = NameOrigin{conference, cnamesLine, dirListName, nameLength, nameWidth, 0};
}

// The next record of that DIR.LST, whose directory is converted now.
inline void noteNextDirectoryRecord() {
  ++nameOrigin.dirListRecord;
}

// What names the files of each kind, for the report of a failure.
enum class NamedBy : std::uint8_t {
  kBoardChain,     // zazeduv.cnf, PCBOARD.DAT, CNAMES: the run's folder and line 31s
  kCnamesGroup,    // a DIR.LST
  kDirListRecord,  // a listing source, a DIR listing file
};

// " (conference 2, line 97 of CNAMES)" for a DIR.LST, " (record 3 of
// directory list "C:\PCB\DIR.LST")" for a file a record names; nothing
// where the origin is not known (a file named outside the board's scans).
void appendNameOrigin(ErrorLine& line, NamedBy namedBy);

}  // namespace textfile
