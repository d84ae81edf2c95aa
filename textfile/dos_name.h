// DOS path names resolved on the host's file system.
//
// The board's files name files as DOS paths: drive letters, backslashes and
// names in any letter case. mapDosName turns one into a host path relative to
// the run's current directory, looking each part up on the disk (taking the
// name apart is dos_path.h's). Called by the record file service and its
// parts (replacement, the board's inputs).
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "textfile/status.h"

namespace textfile {

constexpr std::size_t kMaxHostPath = 4096;

// A mapped name: the host path and, where something exists there, what stat
// says of it (links followed).
struct HostName {
  char path[kMaxHostPath];
  // path[0, folderLength) is the folder of the last component: 0 for the
  // current directory, else the length up to (not including) the last '/'.
  std::size_t folderLength;
  bool exists;
  struct stat info;
  // The last component as the DOS name spells it (nullptr for a drive
  // alone): a new file takes this spelling. It points into the name field.
  const char* writtenLast;
  std::size_t writtenLastLength;
  // How many ".." climb above the run's folder in a relative name.
  std::size_t climbs;
  // Why the last mapping failed on the host: the errno of the call that
  // failed on the way (ENAMETOOLONG for a path the run cannot hold); 0 where
  // it succeeded or refused the name itself.
  int failure;
};

// Where the last component of a host name starts in its path, and that
// component (the entry in its folder).
inline std::size_t lastComponentStart(const HostName& host) {
  return host.folderLength == 0 ? 0 : host.folderLength + 1;
}
inline const char* lastComponent(const HostName& host) {
  return host.path + lastComponentStart(host);
}
// The folder of the last component as a path of its own: "." for the run's
// folder.
inline void copyFolderPath(const HostName& host, char (&into)[kMaxHostPath]) {
  if (host.folderLength == 0) {
    std::memcpy(into, ".", 2);
    return;
  }
  std::memcpy(into, host.path, host.folderLength);
  into[host.folderLength] = '\0';
}

// How much of the name is looked up on the host.
enum class NameMatch {
  kMatched,    // every component as mapDosName's rules say
  kAsWritten,  // the path as written, nothing looked up (exists stays false):
               // the cheap first try of a caller that can tell a miss itself
  kAfterMiss,  // as kMatched, for a caller that has just found the path as
               // written missing: it is not looked at again
};

// Maps the first nameLength bytes of nameField, taken apart as
// parseDosPath says (dos_path.h): the drive X is the folder X (or x) of the
// current directory, a relative path lies in the current directory, and
// each component is the entry of exactly that spelling, else the first in
// byte order that equals it ignoring ASCII letter case, else as written.
// Answers 0 with host set; what parseDosPath answers for a name it refuses;
// kRefused for a folder that may not be read or passed through while a
// component is matched; kHostFailure for any other failure to read a folder
// or to stat an entry on the way (every failure but "no such entry"), or a
// host path that would not fit. host.failure keeps the cause of each.
unsigned char mapDosName(const char* nameField, std::uint16_t nameFieldWidth,
                         std::uint16_t nameLength, HostName& host,
                         NameMatch match = NameMatch::kMatched);

// For a name that mapDosName mapped as written (NameMatch::kAsWritten),
// whose folder is there as written (folderInfo is what stat says of it) and
// whose last component is not there in exactly its spelling: matches that
// component in the folder as mapDosName would, rewriting host.path. Answers
// as mapDosName does.
unsigned char matchLastComponent(HostName& host, const struct stat& folderInfo);

// The status bad that mapDosName or matchLastComponent answered for host,
// remembered as the service's last failure with its cause: the host's errno
// where a call on the way failed, so that the report says why.
ServiceResult failFromMapping(unsigned char bad, const HostName& host);

}  // namespace textfile
