// The one way a DOS name is resolved to the entry it names: the name is
// mapped as written and the entry looked at; only a miss costs the match of
// its components ignoring case (dos_name.h) and a second look. Called by
// the record file service's open for input (record_file.cpp), the survey's
// look at each file the board names (board_inputs.cpp) and the resolve of a
// replacement (replacement.cpp); each asks for the look it needs.
#pragma once

#include <sys/stat.h>

#include <cstdint>

#include "textfile/dos_name.h"
#include "textfile/file_description.h"
#include "textfile/status.h"

namespace textfile {

enum class EntryLook : std::uint8_t {
  // The file opened through safeOpen (safe_path.h) with the caller's flags.
  // An open follows links, so its miss does not say whether an entry of
  // that spelling is there: the name is mapped again in full.
  kOpen,
  // The entry looked at by its host path, a link not followed.
  kStat,
  // The entry's folder opened through safeOpen, and the entry looked at in
  // it, a link not followed, with its attribute flags. A miss is matched in
  // the folder open; a folder that does not open as written is found by
  // the full mapping. A last component that no entry can have (empty, or
  // longer than a name may be) answers kNotFound.
  kInFolder,
};

// What the look found.
struct ResolvedEntry {
  int fd;               // kOpen: the file; kInFolder: its folder; -1 where none is open
  StepError openError;  // kOpen, kInFolder: why that open failed, else none
  int entryError;       // kStat, kInFolder: the look at the entry, 0 where it is there
  struct stat entry;    // kStat, kInFolder: the entry itself, where it is there
  std::uint64_t flags;  // kInFolder: its attribute flags (STATX_ATTR_*)
  int flagsError;       // kInFolder: why they are unknown, 0 where known
  bool folderKnown;     // kInFolder: folderInfo holds what fstat said of the folder
  struct stat folderInfo;
  bool remapped;  // the name was mapped again after a miss
};

// Maps the first nameLength bytes of the description's name field into host
// and looks at the entry as look says; openFlags are the open's for kOpen.
// Answers 0 with found set, or the status of a name that could not be
// mapped (failFromMapping, dos_name.h, tells its cause); where no look
// answered, found.fd is -1.
unsigned char resolveEntry(const FileDescription& description, EntryLook look, int openFlags,
                           HostName& host, ResolvedEntry& found);

}  // namespace textfile
