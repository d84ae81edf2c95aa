// The temporary file that a DIR listing file is written to in its folder
// until it is put in place: its create and lock, the name that an unnamed
// one gets at the close, the look that its name still leads to it, and its
// removal; called by the replacement (replacement.cpp) only, in the entry's
// open folder, never through a link.
#pragma once

#include <sys/stat.h>

#include <climits>
#include <cstddef>

namespace textfile {

constexpr std::size_t kMaxEntryName = NAME_MAX + 1;

// A temporary file of the DIR listing file writtenName, from its create.
struct TemporaryFile {
  bool unnamedCreate;  // created without a name: it gets one at the close
  bool named;          // name stands for it in the folder
  char name[kMaxEntryName];
  struct stat created;  // what it is
};

// Whether the temporary file's name for the DIR listing file writtenName
// fits in an entry's name.
bool temporaryNameFits(const char* writtenName);
// Creates the temporary file for writtenName in the open folder and locks
// it, so that no other run takes it for a leftover: unnamed where the file
// system allows it, as open(O_CREAT, 0666) would create it there (the
// folder's default ACL, else the umask), else under a fresh name of its
// own with mode 0600. Answers 0 with fd set, or the errno (ENAMETOOLONG for
// a name too long for its temporary file); after a failure no temporary
// file is left.
int createTemporaryFile(int folder, const char* writtenName, TemporaryFile& temporary, int& fd);
// Gives the unnamed temporary file, open as fd, a fresh temporary name in
// its folder: answers 0, or the errno.
int nameTemporary(int folder, const char* writtenName, TemporaryFile& temporary, int fd);
// Whether the temporary file's name still leads to the file written: a
// regular file, the same one, not an entry someone put in its place (same).
// Answers 0 where it was looked at (a missing name is not the file), or the
// errno of the look.
int stillTheFileWritten(int folder, const TemporaryFile& temporary, bool& same);
// Removes the temporary file's name, where it still leads to the file
// created.
void removeTemporary(int folder, TemporaryFile& temporary);

}  // namespace textfile
