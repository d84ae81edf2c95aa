// The line on standard error after a service-failure block: which file of
// which module failed, the host path its name led to, and why. Called by the
// file access modules' abort blocks (fileio/abort_blocks.cpp).
#include "textfile/failure_report.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "textfile/diagnostics.h"
#include "textfile/dos_name.h"
#include "textfile/entry_judgement.h"
#include "textfile/host.h"
#include "textfile/name_origin.h"
#include "textfile/safe_path.h"
#include "textfile/status.h"

namespace textfile {
namespace {

const char* errnoReason(int error) {
  return error != 0 ? errorText(error) : "failed";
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

// The first stretch of hostPath (its length, 0 for none) whose look, links
// followed, fails with error: where a walk of the name met a folder it may
// not search (EACCES) or too many links (ELOOP).
std::size_t failingStretch(const char* hostPath, int error) {
  char prefix[kMaxHostPath];
  const std::size_t length = std::strlen(hostPath);
  if (length >= sizeof prefix) return 0;
  for (std::size_t end = 0; end <= length; ++end) {
    if (end < length && (hostPath[end] != '/' || end == 0)) continue;
    std::memcpy(prefix, hostPath, end);
    prefix[end] = '\0';
    struct stat info;
    if (hostStatAt(kCurrentFolder, prefix, info, true) == error) return end;
  }
  return 0;
}

// Whether the links that begin at path (a link whose target the kernel gave
// up on) lead back to one of themselves: each is looked at, its target
// read and followed, for one more than the kernel follows. False where they
// end, or where a step cannot be taken.
bool linksLoop(const char* path) {
  struct Seen {
    dev_t device;
    ino_t inode;
  };
  Seen seen[kMaxLinksFollowed + 1];
  char at[kMaxHostPath];
  char target[kMaxHostPath];
  std::size_t atLength = std::strlen(path);
  if (atLength >= sizeof at) return false;
  std::memcpy(at, path, atLength + 1);
  for (int hop = 0; hop <= kMaxLinksFollowed; ++hop) {
    struct stat info;
    if (hostStatAt(kCurrentFolder, at, info, false) != 0 || !S_ISLNK(info.st_mode)) return false;
    for (int earlier = 0; earlier < hop; ++earlier) {
      if (seen[earlier].device == info.st_dev && seen[earlier].inode == info.st_ino) return true;
    }
    seen[hop] = Seen{info.st_dev, info.st_ino};
    std::size_t targetLength = 0;
    if (hostReadLink(kCurrentFolder, at, target, sizeof target, targetLength) != 0 ||
        targetLength == 0) {
      return false;
    }
    // A relative target lies in the folder of the link.
    const char* slash = target[0] == '/' ? nullptr : std::strrchr(at, '/');
    const std::size_t keep = slash == nullptr ? 0 : static_cast<std::size_t>(slash - at) + 1;
    if (keep + targetLength >= sizeof at) return false;
    std::memcpy(at + keep, target, targetLength);
    atLength = keep + targetLength;
    at[atLength] = '\0';
  }
  return false;
}

// The run's own words for a name whose walk failed with EACCES or ELOOP,
// where the stretch of the host path at which it failed is found: the
// folder it may not search, or the links at which it gave up. False, with
// nothing appended, where none is found.
bool appendWhereTheWalkFailed(ErrorLine& line, const char* hostPath, int error) {
  const std::size_t stretch = failingStretch(hostPath, error);
  if (stretch == 0) return false;
  if (error == EACCES) {
    appendText(line, "the run may not search folder ");
    std::size_t folderEnd = stretch;
    while (folderEnd > 0 && hostPath[folderEnd - 1] != '/') --folderEnd;
    if (folderEnd == 0) {
      appendText(line, "\".\" (the run's folder)");
    } else {
      // The root keeps its "/"; any other folder is shown without its last.
      appendQuoted(line, hostPath, folderEnd == 1 ? 1 : folderEnd - 1);
    }
    appendText(line, ": ");
    appendText(line, errorText(error));
    return true;
  }
  char prefix[kMaxHostPath];
  std::memcpy(prefix, hostPath, stretch);
  prefix[stretch] = '\0';
  if (linksLoop(prefix)) {
    appendText(line, "a loop of links at ");
  } else {
    appendText(line, "more than ");
    appendNumber(line, kMaxLinksFollowed);
    appendText(line, " links on the way at ");
  }
  appendQuoted(line, hostPath, stretch);
  return true;
}

// A listing source's name is its directory field with QVFILES.BBS behind it
// as the field stands, so that a field without its closing backslash joins
// that name to its last folder: C:\FILES\LANG gives C:\FILES\LANGQVFILES.BBS.
// Where the field, mapped as the run maps a name, is a folder, the line
// says so. Only a listing source that was not found is looked at.
void appendMissingSeparator(ErrorLine& line, const FileDescription& file) {
  constexpr char kSourceName[] = "QVFILES.BBS";
  constexpr std::size_t kSourceLength = sizeof kSourceName - 1;
  if (file.role == nullptr || std::strcmp(file.role, "listing source") != 0) return;
  std::size_t length = lengthInField(file.nameLength, file.nameFieldWidth);
  while (length > 0 && file.nameField[length - 1] == ' ') --length;
  if (length <= kSourceLength ||
      std::memcmp(file.nameField + length - kSourceLength, kSourceName, kSourceLength) != 0) {
    return;
  }
  const std::size_t fieldLength = length - kSourceLength;
  const char last = file.nameField[fieldLength - 1];
  if (last == '\\' || last == '/' || last == ':') return;
  HostName folder;
  const auto width = static_cast<std::uint16_t>(fieldLength);
  if (mapDosName(file.nameField, width, width, folder) != 0 || !folder.exists ||
      !S_ISDIR(folder.info.st_mode)) {
    return;
  }
  appendText(line, "; the directory field lacks its closing \"\\\": ");
  appendQuoted(line, file.nameField, fieldLength);
  appendText(line, " is a folder (host path ");
  if (folder.path[0] == '\0') {
    appendText(line, "\".\" (the run's folder)");
  } else {
    appendQuoted(line, folder.path, std::strlen(folder.path));
  }
  appendText(line, ")");
}

// For a DIR listing file refused for its mode or its flags: its owner, mode
// and what mends it, as the file at the host path is now.
void appendEntryMend(ErrorLine& line, const char* reason, const char* hostPath) {
  const bool marked = reason == kMarkedReason || reason == kLinkMarkedReason;
  const bool link = reason == kLinkMarkedReason || reason == kLinkMayNotWriteReason;
  if (!marked && reason != kMayNotWriteReason && reason != kLinkMayNotWriteReason) return;
  struct stat info;
  std::uint64_t flags = 0;
  if (hostStatAt(kCurrentFolder, hostPath, info, true) != 0) return;
  if (marked && (hostFileFlags(kCurrentFolder, hostPath, true, flags) != 0 ||
                 (flags & (STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND)) == 0)) {
    return;
  }
  appendPermissionMend(line, link ? MendTarget::kFileThroughLink : MendTarget::kFile, hostPath,
                       std::strlen(hostPath), info, marked ? flags : 0, marked ? EPERM : EACCES,
                       true);
}

// For the folder of the host path, that the run may not create files in
// (error): its owner, mode and what mends it.
void appendFolderMend(ErrorLine& line, const char* hostPath, int error) {
  char folder[kMaxHostPath];
  const char* slash = std::strrchr(hostPath, '/');
  const std::size_t length = slash == nullptr ? 1 : static_cast<std::size_t>(slash - hostPath);
  if (length >= sizeof folder) return;
  std::memcpy(folder, slash == nullptr ? "." : hostPath, length);
  folder[length] = '\0';
  struct stat info;
  std::uint64_t flags = 0;
  if (hostStatAt(kCurrentFolder, folder, info, true) != 0) return;
  if (hostFileFlags(kCurrentFolder, folder, true, flags) != 0) flags = 0;
  appendPermissionMend(line, MendTarget::kFolder, folder, length, info, flags, error, true);
}

}  // namespace

void reportServiceFailure(const FileDescription& file, Handle handle, FileStatus status,
                          FailedStep step, bool written) {
  const bool named = step == FailedStep::kOpen || step == FailedStep::kDelete;
  const FailureFacts facts = lastFailure(named ? kNoHandle : handle);
  const unsigned number = static_cast<unsigned char>(status.code[1]);
  ErrorLine line;
  startErrorLine(line);
  appendFileName(line, file);
  appendNameOrigin(line, file.origin);
  appendText(line, ": ");
  const bool haveHostPath = facts.hostPath != nullptr && facts.hostPath[0] != '\0';
  // The open of a file that is written creates its new bytes beside it in
  // its folder: a refusal there is the folder's, whether the file exists
  // or not.
  const bool folderRefused =
      (step == FailedStep::kOpen || step == FailedStep::kDelete) && written &&
      facts.reason == nullptr &&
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
      appendMissingSeparator(line, file);
    }
  } else if (named && haveHostPath && facts.reason == nullptr &&
             (facts.hostError == EACCES || facts.hostError == ELOOP) &&
             appendWhereTheWalkFailed(line, facts.hostPath, facts.hostError)) {
    appendText(line, " (host path ");
    appendQuoted(line, facts.hostPath, std::strlen(facts.hostPath));
    appendText(line, ")");
  } else if (folderRefused && haveHostPath) {
    // In a folder with the sticky bit the run may create files but not
    // replace another user's (EPERM at the delete).
    appendText(line, step == FailedStep::kDelete && facts.hostError == EPERM
                         ? "the run may not replace it in its folder "
                         : "the run may not create files in its folder ");
    appendFolderOf(line, facts.hostPath);
    appendText(line, ": ");
    appendText(line, errnoReason(facts.hostError));
    appendText(line, " (host path ");
    appendQuoted(line, facts.hostPath, std::strlen(facts.hostPath));
    appendText(line, ")");
    appendFolderMend(line, facts.hostPath, facts.hostError);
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
      if (number == kBadLastLine && facts.lastLoneFeedLine != 0) {
        appendLineEndsMend(line, facts.hostPath, std::strlen(facts.hostPath));
      }
      if (facts.reason != nullptr) appendEntryMend(line, facts.reason, facts.hostPath);
    }
  }
  emitErrorLine(line);
}

}  // namespace textfile
