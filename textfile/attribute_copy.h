// The copy of the old DIR listing file's owner, group, permission bits,
// extended attributes and ACL onto the new one, before the new one is put
// in place; or, for a new name, the permission bits that a plain create in
// its folder gives. Called by the replacement (replacement.cpp) only. Owns
// the buffers that an attribute list and an attribute's value are read
// into.
#pragma once

#include <sys/stat.h>

namespace textfile {

// The new file fd (created: what it is) takes the owner, group and
// permission bits of the regular file it replaces, the entry oldName in the
// open folder (old: what that entry was when it was judged, links not
// followed), and its extended attributes but for those of the system's
// policy. A new name (oldName ""), or a link replaced as an entry, whose
// target lends nothing, keeps what a plain create in the folder gives: a
// file created without a name (unnamedCreate) has that already. An
// attribute that cannot be carried over fails the close: answers the errno,
// with why naming it (close_reason.h). Whatever else cannot be taken over
// leaves the new file no more open than the old one was:
//   - where the group cannot be kept, the new file's group (the run's) gets
//     no more than others had, as its members were others to the old file;
//   - where the file judged is no longer at its name at the close (another
//     entry was put there, which the rename replaces), its attributes went
//     with it, and only the owner keeps access: the users and groups an ACL
//     of it may have named, and its mask, are not known.
int takeOverAttributes(int folder, const char* oldName, const struct stat& old,
                       const struct stat& created, bool unnamedCreate, int fd, const char*& why);

// Puts the copy back as the process starts it: the file creation mask not
// yet asked for (the buffers hold nothing between calls). For a test that
// changes the mask in one process.
void resetAttributeCopy();

}  // namespace textfile
