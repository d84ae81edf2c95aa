// The owner, group, permission bits, extended attributes and ACL of the
// file replaced, taken over by the new DIR listing file
// (attribute_copy.h).
#include "textfile/attribute_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>
#include <cstring>

#include "textfile/close_reason.h"
#include "textfile/host.h"

namespace textfile {
namespace {

// The file replaced: its entry in the open folder, and what it was when it
// was judged (links not followed).
struct ReplacedFile {
  int folder;
  const char* name;
  const struct stat& info;
};

// The copy's state, one object for the process.
struct AttributeCopyState {
  // The extended attributes of the file replaced, read and set through
  // fixed buffers as large as the kernel lets a list or a value be.
  char names[64 * 1024];
  char value[64 * 1024];
  // The process's file creation mask, asked for once.
  bool maskKnown;
  mode_t mask;
};

AttributeCopyState attributes;

mode_t creationMask() {
  if (!attributes.maskKnown) {
    attributes.mask = hostCreationMask();
    attributes.maskKnown = true;
  }
  return attributes.mask;
}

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

int listEntryNames(const ReplacedFile& replaced, std::size_t& named) {
  const int error = hostListEntryAttributes(replaced.folder, replaced.name, attributes.names,
                                            kFirstListSize, named);
  if (error != ERANGE) return error;
  return hostListEntryAttributes(replaced.folder, replaced.name, attributes.names,
                                 sizeof attributes.names, named);
}

int listOpenFileNames(int fd, std::size_t& listed) {
  const int error = hostListAttributes(fd, attributes.names, kFirstListSize, listed);
  if (error != ERANGE) return error;
  return hostListAttributes(fd, attributes.names, sizeof attributes.names, listed);
}

// Whether a look at the entry by name, with no open, shows that the file
// judged has no attribute to carry: the list holds none, and the name is
// looked at again after it, so that the list stands for that file only
// where the name still leads to it, unchanged since (a rename or an
// attribute set moves its change time).
bool nothingToCarry(const ReplacedFile& replaced) {
  const struct stat& judged = replaced.info;
  std::size_t named = 0;
  struct stat again;
  return listEntryNames(replaced, named) == 0 && !listsCarriedOver(attributes.names, named) &&
         hostStatAt(replaced.folder, replaced.name, again, false) == 0 && sameFile(again, judged) &&
         sameTime(again.st_ctim, judged.st_ctim);
}

// Carries the extended attributes of the file replaced over to fd, except
// those that come from the system's policy. Answers 0, or the errno with
// why naming the attribute that could not be read or set (or the list that
// could not be read): the close then fails, and the old file stays. A file
// system without extended attributes has none to carry. Where the name no
// longer leads to the file judged (someone removed it, or put another entry
// in its place), gone is set: that file's attributes went with it.
int copyExtendedAttributes(const ReplacedFile& replaced, int fd, bool& gone, const char*& why) {
  gone = false;
  // Most files have none to carry, which a look at the entry by name tells
  // without an open (nothingToCarry). Where the list holds one to carry, the
  // attributes are read from the file opened and checked to be the one
  // judged.
  const struct stat& judged = replaced.info;
  if (judged.st_uid == hostEffectiveUser() && (judged.st_mode & S_IRUSR) != 0 &&
      nothingToCarry(replaced)) {
    return 0;
  }
  int old = -1;
  constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int error = hostOpen(replaced.folder, replaced.name, kFlags, 0, old);
  // A file the run may write but not read (its owner may not read it, or it
  // is another user's) fails the close only where it has an attribute to
  // carry, which its list, read without an open, tells.
  if ((error == EACCES || error == EPERM) && nothingToCarry(replaced)) return 0;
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
    const char* name = attributes.names + at;
    at += strnlen(name, listed - at) + 1;
    if (!carriedOver(name)) continue;
    std::size_t size = 0;
    error = hostGetAttribute(old, name, attributes.value, sizeof attributes.value, size);
    if (error == ENODATA) {  // removed since the list: nothing to carry
      error = 0;
      continue;
    }
    const bool read = error == 0;
    if (read) error = hostSetAttribute(fd, name, attributes.value, size);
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
      hostGetAttribute(folder, kDefaultAcl, attributes.value, sizeof attributes.value, size);
  if (error == ENODATA || notSupported(error)) {
    mode = 0666 & ~creationMask();
    return 0;
  }
  if (error != 0) return error;
  if (size < kAclHeader || (size - kAclHeader) % kAclEntry != 0) return EINVAL;
  const auto* bytes = reinterpret_cast<const unsigned char*>(attributes.value);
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

}  // namespace

int takeOverAttributes(int folder, const char* oldName, const struct stat& old,
                       const struct stat& created, bool unnamedCreate, int fd, const char*& why) {
  const bool replacesFile = oldName[0] != '\0' && S_ISREG(old.st_mode);
  if (!replacesFile) {
    // An unnamed file was created as a plain create would make it; a named
    // one was made private, and gets those bits now.
    if (unnamedCreate) return 0;
    mode_t mode = 0;
    if (int error = plainCreateMode(folder, mode)) return error;
    return hostSetMode(fd, mode);
  }
  bool groupKept = old.st_gid == created.st_gid;
  if (old.st_uid != created.st_uid || !groupKept) {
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
  const int error = copyExtendedAttributes(ReplacedFile{folder, oldName, old}, fd, gone, why);
  if (error != 0 || why != nullptr) return error;
  if (gone) mode &= 0700;
  // Last: on a file with an ACL the group bits set its mask.
  return hostSetMode(fd, mode);
}

void resetAttributeCopy() {
  attributes.maskKnown = false;
  attributes.mask = 0;
}

}  // namespace textfile
