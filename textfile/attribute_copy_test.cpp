// The attributes a replaced DIR listing file takes over, through the record
// file service: the old file's owner, group and mode, its access ACL and
// extended attributes but for the system's own, nothing from the folder's
// default ACL; a new name gets what a plain create in its folder gives; an
// attribute that cannot be carried over fails the close, and a file
// swapped in meanwhile lends nothing. Each case runs in a child process
// whose current directory is a scratch folder (replacement_steps.h).
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/host_faults.h"
#include "tests/support/replacement_steps.h"
#include "tests/support/status_texts.h"
#include "tests/support/test_support.h"
#include "textfile/host.h"
#include "textfile/record_file.h"

namespace {

using namespace replacement_steps;  // NOLINT(google-build-using-namespace)

// The new file takes the permission bits (the 0777 part) and, as far as the
// run may set them, the owner and group of the regular file it replaces; a
// new name, or a link replaced as an entry, gets 0666 less the umask and the
// run's own user, and the link's target lends nothing and is not changed.
// Where the owner cannot be kept, the group is kept on its own where the
// run's user is in it; where neither can, the run's group gets no more than
// others had, as its members were others to the old file.
TEST(Replacement, OwnerGroupAndModeOfTheReplacedFileAreKept) {
  constexpr uid_t kNobody = 65534;
  constexpr uid_t kSelf = static_cast<uid_t>(-1);  // the user the test runs as
  constexpr gid_t kBoardGroup = 4242;
  struct Case {
    const char* name;
    const char* entry;  // "DIR1" or "dir1" regular, "link" for DIR1 -> ../victim, "" for none
    mode_t mode;        // of the entry (or of the link's target)
    uid_t owner;        // of the entry (or of the link's target)
    gid_t group;        // kSelf: the owner's own
    uid_t runAs;        // the run's user and group
    gid_t runAlsoIn;    // a further group of the run's user, 0 for none
    mode_t umask;
    mode_t modeAfter;
    uid_t ownerAfter;
    gid_t groupAfter;  // kSelf: the owner's own
  };
  const Case cases[] = {
      {"a file of nobody's, 0640", "DIR1", 0640, kNobody, kSelf, kSelf, 0, 022, 0640, kNobody,
       kSelf},
      {"a file of nobody's under umask 077", "DIR1", 0664, kNobody, kSelf, kSelf, 0, 077, 0664,
       kNobody, kSelf},
      {"a case twin of nobody's, 0604", "dir1", 0604, kNobody, kSelf, kSelf, 0, 022, 0604, kNobody,
       kSelf},
      {"a set-user-ID file keeps only its permission bits", "DIR1", 04750, kNobody, kSelf, kSelf, 0,
       022, 0750, kNobody, kSelf},
      // The owner cannot be given away: the group the run is in is kept.
      {"root:4242 0660 replaced by a run as nobody in group 4242", "DIR1", 0660, 0, kBoardGroup,
       kNobody, kBoardGroup, 022, 0660, kNobody, kBoardGroup},
      // Neither: nobody's group gets what others had.
      {"root:root 0676 replaced by a run as nobody", "DIR1", 0676, 0, 0, kNobody, 0, 022, 0666,
       kNobody, kSelf},
      {"a new name under umask 077", "", 0, kSelf, kSelf, kSelf, 0, 077, 0600, kSelf, kSelf},
      {"a new name under umask 022", "", 0, kSelf, kSelf, kSelf, 0, 022, 0644, kSelf, kSelf},
      {"a link to a file of nobody's", "link", 0640, kNobody, kSelf, kSelf, 0, 002, 0664, kSelf,
       kSelf},
  };
  const auto user = [](uid_t who) { return who == kSelf ? ::geteuid() : who; };
  const auto groupOf = [](uid_t who, gid_t group) {
    if (group != kSelf) return group;
    return who == kSelf ? ::getegid() : static_cast<gid_t>(who);
  };
  const bool root = ::geteuid() == 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool others = c.owner != kSelf || c.runAs != kSelf || c.ownerAfter != kSelf;
    if (others && !root) {
      std::printf("[  SKIPPED ] %s: only root can give a file away or be another user\n", c.name);
      continue;
    }
    ScratchFolder folder;
    makeFolders(folder.at("OUT"));
    if (c.runAs != kSelf) {
      ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
      ASSERT_EQ(::chown(folder.at("OUT").c_str(), c.runAs, c.runAs), 0);
    }
    const std::string entry = std::string(c.entry);
    const std::string target = entry == "link" ? folder.at("victim") : folder.at("OUT/" + entry);
    if (!entry.empty()) {
      writeFile(target, entry == "link" ? kVictim : kOld);
      ASSERT_EQ(::chown(target.c_str(), user(c.owner), groupOf(c.owner, c.group)), 0);
      ASSERT_EQ(::chmod(target.c_str(), c.mode), 0);
      if (entry == "link") {
        ASSERT_EQ(::symlink("../victim", folder.at("OUT/DIR1").c_str()), 0);
      }
    }
    inFolder(folder, [&] {
      if (c.runAs != kSelf) {
        const gid_t groups[] = {c.runAlsoIn};
        ASSERT_EQ(::setgroups(c.runAlsoIn != 0 ? 1 : 0, groups), 0);
        ASSERT_EQ(::setgid(c.runAs), 0);
        ASSERT_EQ(::setuid(c.runAs), 0);
      }
      ::umask(c.umask);
      EXPECT_EQ(replace("OUT\\DIR1"), entry.empty() ? kCreated : kReplaced);
    });
    EXPECT_EQ(entriesOf(folder.at("OUT")), Names{"DIR1"});
    struct stat info;
    ASSERT_EQ(::lstat(folder.at("OUT/DIR1").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, c.modeAfter);
    EXPECT_EQ(info.st_uid, user(c.ownerAfter));
    EXPECT_EQ(info.st_gid, groupOf(c.ownerAfter, c.groupAfter));
    if (entry == "link") {
      ASSERT_EQ(::stat(target.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 07777, c.mode);
      EXPECT_EQ(info.st_uid, user(c.owner));
      EXPECT_EQ(readFile(target), kVictim);
    }
  }
}

// An ACL as the kernel stores it (system.posix_acl_access, or a folder's
// system.posix_acl_default): a version, then entries of a tag, permissions
// and an id.
constexpr std::uint32_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kMask = 0x10,
                        kOther = 0x20, kNoId = 0xFFFFFFFF;

std::string aclValue(std::initializer_list<std::array<std::uint32_t, 3>> entries) {
  std::string bytes;
  const auto put = [&bytes](std::uint32_t value, int size) {
    for (int n = 0; n < size; ++n) bytes += static_cast<char>((value >> (8 * n)) & 0xFF);
  };
  put(2, 4);
  for (const auto& [tag, permissions, id] : entries) {
    put(tag, 2);
    put(permissions, 2);
    put(id, 4);
  }
  return bytes;
}

std::string attributeOf(const std::string& path, const char* name) {
  char value[4096];
  const ssize_t size = ::lgetxattr(path.c_str(), name, value, sizeof value);
  return size < 0 ? "(none)" : std::string(value, static_cast<std::size_t>(size));
}

// Whether a child running as nobody may open path for reading.
bool nobodyMayRead(const std::string& path) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(2);
    _exit(::open(path.c_str(), O_RDONLY) >= 0 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// An access ACL that gives others read access but shuts the user nobody
// (65534) out, on a file of mode 0644.
std::string aclShuttingNobodyOut() {
  return aclValue({{kUserObj, 6, kNoId},
                   {kUser, 0, 65534},
                   {kGroupObj, 4, kNoId},
                   {kMask, 4, kNoId},
                   {kOther, 4, kNoId}});
}

// OUT/DIR1 in folder: the old listing, mode 0644, with that ACL. Answers
// false where the file system takes no ACL.
bool writeListingShuttingNobodyOut(const ScratchFolder& folder, const std::string& acl) {
  const std::string old = folder.at("OUT/DIR1");
  writeFile(old, kOld);
  EXPECT_EQ(::chmod(folder.path().c_str(), 0755), 0);
  EXPECT_EQ(::chmod(old.c_str(), 0644), 0);
  return ::setxattr(old.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
}

// An old listing whose access ACL shuts nobody out, though others may read
// it, and that carries a user attribute: the new file carries both, so
// nobody stays shut out. A trusted.* attribute is the system's, and is not
// carried over.
TEST(Replacement, AccessAclAndExtendedAttributesAreCarriedOver) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to test the ACL as another user";
  const std::string acl = aclShuttingNobodyOut();
  ScratchFolder folder;
  const std::string old = folder.at("OUT/DIR1");
  if (!writeListingShuttingNobodyOut(folder, acl)) {
    GTEST_SKIP() << "no ACLs on this file system: " << std::strerror(errno);
  }
  ASSERT_EQ(::setxattr(old.c_str(), "user.origin", "board", 5, 0), 0) << std::strerror(errno);
  ASSERT_EQ(::setxattr(old.c_str(), "trusted.origin", "system", 6, 0), 0) << std::strerror(errno);
  // Names that the first, small list cannot hold: the list is asked again.
  std::vector<std::string> longNames;
  for (char letter = 'a'; letter <= 'e'; ++letter) {
    longNames.push_back("user." + std::string(80, letter));
    ASSERT_EQ(::setxattr(old.c_str(), longNames.back().c_str(), &letter, 1, 0), 0)
        << std::strerror(errno);
  }
  ASSERT_FALSE(nobodyMayRead(old)) << "the ACL does not shut nobody out";
  inFolder(folder, [&] { EXPECT_EQ(replace("OUT\\DIR1"), kReplaced); });
  for (const std::string& name : longNames) {
    EXPECT_EQ(attributeOf(old, name.c_str()), std::string(1, name.back())) << name;
  }
  EXPECT_EQ(readFile(old), kNewBytes);
  EXPECT_FALSE(nobodyMayRead(old)) << "the new listing opens up to nobody";
  EXPECT_EQ(attributeOf(old, "user.origin"), "board");
  EXPECT_EQ(attributeOf(old, "trusted.origin"), "(none)");
  struct stat info;
  ASSERT_EQ(::stat(old.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  EXPECT_TRUE(attributeOf(old, "system.posix_acl_access") == acl);
}

// A replaced listing keeps the access of the old one, also in a folder with
// a default ACL: the ACL that the temporary file inherits from it at its
// create is not the old file's, and a user it names (nobody here), to whom
// the old listing without an ACL was closed, stays shut out. An old listing
// with an ACL of its own keeps that one.
TEST(Replacement, ReplacedListingTakesNoAclFromTheFolderDefault) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to test the ACL as another user";
  const std::string grantsNobody = aclValue({{kUserObj, 7, kNoId},
                                             {kUser, 4, 65534},
                                             {kGroupObj, 5, kNoId},
                                             {kMask, 5, kNoId},
                                             {kOther, 0, kNoId}});
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "a named temporary file" : "an unnamed temporary file");
    ScratchFolder folder;
    const std::string old = folder.at("OUT/DIR1");
    writeFile(old, kOld);
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(old.c_str(), 0640), 0);
    if (::setxattr(folder.at("OUT").c_str(), "system.posix_acl_default", grantsNobody.data(),
                   grantsNobody.size(), 0) != 0) {
      GTEST_SKIP() << "no ACLs on this file system: " << std::strerror(errno);
    }
    ASSERT_FALSE(nobodyMayRead(old));
    inFolder(folder, [&] {
      if (named) forceNamedTemporary();
      EXPECT_EQ(replace("OUT\\DIR1"), kReplaced);
    });
    EXPECT_EQ(readFile(old), kNewBytes);
    EXPECT_FALSE(nobodyMayRead(old)) << "the new listing opens up to nobody";
    EXPECT_EQ(attributeOf(old, "system.posix_acl_access"), "(none)");
    struct stat info;
    ASSERT_EQ(::stat(old.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
  }
  // The old listing's own ACL is carried over in place of the inherited one.
  ScratchFolder folder;
  const std::string old = folder.at("OUT/DIR1");
  const std::string acl = aclShuttingNobodyOut();
  if (!writeListingShuttingNobodyOut(folder, acl)) {
    GTEST_SKIP() << "no ACLs on this file system: " << std::strerror(errno);
  }
  ASSERT_EQ(::setxattr(folder.at("OUT").c_str(), "system.posix_acl_default", grantsNobody.data(),
                       grantsNobody.size(), 0),
            0);
  inFolder(folder, [&] { EXPECT_EQ(replace("OUT\\DIR1"), kReplaced); });
  EXPECT_FALSE(nobodyMayRead(old));
  EXPECT_TRUE(attributeOf(old, "system.posix_acl_access") == acl);
}

// An attribute of the old listing that the run carries over but cannot read
// or set, or a list of them that it cannot read, fails the close: the old
// listing stays as it was, with its attributes, no temporary file is left,
// and the report names the attribute.
TEST(Replacement, AttributeThatCannotBeCarriedOverFailsTheClose) {
  struct Case {
    const char* name;
    HostCall call;
    int error;
    const char* pathPart;
    // A run as nobody, in a folder of nobody's, of a root:root 0662 file
    // with a user attribute.
    bool asNobody;
    std::string status;
    std::string reason;
    // The call of the old file's: the access ACL's first get is of the new
    // file, for an ACL inherited from the folder.
    int nth = 1;
  };
  const std::string eio = std::strerror(EIO);
  const Case cases[] = {
      {"a user attribute cannot be read", HostCall::kGetAttribute, EIO, "user.origin", false,
       kHostFailure,
       "the extended attribute \"user.origin\" of the old file could not be read: " + eio},
      {"a user attribute finds no room", HostCall::kSetAttribute, ENOSPC, "user.origin", false,
       kNoRoom,
       "the extended attribute \"user.origin\" of the old file could not be set on the new "
       "file: " +
           std::string(std::strerror(ENOSPC))},
      {"the access ACL cannot be read", HostCall::kGetAttribute, EIO, "system.posix_acl_access",
       false, kHostFailure,
       "the extended attribute \"system.posix_acl_access\" of the old file could not be read: " +
           eio,
       2},
      {"the access ACL cannot be set", HostCall::kSetAttribute, EOPNOTSUPP,
       "system.posix_acl_access", false, kHostFailure,
       "the extended attribute \"system.posix_acl_access\" of the old file could not be set on "
       "the new file: " +
           std::string(std::strerror(EOPNOTSUPP))},
      {"the list cannot be read", HostCall::kListAttributes, EIO, nullptr, false, kHostFailure,
       "the extended attributes of the old file could not be read: " + eio},
      {"the run's user may not read the old file", HostCall::kListAttributes, 0, nullptr, true,
       kRefused,
       "the extended attributes of the old file could not be read: " +
           std::string(std::strerror(EACCES))},
  };
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to set an ACL and to run as nobody";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    const std::string old = folder.at("OUT/DIR1");
    const std::string acl = aclShuttingNobodyOut();
    if (c.asNobody) {
      writeFile(old, kOld);
      ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
      ASSERT_EQ(::chown(folder.at("OUT").c_str(), 65534, 65534), 0);
      ASSERT_EQ(::chmod(old.c_str(), 0662), 0);
    } else if (!writeListingShuttingNobodyOut(folder, acl)) {
      GTEST_SKIP() << "no ACLs on this file system: " << std::strerror(errno);
    }
    ASSERT_EQ(::setxattr(old.c_str(), "user.origin", "board", 5, 0), 0) << std::strerror(errno);
    inFolder(folder, [&] {
      if (c.asNobody) {
        ASSERT_TRUE(becomeNobody());
      }
      const Handle handle = openWithOneRecord("OUT\\DIR1");
      if (c.error != 0) testing_support::failHostCall(c.call, c.error, c.nth, 1, c.pathPart);
      EXPECT_EQ(statusText(textfile::closeFile(handle)), c.status);
      testing_support::restoreHostCalls();
      const char* reason = textfile::lastFailure(handle).reason;
      EXPECT_EQ(reason != nullptr ? reason : "(none)", c.reason);
      EXPECT_FALSE(textfile::listingPutInPlace(handle));
    });
    EXPECT_EQ(entriesOf(folder.at("OUT")), Names{"DIR1"});
    EXPECT_EQ(readFile(old), kOld);
    EXPECT_EQ(attributeOf(old, "user.origin"), "board");
    if (!c.asNobody) {
      EXPECT_TRUE(attributeOf(old, "system.posix_acl_access") == acl);
    }
  }
}

// An old listing that the run may write but not read, and that has no
// attribute to carry over (its list, read by name, shows none), is replaced
// as any other: nothing of it is lost. Its mode is kept.
TEST(Replacement, ListingTheRunMayNotReadIsReplacedWhereItHasNoAttributeToCarry) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run as nobody";
  ScratchFolder folder;
  const std::string old = folder.at("OUT/DIR1");
  writeFile(old, kOld);
  ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
  ASSERT_EQ(::chown(folder.at("OUT").c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chown(old.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(old.c_str(), 0200), 0);
  inFolder(folder, [&] {
    ASSERT_TRUE(becomeNobody());
    EXPECT_EQ(replace("OUT\\DIR1"), kReplaced);
  });
  EXPECT_EQ(entriesOf(folder.at("OUT")), Names{"DIR1"});
  EXPECT_EQ(readFile(old), kNewBytes);
  struct stat info;
  ASSERT_EQ(::stat(old.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0200u);
  EXPECT_EQ(info.st_uid, 65534u);
}

// A tmpfs mounted at path for as long as the object lives, where the test
// may mount one.
struct MountedTmpfs {
  explicit MountedTmpfs(const std::string& at) : path(at) {
    makeFolders(path);
    mounted = ::mount("tmpfs", path.c_str(), "tmpfs", 0, "size=1m,mode=0755") == 0;
  }
  ~MountedTmpfs() {
    if (mounted) ::umount2(path.c_str(), MNT_DETACH);
  }
  MountedTmpfs(const MountedTmpfs&) = delete;
  MountedTmpfs& operator=(const MountedTmpfs&) = delete;
  std::string path;
  bool mounted = false;
};

// A new DIR listing file gets the mode and the ACL that open(O_CREAT, 0666)
// gives a file in its folder: the folder's default ACL where it has one
// (the umask then plays no part), else 0666 less the umask; a file REF
// created so beside it is the measure. While it is written, the unnamed
// temporary file has no name to be opened by, and a named one is open to
// its owner alone, whatever the default ACL grants. On the scratch folder's
// file system and on a tmpfs.
TEST(Replacement, NewListingGetsWhatAPlainCreateInItsFolderGives) {
  struct Case {
    const char* name;
    std::string defaultAcl;  // "" for none
    mode_t umask;
    mode_t mode;  // of the new file, from the rule
  };
  const Case cases[] = {
      {"no default ACL, umask 027", "", 027, 0640},
      {"u::rwx,g::rx,o::-, umask 022",
       aclValue({{kUserObj, 7, kNoId}, {kGroupObj, 5, kNoId}, {kOther, 0, kNoId}}), 022, 0640},
      {"u::rwx,g::rx,o::-, umask 000",
       aclValue({{kUserObj, 7, kNoId}, {kGroupObj, 5, kNoId}, {kOther, 0, kNoId}}), 000, 0640},
      {"u::rwx,u:nobody:rwx,g::rx,m::rwx,o::rx, umask 077",
       aclValue({{kUserObj, 7, kNoId},
                 {kUser, 7, 65534},
                 {kGroupObj, 5, kNoId},
                 {kMask, 7, kNoId},
                 {kOther, 5, kNoId}}),
       077, 0664},
  };
  ScratchFolder scratch;
  ASSERT_EQ(::chmod(scratch.path().c_str(), 0755), 0);
  MountedTmpfs tmpfs(scratch.at("tmpfs"));
  if (!tmpfs.mounted) {
    std::printf("[  SKIPPED ] on a tmpfs: none can be mounted here (%s)\n", std::strerror(errno));
  }
  const bool root = ::geteuid() == 0;
  for (const std::string& fileSystem : {std::string("disk"), std::string("tmpfs")}) {
    if (fileSystem == "tmpfs" && !tmpfs.mounted) continue;
    for (const Case& c : cases) {
      for (bool named : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + " on the " + fileSystem +
                     (named ? ", a named temporary file" : ""));
        const std::string board = scratch.at(fileSystem + "/" + c.name + (named ? "-n" : ""));
        makeFolders(board + "/OUT");
        ASSERT_EQ(::chmod(board.c_str(), 0755), 0);
        const std::string& acl = c.defaultAcl;
        if (!acl.empty() && ::setxattr((board + "/OUT").c_str(), "system.posix_acl_default",
                                       acl.data(), acl.size(), 0) != 0) {
          std::printf("[  SKIPPED ] %s on the %s: no default ACL (%s)\n", c.name,
                      fileSystem.c_str(), std::strerror(errno));
          continue;
        }
        inFolder(board, [&] {
          ::umask(c.umask);
          if (named) forceNamedTemporary();
          const int reference = ::open("OUT/REF", O_WRONLY | O_CREAT | O_EXCL, 0666);
          ASSERT_GE(reference, 0);
          ::close(reference);
          const Handle handle = openWithOneRecord("OUT\\DIR1");
          const std::string temporary = "OUT/.DIR1.zazeduv-" + std::to_string(::getpid());
          EXPECT_EQ(entriesOf("OUT"), named ? (Names{temporary.substr(4), "REF"}) : Names{"REF"});
          EXPECT_FALSE(named && root && nobodyMayRead(temporary)) << "open while written";
          EXPECT_EQ(statusText(textfile::closeFile(handle)), kOk);
        });
        struct stat created;
        struct stat reference;
        ASSERT_EQ(::lstat((board + "/OUT/DIR1").c_str(), &created), 0);
        ASSERT_EQ(::lstat((board + "/OUT/REF").c_str(), &reference), 0);
        EXPECT_EQ(created.st_mode & 07777, c.mode);
        EXPECT_EQ(reference.st_mode & 07777, c.mode) << "the rule's mode is not the kernel's";
        EXPECT_TRUE(attributeOf(board + "/OUT/DIR1", "system.posix_acl_access") ==
                    attributeOf(board + "/OUT/REF", "system.posix_acl_access"));
        // The named entry of the default ACL stands on the new file.
        EXPECT_EQ(root && nobodyMayRead(board + "/OUT/DIR1"), root && c.mode == 0664);
      }
    }
  }
}

// The run's own file without extended attributes is judged by a look at
// its name; a file put in its place between the judgement and that look
// never lends its empty list to the file judged, whose ACL shut nobody out:
// the new listing then opens to no one but its owner.
std::string swapInPlace;  // the file renamed over the entry during the look
ssize_t (*realListAt)(int, const char*, int, char*, std::size_t) = nullptr;
ssize_t listAfterSwap(int folder, const char* path, int flags, char* names, std::size_t size) {
  if (!swapInPlace.empty()) {
    ::renameat(folder, swapInPlace.c_str(), folder, path);
    swapInPlace.clear();
  }
  return realListAt(folder, path, flags, names, size);
}

TEST(Replacement, EntrySwappedWhileItsAttributesAreListedLendsThemNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to test the ACL as another user";
  const std::string acl = aclShuttingNobodyOut();
  ScratchFolder folder;
  const std::string old = folder.at("OUT/DIR1");
  if (!writeListingShuttingNobodyOut(folder, acl)) {
    GTEST_SKIP() << "no ACLs on this file system: " << std::strerror(errno);
  }
  writeFile(folder.at("OUT/PLANTED"), "planted\r\n");
  ASSERT_EQ(::chmod(folder.at("OUT/PLANTED").c_str(), 0644), 0);
  inFolder(folder, [&] {
    realListAt = textfile::hostCalls.listxattrat;
    swapInPlace = "PLANTED";
    textfile::hostCalls.listxattrat = listAfterSwap;
    replace("OUT\\DIR1");
    textfile::hostCalls.listxattrat = realListAt;
  });
  EXPECT_TRUE(swapInPlace.empty()) << "the attributes were not listed by name";
  EXPECT_FALSE(nobodyMayRead(old)) << "the new listing opens up to nobody";
}

}  // namespace
