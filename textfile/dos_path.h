// A DOS path name taken apart: its drive, its components and the ".." that
// climb above the run's folder, from the name's bytes alone, no disk looked
// at. Called by the name mapping (dos_name.cpp), which then resolves the
// parts on the disk. A leaf but for the status constants.
#pragma once

#include <cstddef>
#include <cstdint>

namespace textfile {

// The longest name a module can give is 43 bytes, so a few dozen components.
constexpr std::size_t kMaxDosComponents = 64;

struct DosComponent {
  const char* text;  // into the name field
  std::size_t length;
};

struct DosPath {
  // The drive letter as written, 'C' for a path rooted without a drive, 0
  // for a path relative to the run's folder.
  char drive;
  // How many ".." climb above the run's folder (a relative path only).
  std::size_t climbs;
  std::size_t count;
  DosComponent parts[kMaxDosComponents];
};

// Takes apart the first nameLength bytes of nameField (trailing spaces
// dropped):
//   - "\" and "/" both separate components; doubled separators count as one;
//   - "X:" puts the rest on drive X, "X:NAME" meaning "X:\NAME"; a path
//     rooted without a drive lies on C; any other path is relative;
//   - "." and ".." are resolved first to last; ".." at a drive's root stays
//     there, and in a relative path one with nothing left to undo climbs.
// Answers 0 with path set; kNotFound for a name that names no file (a length
// above the field's width, an empty name, a NUL byte); kHostFailure for more
// than kMaxDosComponents components.
unsigned char parseDosPath(const char* nameField, std::uint16_t nameFieldWidth,
                           std::uint16_t nameLength, DosPath& path);

}  // namespace textfile
