// The line on standard error after a service-failure block: which file of
// which module failed, the host path its name led to, and why. Called by the
// file access modules' abort blocks (fileio/abort_blocks.cpp).
#include "textfile/failure_report.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "textfile/diagnostics.h"
#include "textfile/dos_name.h"
#include "textfile/host.h"

namespace textfile {
namespace {

const char* errnoReason(int error) {
  return error != 0 ? std::strerror(error) : "failed";
}

// How far the host path leads: the deepest folder of it that exists, and
// the component that has no entry there in any letter case.
void appendWhereItStopped(ErrorLine& line, const char* hostPath) {
  char prefix[kMaxHostPath];
  const std::size_t length = std::strlen(hostPath);
  if (length >= sizeof prefix) return;
  std::size_t folderEnd = 0;  // the end of the deepest folder found so far
  std::size_t at = 0;
  while (at <= length) {
    std::size_t end = at;
    while (end < length && hostPath[end] != '/') ++end;
    std::memcpy(prefix, hostPath, end);
    prefix[end] = '\0';
    struct stat info;
    if (hostStatAt(kCurrentFolder, prefix, info, true) != 0) {
      appendText(line, "; no entry ");
      appendQuoted(line, hostPath + at, end - at);
      appendText(line, " in any letter case in folder ");
      if (folderEnd == 0) {
        appendText(line, "\".\" (the run's folder)");
      } else {
        appendQuoted(line, hostPath, folderEnd);
      }
      return;
    }
    if (end == length) return;
    folderEnd = end;
    at = end + 1;
  }
}

// The folder of a host path: the part in front of its last "/", or the
// run's folder.
void appendFolderOf(ErrorLine& line, const char* hostPath) {
  const char* slash = std::strrchr(hostPath, '/');
  if (slash == nullptr) {
    appendText(line, "\".\" (the run's folder)");
  } else {
    appendQuoted(line, hostPath, static_cast<std::size_t>(slash - hostPath));
  }
}

}  // namespace

void reportServiceFailure(const FileDescription& file, Handle handle, FileStatus status,
                          FailedStep step, NamedBy namedBy, bool written) {
  const bool named = step == FailedStep::kOpen || step == FailedStep::kDelete;
  const FailureFacts facts = lastFailure(named ? kNoHandle : handle);
  const unsigned number = static_cast<unsigned char>(status.code[1]);
  ErrorLine line;
  startErrorLine(line);
  appendFileName(line, file);
  appendNameOrigin(line, namedBy);
  appendText(line, ": ");
  const bool haveHostPath = facts.hostPath != nullptr && facts.hostPath[0] != '\0';
  // The open of a file that is written creates its new bytes beside it in
  // its folder: a refusal there is the folder's, whether the file exists
  // or not.
  const bool folderRefused =
      step == FailedStep::kOpen && written && facts.reason == nullptr &&
      (facts.hostError == EACCES || facts.hostError == EPERM || facts.hostError == EROFS);

  if (named && number == kNotFound && file.nameLength > file.nameFieldWidth) {
    appendText(line, "the name's length ");
    appendNumber(line, file.nameLength);
    appendText(line, " is over its field's width of ");
    appendNumber(line, file.nameFieldWidth);
    appendText(line, " characters");
  } else if (named && number == kNotFound && facts.hostError == 0) {
    appendText(line, "names no file (an empty name, or one holding a NUL byte)");
  } else if (named && number == kNotFound) {
    appendText(line, "not found");
    if (haveHostPath) {
      appendText(line, " at host path ");
      appendQuoted(line, facts.hostPath, std::strlen(facts.hostPath));
      appendWhereItStopped(line, facts.hostPath);
    }
  } else if (folderRefused && haveHostPath) {
    appendText(line, "the run may not create files in its folder ");
    appendFolderOf(line, facts.hostPath);
    appendText(line, ": ");
    appendText(line, errnoReason(facts.hostError));
    appendText(line, " (host path ");
    appendQuoted(line, facts.hostPath, std::strlen(facts.hostPath));
    appendText(line, ")");
  } else {
    if (number == kBadLastLine && facts.lastLoneFeedLine != 0) {
      appendText(line, facts.firstLoneFeedLine == facts.lastLoneFeedLine ? "line " : "lines ");
      appendNumber(line, facts.firstLoneFeedLine);
      if (facts.firstLoneFeedLine != facts.lastLoneFeedLine) {
        appendText(line, " to ");
        appendNumber(line, facts.lastLoneFeedLine);
      }
      appendText(line, facts.firstLoneFeedLine == facts.lastLoneFeedLine ? " ends" : " end");
      appendText(line, " with LF alone, not CR LF (lines counted by LF ends): ");
    } else if (number == kBadLastLine) {
      appendText(line, file.organisation == Organisation::kFixedLength ? "record " : "line ");
      appendNumber(line, facts.recordNumber);
      appendText(line, file.organisation == Organisation::kFixedLength
                           ? " is cut short: "
                           : " has no line end (CR LF): ");
    }
    if (facts.reason != nullptr) {
      appendText(line, facts.reason);
    } else if (number == kNoRoom) {
      appendText(line, "no room left on the disk");
    } else {
      appendText(line, errnoReason(facts.hostError));
    }
    if (haveHostPath) {
      appendText(line, " (host path ");
      appendQuoted(line, facts.hostPath, std::strlen(facts.hostPath));
      appendText(line, ")");
    }
  }
  emitErrorLine(line);
}

}  // namespace textfile
