// Why the close of a DIR listing file failed, where the words name what
// failed (an extended attribute, a case twin) with the host's reason behind
// them: built in one fixed buffer by the replacement (replacement.cpp) and
// the copy of the old file's attributes (attribute_copy.cpp), since those
// names are the file system's, and read by the report of the failure before
// the next close builds another.
#pragma once

namespace textfile {

void startReason();
void appendReason(const char* text);
// The name in double quotes, as a line on standard error shows it.
void appendReasonName(const char* name);
// ": " and the host's text for error.
void appendReasonError(int error);
// The reason built so far, good until the next startReason.
const char* reasonText();

}  // namespace textfile
