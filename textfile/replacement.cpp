// Replacing a DIR listing file safely: resolve and check, the temporary
// file, the sweep of leftovers, the attributes taken over, and the rename
// into place.
#include "textfile/replacement.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "textfile/board_inputs.h"
#include "textfile/board_lock.h"
#include "textfile/board_state.h"
#include "textfile/diagnostics.h"
#include "textfile/dry_run.h"
#include "textfile/file_description.h"
#include "textfile/folder_index.h"
#include "textfile/host.h"
#include "textfile/safe_path.h"
#include "textfile/status.h"
#include "textfile/temporary_name.h"

namespace textfile {
namespace {

constexpr unsigned kMaxTemporaryTries = 100;

bool copyEntryName(char (&into)[kMaxEntryName], const char* name, std::size_t length) {
  if (length == 0 || length >= kMaxEntryName) return false;
  std::memcpy(into, name, length);
  into[length] = '\0';
  return true;
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The board's lock file lies in the run's folder, and no DIR listing file
// may take its name in any letter case there: the next run would find a
// listing where its lock belongs. Where the folders cannot be told apart,
// the name is refused all the same.
bool namesBoardLock(const Replacement& replacement) {
  if (strcasecmp(replacement.writtenName, kBoardLockName) != 0 &&
      strcasecmp(replacement.entryName, kBoardLockName) != 0) {
    return false;
  }
  struct stat folder;
  struct stat runFolder;
  if (hostStat(replacement.folder, folder) != 0 ||
      hostStatAt(kCurrentFolder, ".", runFolder, true) != 0) {
    return true;
  }
  return sameFile(folder, runFolder);
}

// Whether the run may remove or replace the entry: it needs to write in the
// folder, and in a folder with the sticky bit to own the entry or the folder.
// What fstat says of the folder is kept for the sweep that follows.
int mayChangeEntry(Replacement& replacement) {
  if (int error = hostMayChange(replacement.folder)) return error;
  const struct stat& folder = replacement.folderInfo;
  if (!replacement.folderKnown) {
    if (int error = hostStat(replacement.folder, replacement.folderInfo)) return error;
    replacement.folderKnown = true;
  }
  const uid_t user = hostEffectiveUser();
  if ((folder.st_mode & S_ISVTX) != 0 && user != 0 && folder.st_uid != user &&
      replacement.entry.st_uid != user) {
    return EPERM;
  }
  return 0;
}

// What may never be replaced: a folder, a device, FIFO or socket, a file
// that the run reads, a file that the run's user could not open for writing
// (DOS refuses a read-only file), and one marked immutable or append-only,
// which not even root may replace; whether named directly or through a
// link. A link that leads nothing is replaced as the entry it is.
// A mount point is refused too.
ServiceResult judgeEntry(const Replacement& replacement) {
  struct stat target = replacement.entry;
  const bool link = S_ISLNK(replacement.entry.st_mode);
  if (link) {
    const int error = hostStatAt(replacement.folder, replacement.entryName, target, true);
    if (isMissing(error) || error == ELOOP) return succeeded();
    if (error != 0) return failFromErrno(error);
  }
  if (S_ISDIR(target.st_mode)) {
    return failBecause(kRefused, link ? "it is a link to a folder" : "it is a folder");
  }
  if (!S_ISREG(target.st_mode)) {
    return failBecause(kRefused, link ? "it is a link to a device, FIFO or socket"
                                      : "it is a device, FIFO or socket");
  }
  if (isOpenForInput(target)) {
    return failBecause(kRefused, link ? "it is a link to a file that the run is reading"
                                      : "it is a file that the run is reading");
  }
  if (isBoardInput(target)) {
    return failBecause(kRefused, link
                                     ? "it is a link to a file that the run reads (zazeduv.cnf, "
                                       "PCBOARD.DAT, CNAMES, a DIR.LST or a listing source)"
                                     : "it is a file that the run reads (zazeduv.cnf, PCBOARD.DAT, "
                                       "CNAMES, a DIR.LST or a listing source)");
  }
  // The entry's own flags came with its stat; a link's are those of its target.
  std::uint64_t flags = replacement.entryFlags;
  int flagsError = replacement.entryFlagsError;
  if (link) flagsError = hostFileFlags(replacement.folder, replacement.entryName, true, flags);
  if (flagsError != 0 && flagsError != ENOSYS && flagsError != EOPNOTSUPP) {
    return failFromErrno(flagsError);
  }
  if ((flags & (STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND)) != 0) {
    return failBecause(kRefused, link ? kLinkMarkedReason : kMarkedReason);
  }
  // A file mounted over the entry cannot be renamed over (EBUSY); a link
  // is replaced itself, whatever its target is.
  if (!link && (flags & STATX_ATTR_MOUNT_ROOT) != 0) {
    return failBecause(kRefused, "it is a mount point");
  }
  const int writeError = hostMayWrite(replacement.folder, replacement.entryName);
  if (writeError == EACCES || writeError == EPERM) {
    return failBecause(kRefused, link ? kLinkMayNotWriteReason : kMayNotWriteReason);
  }
  if (writeError != 0) return failFromErrno(writeError);
  return succeeded();
}

// Removes name from folder only while it is still the file expected, so that
// an entry put in its place by someone else is never removed; the folder
// index learns of every removal here. Answers 0 where the file is gone (or
// was never there), or the errno of the stat or the removal.
int removeIfStill(int folder, const char* name, const struct stat& expected) {
  struct stat there;
  const int statError = hostStatAt(folder, name, there, false);
  if (statError == ENOENT) return 0;
  if (statError != 0) return statError;
  if (!sameFile(there, expected)) return 0;
  const int error = hostUnlink(folder, name);
  if (error == 0) folderIndexRemoved(folder, name);
  return error == ENOENT ? 0 : error;
}

// A temporary file that no live run holds (its lock can be taken) was left
// by a run that was killed or lost its power; it is removed. One that cannot
// be opened or locked belongs to someone else, and stays; so does any file
// that the run reads, whatever its name.
void removeIfStale(int folder, const char* name) {
  struct stat entry;
  if (hostStatAt(folder, name, entry, false) != 0 || !S_ISREG(entry.st_mode)) return;
  if (isBoardInput(entry)) return;
  int fd = -1;
  if (hostOpen(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0, fd)) {
    return;
  }
  struct stat held;
  if (hostStat(fd, held) == 0 && sameFile(held, entry) && hostTryLock(fd) == 0) {
    removeIfStill(folder, name, held);
  }
  hostClose(fd);
}

// The folders swept so far in this run: a folder is swept the first time a
// file in it is replaced, so that a folder of thousands of DIR listing files
// is read once, not once a file. An open-addressing table of 8,192 slots of
// a 64-bit key made of the folder's device and inode (64 KiB, used as it
// fills) holds up to kMaxSweptFolders folders; past that a folder is swept
// at every replacement, which is slower and as right. Two folders that
// share a key (odds of 1 in 2^64 a pair) leave the second unswept, and its
// leftovers to a later run. A folder read whole at one read that holds no
// other DIR listing file of the run, and no leftover, is not kept: a board
// that gives each DIR listing file a folder of its own would fill the table
// with folders never swept again, and a second look at a folder that small
// costs less than the table's pages.
constexpr std::size_t kSweptSlots = 8192;

constexpr std::size_t kMaxSweptFolders = kSweptSlots / 4 * 3;

std::uint64_t sweptFolders[kSweptSlots];  // 0: an empty slot

std::size_t sweptCount = 0;

// The folder's slot in the table: the one that holds its key, or the empty
// one where its key would go.
std::size_t sweptSlot(std::uint64_t key) {
  std::size_t slot = static_cast<std::size_t>(key >> 51) % kSweptSlots;
  while (sweptFolders[slot] != 0 && sweptFolders[slot] != key) slot = (slot + 1) % kSweptSlots;
  return slot;
}

std::uint64_t sweptKey(const struct stat& info) {
  std::uint64_t key =
      static_cast<std::uint64_t>(info.st_ino) * 0x9E3779B97F4A7C15ULL ^
      (static_cast<std::uint64_t>(info.st_dev) + 0x632BE59BD9B4E019ULL) * 0xC2B2AE3D27D4EB4FULL;
  key ^= key >> 29;
  return key == 0 ? 1 : key;
}

bool alreadySwept(std::uint64_t key) {
  return sweptFolders[sweptSlot(key)] == key;
}

void noteSwept(std::uint64_t key) {
  const std::size_t slot = sweptSlot(key);
  if (sweptFolders[slot] == 0 && sweptCount < kMaxSweptFolders) {
    sweptFolders[slot] = key;
    ++sweptCount;
  }
}

// Whether a temporary file's name in the swept folder belongs to a DIR
// listing file of this run there: the one being replaced now, or another
// that the run writes. An entry that is itself a DIR listing file's name is
// never a leftover.
bool isOwnLeftover(const Replacement& replacement, const struct stat& folder, const char* entry) {
  std::size_t nameLength = 0;
  if (!isTemporaryName(entry, nameLength)) return false;
  const char* name = entry + 1;
  const bool beingReplaced = std::strlen(replacement.writtenName) == nameLength &&
                             std::memcmp(replacement.writtenName, name, nameLength) == 0;
  if (!beingReplaced && !isBoardOutput(folder, name, nameLength)) return false;
  return !isBoardOutput(folder, entry, std::strlen(entry));
}

mode_t creationMask() {
  static bool known = false;
  static mode_t mask = 0;
  if (!known) {
    mask = hostCreationMask();
    known = true;
  }
  return mask;
}

// The reason of a failed close that names what failed (an attribute, a
// case twin) with the host's reason behind it: built here, since those
// names are the file system's, and read by the report of the failure
// before the next close builds another.
ErrorLine closeReason;

void startReason() {
  closeReason.length = 0;
}

void appendReason(const char* text) {
  appendText(closeReason, text);
}

void appendReasonName(const char* name) {
  appendQuoted(closeReason, name, std::strlen(name));
}

void appendReasonError(int error) {
  appendText(closeReason, ": ");
  appendText(closeReason, errorText(error));
}

const char* reasonText() {
  closeReason.text[closeReason.length] = '\0';  // appendText leaves a byte for it
  return closeReason.text;
}

// The extended attributes of the file replaced, read and set through fixed
// buffers as large as the kernel lets a list or a value be.
char attributeNames[64 * 1024];
char attributeValue[64 * 1024];

constexpr char kDefaultAcl[] = "system.posix_acl_default";
constexpr char kAccessAcl[] = "system.posix_acl_access";

// An ACL as its extended attribute holds it: a version of 4 bytes (2), then
// entries of a tag (2 bytes), permissions (2) and an id (4), little-endian.
constexpr std::size_t kAclHeader = 4;
constexpr std::size_t kAclEntry = 8;
constexpr unsigned kAclVersion = 2;
constexpr unsigned kAclUserObj = 0x01, kAclGroupObj = 0x04, kAclMask = 0x10, kAclOther = 0x20;

bool notSupported(int error) {
  return error == ENOTSUP || error == EOPNOTSUPP;
}

// Whether the attribute is carried over to the new file. A security label
// (security.*, also the capabilities that would grant a program
// privileges) comes from the system's policy, as a plain create gets it,
// and a trusted.* attribute is the system's own; every other one, the
// user.* attributes and the access ACL among them, is the file's, and must
// reach the new file or the close fails.
bool carriedOver(const char* name) {
  return std::strncmp(name, "security.", 9) != 0 && std::strncmp(name, "trusted.", 8) != 0;
}

// Whether a list of attribute names (each ended by a NUL) holds one that is
// carried over.
bool listsCarriedOver(const char* names, std::size_t length) {
  for (std::size_t at = 0; at < length;) {
    const char* name = names + at;
    at += strnlen(name, length - at) + 1;
    if (carriedOver(name)) return true;
  }
  return false;
}

// The kernel takes a buffer of the size a list of attribute names asks for
// at every call, so a list is asked for in a small one first, which holds
// the names of most files (none at all, or a security label), and in the
// whole one only where they do not fit (ERANGE).
constexpr std::size_t kFirstListSize = 256;

int listEntryNames(const Replacement& replacement, std::size_t& named) {
  const int error = hostListEntryAttributes(replacement.folder, replacement.entryName,
                                            attributeNames, kFirstListSize, named);
  if (error != ERANGE) return error;
  return hostListEntryAttributes(replacement.folder, replacement.entryName, attributeNames,
                                 sizeof attributeNames, named);
}

int listOpenFileNames(int fd, std::size_t& listed) {
  const int error = hostListAttributes(fd, attributeNames, kFirstListSize, listed);
  if (error != ERANGE) return error;
  return hostListAttributes(fd, attributeNames, sizeof attributeNames, listed);
}

// Whether a look at the entry by name, with no open, shows that the file
// judged has no attribute to carry: the list holds none, and the name is
// looked at again after it, so that the list stands for that file only
// where the name still leads to it, unchanged since (a rename or an
// attribute set moves its change time).
bool nothingToCarry(const Replacement& replacement) {
  const struct stat& judged = replacement.entry;
  std::size_t named = 0;
  struct stat again;
  return listEntryNames(replacement, named) == 0 && !listsCarriedOver(attributeNames, named) &&
         hostStatAt(replacement.folder, replacement.entryName, again, false) == 0 &&
         sameFile(again, judged) && again.st_ctim.tv_sec == judged.st_ctim.tv_sec &&
         again.st_ctim.tv_nsec == judged.st_ctim.tv_nsec;
}

// Carries the extended attributes of the file replaced over to fd, except
// those that come from the system's policy. Answers 0, or the errno with
// why naming the attribute that could not be read or set (or the list that
// could not be read): the close then fails, and the old file stays. A file
// system without extended attributes has none to carry. Where the name no
// longer leads to the file judged (someone removed it, or put another entry
// in its place), gone is set: that file's attributes went with it.
int copyExtendedAttributes(const Replacement& replacement, int fd, bool& gone, const char*& why) {
  gone = false;
  // Most files have none to carry, which a look at the entry by name tells
  // without an open (nothingToCarry). Where the list holds one to carry, the
  // attributes are read from the file opened and checked to be the one
  // judged.
  const struct stat& judged = replacement.entry;
  if (judged.st_uid == hostEffectiveUser() && (judged.st_mode & S_IRUSR) != 0 &&
      nothingToCarry(replacement)) {
    return 0;
  }
  int old = -1;
  constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int error = hostOpen(replacement.folder, replacement.entryName, kFlags, 0, old);
  // A file the run may write but not read (its owner may not read it, or it
  // is another user's) fails the close only where it has an attribute to
  // carry, which its list, read without an open, tells.
  if ((error == EACCES || error == EPERM) && nothingToCarry(replacement)) return 0;
  struct stat info;
  if (error == 0) error = hostStat(old, info);
  // Gone, or a link in its place: the file judged is no longer there.
  if (error == ENOENT || error == ELOOP || (error == 0 && !sameFile(info, judged))) {
    if (old >= 0) hostClose(old);
    gone = true;
    return 0;
  }
  std::size_t listed = 0;
  if (error == 0) error = listOpenFileNames(old, listed);
  if (notSupported(error)) error = 0;  // no extended attributes on this file system
  if (error != 0) {
    if (old >= 0) hostClose(old);
    startReason();
    appendReason("the extended attributes of the old file could not be read");
    appendReasonError(error);
    why = reasonText();
    return error;
  }
  for (std::size_t at = 0; at < listed && error == 0;) {
    const char* name = attributeNames + at;
    at += strnlen(name, listed - at) + 1;
    if (!carriedOver(name)) continue;
    std::size_t size = 0;
    error = hostGetAttribute(old, name, attributeValue, sizeof attributeValue, size);
    if (error == ENODATA) {  // removed since the list: nothing to carry
      error = 0;
      continue;
    }
    const bool read = error == 0;
    if (read) error = hostSetAttribute(fd, name, attributeValue, size);
    if (error == 0) continue;
    startReason();
    appendReason("the extended attribute ");
    appendReasonName(name);
    appendReason(read ? " of the old file could not be set on the new file"
                      : " of the old file could not be read");
    appendReasonError(error);
    why = reasonText();
  }
  hostClose(old);
  return error;
}

// The permission bits that open(O_CREAT, 0666) gives a file in folder:
// where the folder has a default ACL, the new file's owner, group class
// (the mask, where there is one) and others get its entries less execute;
// else 0666 less the umask. The named entries of a default ACL, which the
// temporary file inherited at its create, stay as they are.
int plainCreateMode(int folder, mode_t& mode) {
  std::size_t size = 0;
  const int error =
      hostGetAttribute(folder, kDefaultAcl, attributeValue, sizeof attributeValue, size);
  if (error == ENODATA || notSupported(error)) {
    mode = 0666 & ~creationMask();
    return 0;
  }
  if (error != 0) return error;
  if (size < kAclHeader || (size - kAclHeader) % kAclEntry != 0) return EINVAL;
  const auto* bytes = reinterpret_cast<const unsigned char*>(attributeValue);
  unsigned owner = 0, group = 0, mask = 0, others = 0;
  bool masked = false;
  for (std::size_t at = kAclHeader; at < size; at += kAclEntry) {
    const unsigned tag = bytes[at] | (bytes[at + 1] << 8);
    const unsigned permissions = (bytes[at + 2] | (bytes[at + 3] << 8)) & 06;
    if (tag == kAclUserObj) owner = permissions;
    if (tag == kAclGroupObj) group = permissions;
    if (tag == kAclOther) others = permissions;
    if (tag == kAclMask) {
      mask = permissions;
      masked = true;
    }
  }
  mode = static_cast<mode_t>(owner << 6 | (masked ? mask : group) << 3 | others);
  return 0;
}

// The temporary file got the folder's default ACL, where there is one, at
// its create: that is not the access of the file it replaces, which may
// have named nobody. It is replaced by the ACL that the permission bits
// alone make (the kernel then keeps no ACL at all); the old file's own ACL,
// where it has one, is carried over after this.
int dropInheritedAcl(int fd, mode_t mode) {
  // Only whether there is one counts: asked with no buffer, for which the
  // kernel takes none.
  std::size_t size = 0;
  const int error = hostGetAttribute(fd, kAccessAcl, nullptr, 0, size);
  if (error == ENODATA || notSupported(error)) return 0;
  if (error != 0) return error;
  // The owner's, the group's and others' entries, each with the undefined id.
  const unsigned entries[3][2] = {
      {kAclUserObj, (mode >> 6) & 07}, {kAclGroupObj, (mode >> 3) & 07}, {kAclOther, mode & 07}};
  char minimal[kAclHeader + 3 * kAclEntry];
  std::memset(minimal, 0, sizeof minimal);
  minimal[0] = static_cast<char>(kAclVersion);
  for (std::size_t i = 0; i < 3; ++i) {
    char* entry = minimal + kAclHeader + i * kAclEntry;
    entry[0] = static_cast<char>(entries[i][0]);
    entry[2] = static_cast<char>(entries[i][1]);
    std::memset(entry + 4, 0xFF, 4);
  }
  return hostSetAttribute(fd, kAccessAcl, minimal, sizeof minimal);
}

// The new file takes the owner, group and permission bits of the regular
// file it replaces, and its extended attributes but for those of the
// system's policy; a new name (or a link replaced as an entry, whose target
// lends nothing) keeps what a plain create in the folder gives. An
// attribute that cannot be carried over fails the close (why names it).
// Whatever else cannot be taken over leaves the new file no more open than
// the old one was:
//   - where the group cannot be kept, the new file's group (the run's) gets
//     no more than others had, as its members were others to the old file;
//   - where the file judged is no longer at its name at the close (another
//     entry was put there, which the rename replaces), its attributes went
//     with it, and only the owner keeps access: the users and groups an ACL
//     of it may have named, and its mask, are not known.
int takeOverAttributes(const Replacement& replacement, int fd, const char*& why) {
  const bool replacesFile = replacement.entryName[0] != '\0' && S_ISREG(replacement.entry.st_mode);
  if (!replacesFile) {
    // An unnamed file was created as a plain create would make it; a named
    // one was made private, and gets those bits now.
    if (replacement.unnamed) return 0;
    mode_t mode = 0;
    if (int error = plainCreateMode(replacement.folder, mode)) return error;
    return hostSetMode(fd, mode);
  }
  const struct stat& old = replacement.entry;
  bool groupKept = old.st_gid == replacement.created.st_gid;
  if (old.st_uid != replacement.created.st_uid || !groupKept) {
    int error = hostSetOwner(fd, old.st_uid, old.st_gid);
    if (error == EPERM || error == EINVAL) {
      // As cp -p: the group on its own, where the run's user is in it.
      error = groupKept ? 0 : hostSetOwner(fd, static_cast<uid_t>(-1), old.st_gid);
      if (error == EPERM || error == EINVAL)
        error = 0;
      else if (error == 0)
        groupKept = true;
    } else if (error == 0) {
      groupKept = true;
    }
    if (error != 0) return error;
  }
  mode_t mode = old.st_mode & 0777;
  if (!groupKept) mode &= ~((~mode & 07) << 3);
  if (int error = dropInheritedAcl(fd, mode)) return error;
  bool gone = false;
  const int error = copyExtendedAttributes(replacement, fd, gone, why);
  if (error != 0 || why != nullptr) return error;
  if (gone) mode &= 0700;
  // Last: on a file with an ACL the group bits set its mask.
  return hostSetMode(fd, mode);
}

// Gives the unnamed temporary file a fresh temporary name in its folder.
int nameTemporary(Replacement& replacement, int fd) {
  const std::size_t nameLength = std::strlen(replacement.writtenName);
  const unsigned long pid = static_cast<unsigned long>(hostProcessId());
  for (unsigned attempt = 0; attempt < kMaxTemporaryTries; ++attempt) {
    putTemporaryName(replacement.temporaryName, replacement.writtenName, nameLength, pid, attempt);
    const int error = hostLinkOpenFile(fd, replacement.folder, replacement.temporaryName);
    if (error == EEXIST) continue;
    if (error != 0) {
      replacement.temporaryName[0] = '\0';
      return error;
    }
    // The folder index keeps no temporary names, and learns of the folder's
    // new state at the rename that follows at once (or at the removal of a
    // temporary file that failed); a look-up in between would find the
    // folder changed and read it again.
    return 0;
  }
  replacement.temporaryName[0] = '\0';
  return EEXIST;
}

// Whether name in folder is still the temporary file written: a regular
// file, the same one, not an entry someone put in its place.
int stillTheFileWritten(const Replacement& replacement, const char* name, bool& same) {
  struct stat there;
  const int error = hostStatAt(replacement.folder, name, there, false);
  same = error == 0 && S_ISREG(there.st_mode) && sameFile(there, replacement.created);
  return error == ENOENT ? 0 : error;
}

// Creates the temporary file under a fresh name of its own, new and
// exclusive, never through a link. A failure right after the create
// removes it again.
int createNamedTemporary(Replacement& replacement, int& fd) {
  const std::size_t nameLength = std::strlen(replacement.writtenName);
  const unsigned long pid = static_cast<unsigned long>(hostProcessId());
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
  for (unsigned attempt = 0; attempt < kMaxTemporaryTries; ++attempt) {
    putTemporaryName(replacement.temporaryName, replacement.writtenName, nameLength, pid, attempt);
    const int error = hostOpen(replacement.folder, replacement.temporaryName, kFlags, 0600, fd);
    if (error == EEXIST) continue;
    if (error != 0) {
      replacement.temporaryName[0] = '\0';
      return error;
    }
    folderIndexAdded(replacement.folder, replacement.temporaryName);
    if (int statError = hostStat(fd, replacement.created)) {
      // Just created, exclusively: the name is the file's.
      if (hostUnlink(replacement.folder, replacement.temporaryName) == 0) {
        folderIndexRemoved(replacement.folder, replacement.temporaryName);
      }
      hostClose(fd);
      replacement.temporaryName[0] = '\0';
      return statError;
    }
    // Locked and still under its name: another run's sweep cannot have
    // taken it between the create and the lock.
    bool same = false;
    int failure = hostTryLock(fd);
    if (failure == 0) failure = stillTheFileWritten(replacement, replacement.temporaryName, same);
    if (failure == 0 && same) return 0;
    if (failure != 0) discardTemporary(replacement);
    hostClose(fd);
    if (failure != 0) return failure;
    // Taken from its name at once: nothing of this run's stands there now.
  }
  replacement.temporaryName[0] = '\0';
  return EEXIST;
}

}  // namespace

bool temporaryNameFits(const char* writtenName) {
  return std::strlen(writtenName) + kTemporaryNameExtra < kMaxEntryName;
}

void dropReplacement(Replacement& replacement) {
  if (replacement.folder >= 0) hostClose(replacement.folder);
  replacement.folder = -1;
}

namespace {

// Opens the folder that hostName.path names up to folderLength.
StepError openEntryFolder(HostName& hostName, int& folder) {
  if (hostName.folderLength == 0) {
    return hostStepError(hostOpen(kCurrentFolder, ".", kReadFolder, 0, folder));
  }
  hostName.path[hostName.folderLength] = '\0';
  const StepError error = safeOpen(hostName.path, kReadFolder, folder);
  hostName.path[hostName.folderLength] = '/';
  return error;
}

// Takes the names from hostName as mapped: the spelling a new file takes
// and the entry the mapping found (or the one as written, where none).
bool takeNames(Replacement& replacement) {
  const HostName& hostName = replacement.host;
  const char* entry = hostName.path + (hostName.folderLength == 0 ? 0 : hostName.folderLength + 1);
  // A drive alone is the entry of its folder, as the mapping spelled it.
  const char* written = hostName.writtenLast != nullptr ? hostName.writtenLast : entry;
  const std::size_t writtenLength =
      hostName.writtenLast != nullptr ? hostName.writtenLastLength : std::strlen(entry);
  return copyEntryName(replacement.writtenName, written, writtenLength) &&
         copyEntryName(replacement.entryName, entry, std::strlen(entry));
}

enum class QuickResolve : std::uint8_t { kDone, kMissing, kNotTried };

// The common case in the fewest calls: the folder as written opens, and the
// entry is looked at there, its exact spelling first. Where that spelling is
// missing, the last component is matched in the folder open now (kMissing
// with the names taken); anything else is left to the full mapping
// (kNotTried, nothing kept open).
QuickResolve resolveAsWritten(const FileDescription& description, Replacement& replacement,
                              int& entryError) {
  HostName& hostName = replacement.host;
  if (mapDosName(description.nameField, description.nameFieldWidth, description.nameLength,
                 hostName, NameMatch::kAsWritten) != 0 ||
      hostName.writtenLast == nullptr || !takeNames(replacement)) {
    return QuickResolve::kNotTried;
  }
  if (failed(openEntryFolder(hostName, replacement.folder))) {
    replacement.folder = -1;
    return QuickResolve::kNotTried;
  }
  entryError = hostStatEntry(replacement.folder, replacement.entryName, replacement.entry,
                             replacement.entryFlags, replacement.entryFlagsError);
  if (entryError == 0) return QuickResolve::kDone;
  if (entryError == ENOENT && hostStat(replacement.folder, replacement.folderInfo) == 0) {
    replacement.folderKnown = true;
    if (S_ISDIR(replacement.folderInfo.st_mode) &&
        matchLastComponent(hostName, replacement.folderInfo) == 0 && takeNames(replacement)) {
      return QuickResolve::kMissing;
    }
  }
  dropReplacement(replacement);
  replacement.folderKnown = false;
  return QuickResolve::kNotTried;
}

}  // namespace

ServiceResult resolveReplacement(const FileDescription& description, Replacement& replacement) {
  replacement.folder = -1;
  replacement.entryName[0] = '\0';
  replacement.temporaryName[0] = '\0';
  replacement.unnamed = false;
  replacement.folderKnown = false;
  replacement.inPlace = false;
  replacement.entryFlags = 0;
  replacement.entryFlagsError = 0;
  HostName& hostName = replacement.host;
  int error = 0;
  const QuickResolve quick = resolveAsWritten(description, replacement, error);
  if (quick == QuickResolve::kNotTried) {
    if (unsigned char bad = mapDosName(description.nameField, description.nameFieldWidth,
                                       description.nameLength, hostName)) {
      return failFromMapping(bad, hostName);
    }
    if (!takeNames(replacement)) return fail(kNotFound);
    if (const StepError openError = openEntryFolder(hostName, replacement.folder);
        failed(openError)) {
      replacement.folder = -1;
      return failFromOpen(openError);
    }
  }
  if (namesBoardLock(replacement)) return failBecause(kRefused, "it is the board's lock file");
  if (quick != QuickResolve::kDone) {
    // A matched spelling is looked at in the open folder; one as written
    // was just found missing there.
    const bool matched = std::strcmp(replacement.entryName, replacement.writtenName) != 0;
    error = quick == QuickResolve::kMissing && !matched
                ? ENOENT
                : hostStatEntry(replacement.folder, replacement.entryName, replacement.entry,
                                replacement.entryFlags, replacement.entryFlagsError);
  }
  if (error == ENOENT) {
    replacement.entryName[0] = '\0';
    return succeeded();
  }
  if (error != 0) return failFromErrno(error);
  const ServiceResult judged = judgeEntry(replacement);
  if (judged.status != kSuccess) return judged;
  if (int denied = mayChangeEntry(replacement)) return failFromErrno(denied);
  return succeeded();
}

void sweepStaleTemporaries(const Replacement& replacement) {
  // The folder's device and inode, from the resolve where it looked.
  struct stat folder = replacement.folderInfo;
  if (!replacement.folderKnown && hostStat(replacement.folder, folder) != 0) return;
  const std::uint64_t key = sweptKey(folder);
  if (alreadySwept(key)) return;
  // The entry's folder is open for reading already (every step acts in
  // it, by name), and nothing else reads its entries: they are read
  // through it, at no open of their own.
  const int fd = replacement.folder;
  unsigned filledReads = 0;
  bool holdsOtherOutput = false;
  bool leftoverSeen = false;
  for (;;) {
    std::size_t got = 0;
    if (hostReadFolder(fd, folderReadBuffer, sizeof folderReadBuffer, got) != 0 || got == 0) break;
    ++filledReads;
    for (std::size_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const HostFolderEntry*>(folderReadBuffer + at);
      at += entry->recordLength;
      if (filledReads == 1 && !holdsOtherOutput &&
          std::strcmp(entry->name, replacement.writtenName) != 0 &&
          isBoardOutput(folder, entry->name, std::strlen(entry->name))) {
        holdsOtherOutput = true;
      }
      if (!isOwnLeftover(replacement, folder, entry->name)) continue;
      leftoverSeen = true;
      // A check removes nothing: it says what the run would remove.
      if (serviceMode() == ServiceMode::kCheck) {
        warnOfLeftoverTemporary(replacement.folder, replacement.host, entry->name);
      } else {
        removeIfStale(replacement.folder, entry->name);
      }
    }
  }
  // A folder with a leftover is kept too, so that a leftover that stays (a
  // live run holds it, or a check only names it) is not looked at again.
  if (filledReads > 1 || holdsOtherOutput || leftoverSeen) noteSwept(key);
}

// The unnamed form first: nobody can reach the file while it is written,
// and a run killed meanwhile leaves nothing behind. Having no name, it can
// be created with the mode of a plain create (0666), so that the kernel
// gives it the folder's default ACL or the umask as it gives any new file,
// and a new DIR listing file keeps that. Where the file system has no
// unnamed files, the named form, which others could open by its name: it
// is created open to its owner alone, and a new name gets the bits of a
// plain create at the close.
int createTemporary(Replacement& replacement, int& fd) {
  replacement.temporaryName[0] = '\0';
  replacement.unnamed = false;
  if (!temporaryNameFits(replacement.writtenName)) return ENAMETOOLONG;
  constexpr int kFlags = O_WRONLY | O_TMPFILE | O_NOCTTY | O_CLOEXEC;
  constexpr mode_t kPlainCreate = 0666;
  const int error = hostOpen(replacement.folder, ".", kFlags, kPlainCreate, fd);
  if (error == EOPNOTSUPP || error == EISDIR || error == EINVAL) {
    return createNamedTemporary(replacement, fd);
  }
  if (error != 0) return error;
  replacement.unnamed = true;
  // Locked, so that no other run's sweep takes it once it has a name.
  int failure = hostStat(fd, replacement.created);
  if (failure == 0) failure = hostTryLock(fd);
  if (failure != 0) hostClose(fd);
  return failure;
}

void discardTemporary(Replacement& replacement) {
  if (replacement.temporaryName[0] != '\0' && replacement.folder >= 0) {
    removeIfStill(replacement.folder, replacement.temporaryName, replacement.created);
  }
  replacement.temporaryName[0] = '\0';
}

namespace {

// The new file is in place under the name as written (hold keeps its lock).
// What follows only reports, and each step is made whatever the other gave:
// the look at the name, and the removal of a case twin that the delete
// found. Only an entry swapped in under the temporary name between the check
// and the rename, or a later writer of the same name (a second board
// sharing the folder), can stand at the name now. Either could have
// replaced it just after the run as well; the run never writes, reads or
// follows the name again, so what is left of the window harms nothing, and
// anything but a regular file there is reported.
// From now on the reports name the new file where it stands: under the
// name as written, where the resolve had found a case twin.
void nameWrittenFile(Replacement& replacement) {
  HostName& host = replacement.host;
  const std::size_t start = host.folderLength == 0 ? 0 : host.folderLength + 1;
  const std::size_t length = std::strlen(replacement.writtenName);
  if (start + length < sizeof host.path) {
    std::memcpy(host.path + start, replacement.writtenName, length + 1);
  }
}

int finishInPlace(Replacement& replacement, int hold, const char*& why) {
  struct stat there;
  const int lookError = hostStatAt(replacement.folder, replacement.writtenName, there, false);
  const bool taken = lookError == ENOENT || (lookError == 0 && !S_ISREG(there.st_mode));
  int twinError = 0;
  if (replacement.entryName[0] != '\0' &&
      std::strcmp(replacement.entryName, replacement.writtenName) != 0) {
    twinError = removeIfStill(replacement.folder, replacement.entryName, replacement.entry);
  }
  hostClose(hold);
  if (!taken && lookError == 0 && twinError == 0) return 0;
  startReason();
  if (taken) {
    appendReason("another entry took the DIR listing file's name as it was put in place");
  } else if (lookError != 0) {
    appendReason("put in place, but the look at it afterwards failed");
    appendReasonError(lookError);
  }
  if (twinError != 0) {
    appendReason(taken || lookError != 0 ? "; its" : "put in place, but its");
    appendReason(" old case twin ");
    appendReasonName(replacement.entryName);
    appendReason(" could not be removed");
    appendReasonError(twinError);
  }
  why = reasonText();
  return !taken && lookError != 0 ? lookError : twinError;
}

}  // namespace

// The temporary file is closed before it is put in place, so that a close
// that fails (a network file system reports a lost write there) leaves the
// old file in place; a second descriptor keeps the lock meanwhile. Just
// before the rename its name must still lead to the file written; one
// rename then puts it over the name as written, so that a reader always
// finds the old file or the new one, and a case twin that the delete found
// goes last. A new name is made by one link of the whole file instead.
//
// No fsync: the replacement guards against the run's own failures and
// stops, and the old file stays whole until the rename; a power cut right
// after a run may still lose the newest listings, which the next run writes
// again, and a flush per DIR listing file would make a board of thousands
// of directories wait on the disk thousands of times.
int putInPlace(Replacement& replacement, int fd, const char*& why) {
  why = nullptr;
  replacement.inPlace = false;
  int hold = -1;
  int error = takeOverAttributes(replacement, fd, why);
  if (error == 0 && why == nullptr) error = hostDuplicate(fd, hold);
  const int closeError = hostClose(fd);
  if (error == 0 && why == nullptr) error = closeError;
  // An unnamed file for a name that was free at the delete takes that name
  // at once, where it is free still: no temporary name, no rename. Taken
  // meanwhile, the name is replaced as an old file would be.
  bool placed = false;
  if (error == 0 && why == nullptr && replacement.unnamed && replacement.entryName[0] == '\0') {
    const int linkError = hostLinkOpenFile(hold, replacement.folder, replacement.writtenName);
    placed = linkError == 0;
    if (linkError != EEXIST) error = linkError;
  }
  if (error == 0 && why == nullptr && !placed) {
    if (replacement.unnamed) error = nameTemporary(replacement, hold);
    bool same = false;
    if (error == 0) error = stillTheFileWritten(replacement, replacement.temporaryName, same);
    if (error == 0 && !same) {
      why = "another entry took the temporary file's name before it was put in place";
    }
    if (error == 0 && why == nullptr) {
      error = hostRename(replacement.folder, replacement.temporaryName, replacement.writtenName);
    }
  }
  if (error != 0 || why != nullptr) {
    if (hold >= 0) hostClose(hold);
    return error;
  }
  replacement.temporaryName[0] = '\0';
  replacement.inPlace = true;
  folderIndexAdded(replacement.folder, replacement.writtenName);
  nameWrittenFile(replacement);
  return finishInPlace(replacement, hold, why);
}

}  // namespace textfile
