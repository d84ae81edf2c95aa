// The reason of a failed close, in one fixed buffer (close_reason.h).
#include "textfile/close_reason.h"

#include <cstring>

#include "textfile/diagnostics.h"
#include "textfile/status.h"

namespace textfile {
namespace {

// The reason's state, one object for the process: one line, which
// startReason empties.
ErrorLine closeReason;

}  // namespace

void startReason() {
  closeReason.length = 0;
}

void appendReason(const char* text) {
  appendText(closeReason, text);
}

void appendReasonName(const char* name) {
  appendQuoted(closeReason, name, std::strlen(name));
}

void appendReasonError(int error) {
  appendText(closeReason, ": ");
  appendText(closeReason, errorText(error));
}

const char* reasonText() {
  closeReason.text[closeReason.length] = '\0';  // appendText leaves a byte for it
  return closeReason.text;
}

}  // namespace textfile
