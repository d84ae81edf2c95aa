// A DOS name resolved to its entry: mapped as written, looked at, and
// matched ignoring case only on a miss (entry_resolver.h).
#include "textfile/entry_resolver.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include "textfile/host.h"
#include "textfile/safe_path.h"

namespace textfile {
namespace {

// Whether the last component, as mapped and as written, is a name an entry
// can have. A drive alone is the entry of its folder, as the mapping
// spelled it.
bool lastComponentFits(const HostName& host) {
  const std::size_t entryLength = std::strlen(lastComponent(host));
  const std::size_t writtenLength =
      host.writtenLast != nullptr ? host.writtenLastLength : entryLength;
  return entryLength > 0 && entryLength <= NAME_MAX && writtenLength > 0 &&
         writtenLength <= NAME_MAX;
}

// Whether the matching left the last component as the name writes it.
bool spelledAsWritten(const HostName& host) {
  const char* entry = lastComponent(host);
  return std::strlen(entry) == host.writtenLastLength &&
         std::memcmp(entry, host.writtenLast, host.writtenLastLength) == 0;
}

// Opens the folder that host.path names up to folderLength.
StepError openEntryFolder(HostName& host, int& folder) {
  if (host.folderLength == 0) {
    return hostStepError(hostOpen(kCurrentFolder, ".", kReadFolder, 0, folder));
  }
  host.path[host.folderLength] = '\0';
  const StepError error = safeOpen(host.path, kReadFolder, folder);
  host.path[host.folderLength] = '/';
  return error;
}

void lookInFolder(const HostName& host, ResolvedEntry& found) {
  found.entryError =
      hostStatEntry(found.fd, lastComponent(host), found.entry, found.flags, found.flagsError);
}

// The common case of kInFolder in the fewest calls: the folder as written
// opens, and the entry is looked at there, its exact spelling first. Where
// that spelling is missing, the last component is matched in the folder
// open now. Answers false, with nothing kept open, for anything else: the
// full mapping finds it.
bool resolveInFolderAsWritten(HostName& host, ResolvedEntry& found) {
  if (host.writtenLast == nullptr || !lastComponentFits(host)) return false;
  if (failed(openEntryFolder(host, found.fd))) {
    found.fd = -1;
    return false;
  }
  lookInFolder(host, found);
  if (found.entryError == 0) return true;
  if (found.entryError == ENOENT && hostStat(found.fd, found.folderInfo) == 0) {
    found.folderKnown = true;
    if (S_ISDIR(found.folderInfo.st_mode) && matchLastComponent(host, found.folderInfo) == 0 &&
        lastComponentFits(host)) {
      found.remapped = true;
      // The spelling as written was just found missing there.
      if (!spelledAsWritten(host)) lookInFolder(host, found);
      return true;
    }
  }
  hostClose(found.fd);
  found.fd = -1;
  found.folderKnown = false;
  found.remapped = false;
  return false;
}

unsigned char resolveInFolder(const FileDescription& description, HostName& host,
                              ResolvedEntry& found) {
  if (mapDosName(description.nameField, description.nameFieldWidth, description.nameLength, host,
                 NameMatch::kAsWritten) == 0 &&
      resolveInFolderAsWritten(host, found)) {
    return 0;
  }
  found.remapped = true;
  if (unsigned char bad = mapDosName(description.nameField, description.nameFieldWidth,
                                     description.nameLength, host)) {
    return bad;
  }
  if (!lastComponentFits(host)) return kNotFound;
  found.openError = openEntryFolder(host, found.fd);
  if (failed(found.openError)) {
    found.fd = -1;
    return 0;
  }
  lookInFolder(host, found);
  return 0;
}

}  // namespace

unsigned char resolveEntry(const FileDescription& description, EntryLook look, int openFlags,
                           HostName& host, ResolvedEntry& found) {
  found.fd = -1;
  found.openError = StepError{};
  found.entryError = 0;
  found.flags = 0;
  found.flagsError = 0;
  found.folderKnown = false;
  found.remapped = false;
  if (look == EntryLook::kInFolder) return resolveInFolder(description, host, found);
  if (unsigned char bad = mapDosName(description.nameField, description.nameFieldWidth,
                                     description.nameLength, host, NameMatch::kAsWritten)) {
    return bad;
  }
  if (look == EntryLook::kOpen) {
    found.openError = safeOpen(host.path, openFlags, found.fd);
    if (!isMissing(found.openError.hostError)) return 0;
    found.remapped = true;
    if (unsigned char bad = mapDosName(description.nameField, description.nameFieldWidth,
                                       description.nameLength, host)) {
      return bad;
    }
    found.openError = safeOpen(host.path, openFlags, found.fd);
    return 0;
  }
  found.entryError = hostStatAt(kCurrentFolder, host.path, found.entry, false);
  if (!isMissing(found.entryError)) return 0;
  char written[kMaxHostPath];
  std::memcpy(written, host.path, std::strlen(host.path) + 1);
  // The name was taken apart as written already: what fails now is a
  // folder on the way that could not be read.
  found.remapped = true;
  if (unsigned char bad = mapDosName(description.nameField, description.nameFieldWidth,
                                     description.nameLength, host, NameMatch::kAfterMiss)) {
    return bad;
  }
  // Where nothing else matched, the name as written was just looked at.
  if (std::strcmp(written, host.path) != 0) {
    found.entryError = hostStatAt(kCurrentFolder, host.path, found.entry, false);
  }
  return 0;
}

}  // namespace textfile
