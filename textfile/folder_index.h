// The folder index: the entries of a few folders, by a hash of their names
// in lower case, so that matching a component of a DOS name whose exact
// spelling is missing costs a look into a table instead of a read of the
// whole folder. A board that keeps thousands of DIR listing files in one
// folder would otherwise have that folder read once for every file it
// converts.
//
// Called by the DOS name mapping (dos_name.cpp), which looks names up, and by
// the replacement of a DIR listing file (replacement.cpp, and
// leftover_sweep.cpp for the removals), which tells it of every entry the
// run itself makes or removes, so that its own changes keep an index valid.
// The index owns fixed tables; nothing is allocated.
//
// The table keeps no names: for each entry a part of the hash and which of
// its first 11 letters are in upper case, from which, with the name looked
// up, comes the entry's spelling. Every spelling it gives is looked at on the
// disk (an lstat) before it is answered, so a hash shared by chance or an
// entry gone since gives no match; one absent from the table is certainly
// not there while the index holds.
//
// An index is a speed aid only. It is used while the folder's stamp (device,
// inode, modification and change times, size) is the one it was built at, or
// that the run's own change left; any other change makes the next look-up
// read the folder again. A file system stamps changes by the tick of its
// clock, so a stamp taken within a second of the folder's last change (or
// after a change of the run's own, which another process may have followed
// within the same tick) can hide a change: the index does not answer alone
// then. A look-up then checks each spelling of the name on the disk where
// those are few against the folder's size, or else reads the folder again.
// For the same reason a folder changed within that second is not read to be
// indexed where the name's spellings can be checked instead.
// A match it gives is checked by the caller (an lstat of the entry) before
// it is used.
//
// Bound: 4 folders at once (the least recently used one gives way), each of
// at most 419,430 entries, in a table of 4 bytes a slot filled to four
// fifths at most: 2 MiB a folder, 8 MiB in all. A table takes at first as
// many slots as the folder's size suggests (at least 256), as many as a
// count of its entries calls for where they do not fit (the folder read
// again into it), and doubles as the run's own changes fill it; it is
// touched only that far: about 5 to 10 bytes an entry, 1 MiB for 200,000. A
// folder past the bound is read whole at every look-up that needs a match,
// as without an index: as right, only slower. So is a name of more than 11
// letters whose hash the table holds, where its spellings are too many to
// look for one by one.
#pragma once

#include <sys/stat.h>

#include <climits>
#include <cstddef>

namespace textfile {

using EntryName = char[NAME_MAX + 1];

// Looks in folder (a host path, "" for the current directory) for the entry
// equal to the first length bytes of name ignoring ASCII case, the first in
// byte order if several. The caller has just found no entry of exactly
// that spelling, and it is not looked for again. folderInfo is what stat says of the folder where
// the caller has it, else nullptr. Answers 0 (found tells whether there is
// one, match then holds it) or the errno of a folder that could not be read;
// a folder that does not exist holds no entry.
int folderIndexFind(const char* folder, const struct stat* folderInfo, const char* name,
                    std::size_t length, bool& found, EntryName& match);

// The same answer from a read of the whole folder, no index used.
int folderScanFind(const char* folder, const char* name, std::size_t length, bool& found,
                   EntryName& match);

// Drops every index: a match one gave was not there, so the folders are
// read again when next needed.
void folderIndexForget();

// Puts the index back as the process starts it: no folder indexed. For a
// test that runs several starts in one process.
void resetFolderIndex();

// The run has just made name an entry of the open folder folderFd (a create
// or a rename to it). Where the folder or the entry cannot be looked at to
// keep an index in step, the index is dropped and read again when needed.
void folderIndexAdded(int folderFd, const char* name);
// The run has just removed the entry name of the open folder folderFd.
void folderIndexRemoved(int folderFd, const char* name);

}  // namespace textfile
