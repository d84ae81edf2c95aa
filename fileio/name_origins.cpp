// Where the names in the modules' blocks came from: one origin for the
// DIR.LST of the conference being scanned, one for the directory of its
// record being converted.
#include "fileio/name_origins.h"

namespace fileio {
namespace {

struct NameOrigins {
  textfile::NameOrigin directoryList;  // the CNAMES line that names the DIR.LST
  textfile::NameOrigin directory;      // the record of that DIR.LST that names the files
  textfile::NameOrigin none;           // the board's chain
};

NameOrigins origins;

}  // namespace

void nameDirectoryList(std::uint32_t conference, std::uint32_t cnamesLine, const char* name,
                       std::uint16_t nameLength, std::uint16_t nameWidth) {
  std::size_t length = textfile::lengthInField(nameLength, nameWidth);
  while (length > 0 && name[length - 1] == ' ') --length;
  origins.directoryList = textfile::NameOrigin{.lead = "conference",
                                               .leadNumber = conference,
                                               .unit = "line",
                                               .number = cnamesLine,
                                               .holder = "CNAMES"};
  origins.directory = textfile::NameOrigin{.unit = "record",
                                           .number = 0,
                                           .holder = "directory list",
                                           .holderName = name,
                                           .holderNameLength = static_cast<std::uint16_t>(length)};
}

void nameNextDirectory() {
  ++origins.directory.number;
}

void forgetNameOrigins() {
  origins = NameOrigins{};
}

const textfile::NameOrigin& nameOrigin(NamedBy namedBy) {
  switch (namedBy) {
    case NamedBy::kCnamesGroup:
      return origins.directoryList;
    case NamedBy::kDirListRecord:
      return origins.directory;
    case NamedBy::kBoardChain:
      break;
  }
  return origins.none;
}

}  // namespace fileio
