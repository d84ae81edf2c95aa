// The origin of a name, as text for a line on standard error.
#include "textfile/name_origin.h"

namespace textfile {

void appendNameOrigin(ErrorLine& line, const NameOrigin& origin) {
  if (origin.number == 0) return;
  appendText(line, " (");
  if (origin.lead != nullptr) {
    appendText(line, origin.lead);
    appendText(line, " ");
    appendNumber(line, origin.leadNumber);
    appendText(line, ", ");
  }
  appendText(line, origin.unit);
  appendText(line, " ");
  appendNumber(line, origin.number);
  appendText(line, " of ");
  appendText(line, origin.holder);
  if (origin.holderName != nullptr) {
    appendText(line, " ");
    appendQuoted(line, origin.holderName, origin.holderNameLength);
  }
  appendText(line, ")");
}

}  // namespace textfile
