// The walk of a host path through folder descriptors, and the rule that
// decides which links it follows.
#include "textfile/safe_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>
#include <climits>
#include <cstring>

#include "textfile/decimal.h"
#include "textfile/host.h"

namespace textfile {
namespace {

// Room for one path of PATH_MAX and as much again for the targets of links.
constexpr std::size_t kEnd = std::size_t{2} * PATH_MAX;

// An intermediate folder only needs to be passed through, not read.
constexpr int kFolderStep = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The bytes of a link's name and target that a refusal shows.
constexpr std::size_t kShownBytes = 128;

// A link whose owner is neither root nor the run's user: followed on
// condition that what it finally leads to has the same owner, which is
// known once the walk has passed its whole target, that is when no more of
// the path is left than what followed the link (restLength).
struct PendingCheck {
  uid_t linkOwner;
  std::size_t restLength;
  char name[kShownBytes];
  std::size_t nameLength;
  char target[kShownBytes];
  std::size_t targetLength;
};

// Printable ASCII as it is, every other byte and '"' as \xHH, each escaped
// byte taking four characters.
constexpr std::size_t kReasonRoom = 160 + std::size_t{2} * 4 * kShownBytes;

// The walk's working area, one object for the process. Each safeOpen sets
// up what it uses, so nothing in it needs a reset.
struct WalkArea {
  // The path still to walk is text[start, kEnd); a link's target is put in
  // front of what follows the link, so the tail of the text is the part of
  // the path that every link met so far was followed by.
  char text[kEnd + 1];
  std::size_t start;
  char linkTarget[PATH_MAX];
  PendingCheck pending[kMaxLinksFollowed];
  // The reason of the last refusal, reasonLength bytes and a NUL.
  char reason[kReasonRoom];
  std::size_t reasonLength;
};

WalkArea area;

struct Walk {
  int fd;             // the folder (or at the end the file) reached so far
  int finalFlags;     // how the last component is opened
  bool finalOpened;   // fd was opened with finalFlags
  bool stepping;      // the current stretch holds a link: one component at a time
  int linksFollowed;  // in this open, against kMaxLinksFollowed
  std::size_t pendingCount;
};

std::size_t remaining() {
  return kEnd - area.start;
}

void skipSeparators() {
  while (area.start < kEnd && area.text[area.start] == '/') ++area.start;
}

void moveTo(Walk& walk, int next, bool final) {
  if (walk.fd != kCurrentFolder) hostClose(walk.fd);
  walk.fd = next;
  walk.finalOpened = final;
}

bool trusted(uid_t owner) {
  return owner == 0 || owner == hostEffectiveUser();
}

int ownerOf(int fd, uid_t& owner) {
  struct stat info;
  const int error =
      fd == kCurrentFolder ? hostStatAt(kCurrentFolder, ".", info, true) : hostStat(fd, info);
  owner = info.st_uid;
  return error;
}

// --- The reason of a refusal ------------------------------------------------

void say(const char* bytes, std::size_t count) {
  if (count > kReasonRoom - 1 - area.reasonLength) count = kReasonRoom - 1 - area.reasonLength;
  std::memcpy(area.reason + area.reasonLength, bytes, count);
  area.reasonLength += count;
  area.reason[area.reasonLength] = '\0';
}

void say(const char* words) {
  say(words, std::strlen(words));
}

void sayNumber(unsigned long value) {
  char digits[24];
  say(digits, static_cast<std::size_t>(putDecimal(digits, value) - digits));
}

void sayQuoted(const char* bytes, std::size_t count, bool cut) {
  constexpr char kHex[] = "0123456789ABCDEF";
  say("\"");
  for (std::size_t i = 0; i < count; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x20 && c < 0x7F && c != '"') {
      say(bytes + i, 1);
    } else {
      const char escaped[4] = {'\\', 'x', kHex[c >> 4], kHex[c & 0xF]};
      say(escaped, 4);
    }
  }
  say(cut ? "...\"" : "\"");
}

StepError refuse(const PendingCheck& check, uid_t reachedOwner) {
  area.reasonLength = 0;
  say("a link ");
  sayQuoted(check.name, check.nameLength, false);
  say(" owned by uid ");
  sayNumber(check.linkOwner);
  say(" leads to ");
  sayQuoted(check.target, check.targetLength < kShownBytes ? check.targetLength : kShownBytes,
            check.targetLength > kShownBytes);
  say(" owned by uid ");
  sayNumber(reachedOwner);
  return StepError{0, ServiceError::kUntrustedLink};
}

// --- The walk ---------------------------------------------------------------

// Judges every link whose whole target the walk has now passed: what fd is
// must have the link's owner.
StepError checkArrivals(Walk& walk) {
  while (walk.pendingCount > 0 && remaining() <= area.pending[walk.pendingCount - 1].restLength) {
    const PendingCheck& check = area.pending[walk.pendingCount - 1];
    uid_t owner = 0;
    if (int error = ownerOf(walk.fd, owner)) return hostStepError(error);
    if (owner != check.linkOwner) return refuse(check, owner);
    --walk.pendingCount;
  }
  return StepError{};
}

// Where the current stretch ends: at the end of the target of the latest
// link still to be judged, else at the end of the path.
std::size_t stretchEnd(const Walk& walk) {
  return walk.pendingCount > 0 ? kEnd - area.pending[walk.pendingCount - 1].restLength : kEnd;
}

// Opens text[start, end) in one call where no link lies on it.
int openStretch(Walk& walk, std::size_t end) {
  const bool final = end == kEnd;
  const char kept = area.text[end];
  area.text[end] = '\0';
  int next = -1;
  const int error = hostOpenWithoutLinks(walk.fd, area.text + area.start,
                                         final ? walk.finalFlags : kFolderStep, next);
  area.text[end] = kept;
  if (error != 0) return error;
  moveTo(walk, next, final);
  area.start = end;
  return 0;
}

void keepShown(char (&into)[kShownBytes], std::size_t& length, const char* bytes,
               std::size_t count) {
  length = count;
  std::memcpy(into, bytes, count < kShownBytes ? count : kShownBytes);
}

// The component text[start, end) (NUL-terminated there for now, kept being
// the byte it stands in for) is a link, open as linkFd: its target goes in front of the rest of the
// path, and a link of someone else waits for its judgement.
int followLink(Walk& walk, int linkFd, const struct stat& link, std::size_t end, char kept) {
  std::size_t targetLength = 0;
  const int readError =
      hostReadLink(linkFd, "", area.linkTarget, sizeof area.linkTarget, targetLength);
  hostClose(linkFd);
  if (readError != 0) return readError;
  if (++walk.linksFollowed > kMaxLinksFollowed) return ELOOP;
  if (targetLength == 0) return ENOENT;
  // At most one check waits for each link followed.
  PendingCheck& check = area.pending[walk.pendingCount];
  keepShown(check.name, check.nameLength, area.text + area.start, end - area.start);
  area.text[end] = kept;

  area.start = end;
  skipSeparators();
  const std::size_t restLength = remaining();
  if (targetLength + (restLength > 0 ? 1 : 0) > area.start) return ENAMETOOLONG;
  if (restLength > 0) area.text[--area.start] = '/';
  area.start -= targetLength;
  std::memcpy(area.text + area.start, area.linkTarget, targetLength);

  if (!trusted(link.st_uid)) {
    check.linkOwner = link.st_uid;
    check.restLength = restLength;
    keepShown(check.target, check.targetLength, area.linkTarget, targetLength);
    ++walk.pendingCount;
  }
  if (area.linkTarget[0] == '/') {
    int root = -1;
    if (int error = hostOpen(kCurrentFolder, "/", kFolderStep, 0, root)) return error;
    moveTo(walk, root, false);
  }
  walk.stepping = false;  // the target may well be a stretch without links
  return 0;
}

// Opens the next component alone, never through a link; a link there is
// read and followed where the rule allows.
int stepOne(Walk& walk, std::size_t end) {
  if (area.start >= end || end > kEnd) return ENOENT;  // never: the loop gives a component
  std::size_t componentEnd = area.start;
  while (componentEnd < end && area.text[componentEnd] != '/') ++componentEnd;
  std::size_t after = componentEnd;
  while (after < kEnd && area.text[after] == '/') ++after;
  const bool last = end == kEnd && after == kEnd;

  const char kept = area.text[componentEnd];
  area.text[componentEnd] = '\0';
  const char* name = area.text + area.start;
  int next = -1;
  const int error =
      hostOpen(walk.fd, name, last ? walk.finalFlags | O_NOFOLLOW : kFolderStep, 0, next);
  if (error == 0 && last && (walk.finalFlags & O_PATH) != 0) {
    // O_PATH | O_NOFOLLOW opens a link itself: it is followed as any link.
    struct stat entry;
    if (int statError = hostStat(next, entry)) {
      hostClose(next);
      area.text[componentEnd] = kept;
      return statError;
    }
    if (S_ISLNK(entry.st_mode)) return followLink(walk, next, entry, componentEnd, kept);
  }
  if (error == 0) {
    area.text[componentEnd] = kept;
    moveTo(walk, next, last);
    area.start = componentEnd;
    return 0;
  }
  // O_NOFOLLOW answers ELOOP for a link, O_DIRECTORY ENOTDIR; either may
  // also mean just what it says. A descriptor of the entry itself tells,
  // and gives the owner and the target of that very link.
  if (error != ELOOP && error != ENOTDIR) {
    area.text[componentEnd] = kept;
    return error;
  }
  int linkFd = -1;
  struct stat link;
  int probeError = hostOpen(walk.fd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC, 0, linkFd);
  if (probeError == 0 && (probeError = hostStat(linkFd, link)) == 0 && !S_ISLNK(link.st_mode)) {
    probeError = error;
  }
  if (probeError != 0) {
    if (linkFd >= 0) hostClose(linkFd);
    area.text[componentEnd] = kept;
    return probeError;
  }
  return followLink(walk, linkFd, link, componentEnd, kept);
}

StepError walkPath(Walk& walk) {
  for (;;) {
    skipSeparators();
    if (const StepError arrival = checkArrivals(walk); failed(arrival)) return arrival;
    if (remaining() == 0) {
      // The path ended in a folder reached on the way ("/", or a link to
      // one): it is opened once more as the caller asked.
      if (walk.finalOpened) return StepError{};
      int next = -1;
      if (int error = hostOpen(walk.fd, ".", walk.finalFlags, 0, next)) {
        return hostStepError(error);
      }
      moveTo(walk, next, true);
      return StepError{};
    }
    const std::size_t end = stretchEnd(walk);
    if (!walk.stepping) {
      const int error = openStretch(walk, end);
      if (error == 0) continue;
      if (error != ELOOP && error != ENOSYS) return hostStepError(error);
      walk.stepping = true;
    }
    if (int error = stepOne(walk, end)) return hostStepError(error);
  }
}

}  // namespace

StepError safeOpen(const char* path, int flags, int& fd) {
  fd = -1;
  area.reason[0] = '\0';
  const std::size_t length = std::strlen(path);
  if (length == 0) return hostStepError(ENOENT);
  if (length >= PATH_MAX) return hostStepError(ENAMETOOLONG);
  area.start = kEnd - length;
  std::memcpy(area.text + area.start, path, length);
  area.text[kEnd] = '\0';

  Walk walk{kCurrentFolder, flags | O_CLOEXEC, false, false, 0, 0};
  StepError error;
  if (path[0] == '/') {
    int root = -1;
    error = hostStepError(hostOpen(kCurrentFolder, "/", kFolderStep, 0, root));
    if (!failed(error)) moveTo(walk, root, false);
  }
  if (!failed(error)) error = walkPath(walk);
  if (failed(error)) {
    if (walk.fd != kCurrentFolder) hostClose(walk.fd);
    return error;
  }
  fd = walk.fd;
  return error;
}

const char* untrustedLinkReason() {
  return area.reason;
}

ServiceResult failFromOpen(StepError error) {
  if (error.own == ServiceError::kUntrustedLink) {
    return failBecause(kRefused, untrustedLinkReason());
  }
  return failFromErrno(error.hostError);
}

}  // namespace textfile
