// DOS path names onto the host's file system.
//
// The board's files name files as DOS paths: drive letters, backslashes and
// names in any letter case. mapDosName turns one into a host path relative to
// the run's current directory:
//   - "\" and "/" both separate components; doubled separators count as one;
//   - "X:" puts the rest in the folder X (or x) of the current directory,
//     "X:NAME" meaning "X:\NAME"; a path rooted without a drive lies on C;
//     any other path is relative to the current directory;
//   - "." and ".." are resolved first to last; ".." at a drive's root stays;
//   - each component is the entry of exactly that spelling, else the first in
//     byte order that equals it ignoring ASCII letter case, else as written.
// Called by the record file service only.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>

namespace textfile {

constexpr std::size_t kMaxHostPath = 4096;

// A mapped name: the host path and, where something exists there, what stat
// says of it (links followed).
struct HostName {
  char path[kMaxHostPath];
  bool exists;
  struct stat info;
};

// Maps the first nameLength bytes of nameField (trailing spaces dropped).
// Answers 0 with host set, or kNotFound for a name that names no file: a
// length above the field's width, an empty name, a NUL byte. kHostFailure for
// a host path that would not fit.
// kAsWritten only builds the path as written, with nothing looked up (host.exists
// stays false): the cheap first try of a caller that can tell a miss itself.
enum class NameMatch { kMatched, kAsWritten };

unsigned char mapDosName(const char* nameField, std::uint16_t nameFieldWidth,
                         std::uint16_t nameLength, HostName& host,
                         NameMatch match = NameMatch::kMatched);

// For a host path whose folder exists and whose last component, as spelled,
// is known not to: takes the entry equal to it ignoring case, if there is one.
void matchLastComponent(HostName& host);

}  // namespace textfile
