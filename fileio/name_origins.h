// Where the names that the driver puts into the modules' blocks came from,
// for the line on standard error after a failure: a conference's DIR.LST is
// named by line 31 of its CNAMES group; a directory's listing source and DIR
// listing file by a record of that DIR.LST. The driver says so as it goes (a
// few stores per conference and per directory); each module puts the origin
// of its names into the description of its file (module_template.h
// describeFile), where the failure report finds it.
#pragma once

#include <cstdint>

#include "textfile/file_description.h"

namespace fileio {

// What names the files of each kind.
enum class NamedBy : std::uint8_t {
  kBoardChain,     // zazeduv.cnf, PCBOARD.DAT, CNAMES: the run's folder and line 31s
  kCnamesGroup,    // a DIR.LST
  kDirListRecord,  // a listing source, a DIR listing file
};

// A conference's DIR.LST about to be read: named by cnamesLine (from 1);
// name is its DOS name, the first nameLength bytes of a field nameWidth
// wide, which the driver keeps until the next conference. No record of it
// has been read yet.
void nameDirectoryList(std::uint32_t conference, std::uint32_t cnamesLine, const char* name,
                       std::uint16_t nameLength, std::uint16_t nameWidth);
// The next record of that DIR.LST, whose directory's files are named now.
void nameNextDirectory();
// The names that follow come from outside the board's scans.
void forgetNameOrigins();

// Where the names of the files of that kind came from; not known for the
// board's chain.
const textfile::NameOrigin& nameOrigin(NamedBy namedBy);

}  // namespace fileio
