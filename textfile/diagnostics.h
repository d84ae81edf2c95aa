// Lines on standard error for the sysop: the building and writing of each
// line (the one after an abort block, failure_report.h; the dry run's notes
// and warnings; the lock's and the options' complaints).
//
// The console (standard output) is the run's report and stays as the board
// defines it; these lines only add to it. A line is built in a fixed buffer
// and written whole. Every byte of a name or path outside printable ASCII is
// shown as \xHH, so that a name planted by another user cannot drive the
// sysop's terminal.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "textfile/file_description.h"

namespace textfile {

// A line for standard error under construction; it starts with "zazeduv: ".
struct ErrorLine {
  char text[2048];
  std::size_t length;
};

void startErrorLine(ErrorLine& line);
// The start of a line of the check (zazeduv --check): "zazeduv: check:
// warning: " for a hazard it found, "zazeduv: check: note: " for a line
// that only informs.
void startCheckWarning(ErrorLine& line);
void startCheckNote(ErrorLine& line);
void appendText(ErrorLine& line, const char* text);
// The bytes as they may stand on a terminal: printable ASCII as it is,
// every other byte as \xHH.
void appendEscaped(ErrorLine& line, const char* bytes, std::size_t count);
// The same in double quotes; a double quote inside is shown as \x22.
void appendQuoted(ErrorLine& line, const char* bytes, std::size_t count);
void appendNumber(ErrorLine& line, std::uint64_t value);
// The host path of the entry name in a folder (folderLength bytes of folder;
// 0 for the run's folder) in double quotes, as appendQuoted shows it.
void appendQuotedInFolder(ErrorLine& line, const char* folder, std::size_t folderLength,
                          const char* name, std::size_t nameLength);
// The permission bits of mode as chmod takes them: four octal digits.
void appendMode(ErrorLine& line, mode_t mode);
// A host path as one word that a POSIX shell takes as it stands, for a
// command that mends it: as it is where it holds only letters, digits and
// "/._+,:@%=-" ("./" in front of one that begins with "-", which the
// command would take for an option), else in single quotes; one that holds
// a byte outside printable ASCII as $'...', that byte as \xHH, so that the
// line stays printable.
void appendShellWord(ErrorLine& line, const char* path, std::size_t length);
// For a text file at the host path whose lines end with LF alone: the one
// line that gives every line its CR and leaves the lines that have one as
// they are, "; to give every line its CR: sed -i 's/\r*$/\r/' PATH".
void appendLineEndsMend(ErrorLine& line, const char* path, std::size_t length);
// What the mend of a permission acts on.
enum class MendTarget : std::uint8_t {
  kFile,             // a file that the run may not write
  kFileThroughLink,  // the same, named through a link
  kFolder,           // a folder that the run may not create files in
};
// For a file or folder at the host path that stopped the run with error
// (info: what stat says of it, links followed; flags: its attribute flags,
// STATX_ATTR_*): where withOwnerAndMode, "; the file (folder) has owner uid
// N, mode M"; then, behind a colon (else a semicolon), what mends it where
// the run's user can be told: chattr -i or -a as root for a flag, chmod u+w
// (a folder: u+wx) where the run's user owns it, else a run as root or as
// its owner. Nothing more on a read-only file system or for a run as root,
// where no mode is why.
void appendPermissionMend(ErrorLine& line, MendTarget target, const char* path, std::size_t length,
                          const struct stat& info, std::uint64_t flags, int error,
                          bool withOwnerAndMode);
// The file's role and, in double quotes, its DOS name as the module gave it:
// the first nameLength bytes of its field (at most the field), trailing
// spaces dropped.
void appendFileName(ErrorLine& line, const FileDescription& file);
// Writes the line and its line end to standard error, after the console's
// buffered lines, so that the two appear in order on one terminal.
void emitErrorLine(ErrorLine& line);

}  // namespace textfile
