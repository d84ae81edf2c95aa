// DOS path names onto host paths: the parts that dos_path.cpp took apart
// resolved component by component on the disk, with case-insensitive
// matching through the folder index.
#include "textfile/dos_name.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>
#include <cstring>

#include "textfile/ascii_case.h"
#include "textfile/dos_path.h"
#include "textfile/folder_index.h"
#include "textfile/host.h"
#include "textfile/status.h"

namespace textfile {
namespace {

// A host path under construction in the caller's fixed buffer.
struct PathBuilder {
  char* text;
  std::size_t length;
  bool overflow;
};

void append(PathBuilder& path, const char* bytes, std::size_t count) {
  if (path.length + count + 1 > kMaxHostPath) {
    path.overflow = true;
    return;
  }
  std::memcpy(path.text + path.length, bytes, count);
  path.length += count;
  path.text[path.length] = '\0';
}

void appendComponent(PathBuilder& path, const char* bytes, std::size_t count) {
  if (path.length > 0) append(path, "/", 1);
  append(path, bytes, count);
}

// A folder that cannot be read or looked at while a name is matched is an
// error, never a miss: a miss would create a twin beside a file that may
// well be there.
unsigned char folderFailure(HostName& host, int error) {
  host.failure = error;
  return statusNumberOf(error);
}

// A host path longer than the run can hold.
unsigned char pathTooLong(HostName& host) {
  return folderFailure(host, ENAMETOOLONG);
}

// Whether something is at hostPath, links followed. Answers 0 (present set),
// or the status of a stat that failed for another reason than nothing there.
unsigned char lookAt(const char* hostPath, HostName& host, bool& present) {
  struct stat info;
  const int error = hostStatAt(kCurrentFolder, hostPath, info, true);
  present = error == 0;
  return (error == 0 || isMissing(error)) ? 0 : folderFailure(host, error);
}

// Whether an entry of exactly this spelling is there (present), as lookAt
// answers. host.exists tells whether something is there with links
// followed; a dangling link is an entry that leads nowhere, and is still
// the entry of its spelling (what it leads to is judged where it is used).
unsigned char lookAtEntry(const char* hostPath, HostName& host, bool& present) {
  const int error = hostStatAt(kCurrentFolder, hostPath, host.info, true);
  host.exists = error == 0;
  present = host.exists;
  if (present) return 0;
  struct stat entry;
  const int entryError = hostStatAt(kCurrentFolder, hostPath, entry, false);
  if (entryError == 0) {
    present = true;
    return 0;
  }
  if (!isMissing(entryError)) return folderFailure(host, entryError);
  return isMissing(error) ? 0 : folderFailure(host, error);
}

// Looks in folder (a host path, "" for the current directory) for the entry
// equal to name ignoring ASCII case, the first in byte order if several,
// through the folder index. folderInfo: what stat says of the folder, where
// known. Answers 0 (found tells whether there is one, match then holds it; a
// folder that does not exist holds none) or the status of a folder that
// could not be read.
unsigned char findIgnoringCase(const char* folder, const struct stat* folderInfo, const char* name,
                               std::size_t length, HostName& host, bool& found, EntryName& match) {
  const int error = folderIndexFind(folder, folderInfo, name, length, found, match);
  return error == 0 ? 0 : folderFailure(host, error);
}

// Appends one component, matched in the folder that path names so far.
// knownMissing: the exact spelling has just been looked for and is not there.
// folderInfo: what stat says of that folder, where known.
unsigned char appendMatched(PathBuilder& path, const char* name, std::size_t length, HostName& host,
                            bool knownMissing, const struct stat* folderInfo = nullptr) {
  EntryName bestMatch;
  std::size_t folderLength = path.length;
  appendComponent(path, name, length);
  if (path.overflow) return 0;
  bool present = false;
  if (!knownMissing) {
    if (unsigned char bad = lookAtEntry(path.text, host, present)) return bad;
    if (present) return 0;
  }
  path.text[folderLength] = '\0';
  bool found = false;
  unsigned char answer =
      findIgnoringCase(path.text, folderInfo, name, length, host, found, bestMatch);
  path.length = folderLength;
  path.text[folderLength] = '\0';
  appendComponent(path, found ? bestMatch : name, length);
  if (!found || path.overflow) return answer;
  if (unsigned char bad = lookAtEntry(path.text, host, present)) return bad;
  if (present) return answer;
  // The index gave an entry that is no longer there (another process removed
  // it since): the folder is read whole instead, and read again for the
  // index when next needed.
  folderIndexForget();
  path.length = folderLength;
  path.text[folderLength] = '\0';
  const int error = folderScanFind(path.text, name, length, found, bestMatch);
  answer = error == 0 ? 0 : folderFailure(host, error);
  appendComponent(path, found ? bestMatch : name, length);
  if (found && !path.overflow) {
    if (unsigned char bad = lookAtEntry(path.text, host, present)) return bad;
  }
  return answer;
}

void appendAll(PathBuilder& path, const DosComponent* parts, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) appendComponent(path, parts[i].text, parts[i].length);
}

// Where the folder of the last component ends in the finished path.
void noteFolder(HostName& host, std::size_t partCount) {
  const char* slash = std::strrchr(host.path, '/');
  host.folderLength =
      (partCount == 0 || slash == nullptr) ? 0 : static_cast<std::size_t>(slash - host.path);
}

}  // namespace

unsigned char mapDosName(const char* nameField, std::uint16_t nameFieldWidth,
                         std::uint16_t nameLength, HostName& host, NameMatch match) {
  host.failure = 0;
  DosPath dos;
  if (unsigned char bad = parseDosPath(nameField, nameFieldWidth, nameLength, dos)) {
    // More components than the run holds: a path too long for it.
    return bad == kHostFailure ? pathTooLong(host) : bad;
  }
  const char drive = dos.drive;
  const DosComponent* parts = dos.parts;
  const std::size_t partCount = dos.count;
  const std::size_t climbs = dos.climbs;

  PathBuilder path{host.path, 0, false};
  host.path[0] = '\0';
  host.exists = false;
  host.folderLength = 0;
  host.writtenLast = partCount > 0 ? parts[partCount - 1].text : nullptr;
  host.writtenLastLength = partCount > 0 ? parts[partCount - 1].length : 0;
  host.climbs = climbs;
  if (drive != 0) append(path, &drive, 1);
  for (std::size_t i = 0; i < climbs; ++i) appendComponent(path, "..", 2);
  const std::size_t prefixLength = path.length;

  // Fast path: the path exactly as written exists, which is what matching
  // each component would find too.
  appendAll(path, parts, partCount);
  if (path.overflow) return pathTooLong(host);
  if (path.length == 0) append(path, ".", 1);
  noteFolder(host, partCount);
  if (match == NameMatch::kAsWritten) return 0;
  bool present = false;
  if (match != NameMatch::kAfterMiss) {
    if (unsigned char bad = lookAtEntry(host.path, host, present)) return bad;
  }
  if (present || (partCount == 0 && drive == 0)) return 0;

  // Where the folder exists as written, only the last component needs
  // matching: a file just deleted and now created again costs one look
  // into its folder.
  if (partCount > 0) {
    const DosComponent& last = parts[partCount - 1];
    path.length = prefixLength;
    host.path[prefixLength] = '\0';
    appendAll(path, parts, partCount - 1);
    struct stat folder;
    const char* folderPath = path.length == 0 ? "." : host.path;
    const int folderError =
        path.overflow ? ENOENT : hostStatAt(kCurrentFolder, folderPath, folder, true);
    if (folderError != 0 && !isMissing(folderError)) return folderFailure(host, folderError);
    if (folderError == 0 && S_ISDIR(folder.st_mode)) {
      const unsigned char answer = appendMatched(path, last.text, last.length, host, true, &folder);
      if (path.overflow) return pathTooLong(host);
      noteFolder(host, partCount);
      return answer;
    }
  }

  // Otherwise every component is matched, from the drive folder as written
  // or else in the other letter case.
  path.length = 0;
  host.path[0] = '\0';
  if (drive != 0) {
    char driveFolder = drive;
    char written[2] = {drive, '\0'};
    bool there = false;
    if (unsigned char bad = lookAt(written, host, there)) return bad;
    if (!there) {
      char other[2] = {asciiLower(drive) == drive ? asciiUpper(drive) : asciiLower(drive), '\0'};
      if (unsigned char bad = lookAt(other, host, there)) return bad;
      if (there) driveFolder = other[0];
    }
    append(path, &driveFolder, 1);
  }
  for (std::size_t i = 0; i < climbs; ++i) appendComponent(path, "..", 2);
  for (std::size_t i = 0; i < partCount; ++i) {
    const unsigned char answer = appendMatched(path, parts[i].text, parts[i].length, host, false);
    if (answer != 0) return answer;
  }
  if (path.overflow) return pathTooLong(host);
  noteFolder(host, partCount);
  // A drive alone names its folder, which is looked at like any last
  // component: what it is decides whether it may be opened or deleted.
  if (partCount == 0) return lookAtEntry(host.path, host, present);
  return 0;
}

unsigned char matchLastComponent(HostName& host, const struct stat& folderInfo) {
  host.failure = 0;
  if (host.writtenLast == nullptr) return 0;
  PathBuilder path{host.path, host.folderLength, false};
  host.path[host.folderLength] = '\0';
  const unsigned char answer =
      appendMatched(path, host.writtenLast, host.writtenLastLength, host, true, &folderInfo);
  if (path.overflow) return pathTooLong(host);
  // The folder keeps its length: only the last component changed.
  return answer;
}

ServiceResult failFromMapping(unsigned char bad, const HostName& host) {
  return host.failure != 0 ? failFromErrno(host.failure) : fail(bad);
}

}  // namespace textfile
