// The origin of a name, as text for a line on standard error.
#include "textfile/name_origin.h"

#include "textfile/file_description.h"

namespace textfile {

// Reads the shared nameOrigin as it stands at the call, so the text fits only while the latest
// note still concerns the reported file; kBoardChain matches neither branch and adds nothing.
void appendNameOrigin(ErrorLine& line, NamedBy namedBy) {
  const NameOrigin& origin = nameOrigin;
  if (namedBy == NamedBy::kCnamesGroup && origin.cnamesLine != 0) {
    appendText(line, " (conference ");
    appendNumber(line, origin.conference);
    appendText(line, ", line ");
    appendNumber(line, origin.cnamesLine);
    appendText(line, " of CNAMES)");
  } else if (namedBy == NamedBy::kDirListRecord && origin.dirListName != nullptr &&
             origin.dirListRecord != 0) {
    // Padding is cut before quoting: "DIR.LST" and three spaces, length 10, becomes 7. Testing
    // length first keeps an all-space name from being read before its start.
    std::size_t length = lengthInField(origin.dirListNameLength, origin.dirListNameWidth);
    while (length > 0 && origin.dirListName[length - 1] == ' ') --length;
    appendText(line, " (record ");
    appendNumber(line, origin.dirListRecord);
    appendText(line, " of directory list ");
    appendQuoted(line, origin.dirListName, length);
    appendText(line, ")");
  }
}

}  // namespace textfile
