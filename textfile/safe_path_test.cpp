// Opening a host path through the walk of safe_path.h: which links it
// follows, where ".." leads after a link, and its bound on links. Every case
// runs twice, with the one-call open of a stretch without links and with
// the walk a component at a time alone (as on a host without openat2), in a
// child whose current directory is the board folder "board" of a scratch
// folder. Owners other than root are given with lchown, so those cases need
// root.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"
#include "textfile/host.h"
#include "textfile/safe_path.h"

namespace {

using testing_support::inFolder;
using testing_support::makeFolders;
using testing_support::ScratchFolder;
using testing_support::writeFile;

constexpr uid_t kRoot = 0;
constexpr uid_t kUploader = 1001;

// One entry of a case's tree, its path relative to the scratch folder. In
// a link's target "@" stands for the scratch folder's absolute path.
struct Entry {
  char kind;  // 'd' folder, 'f' file, 'l' link
  std::string path;
  std::string target = {};
  uid_t owner = kRoot;
};

struct Case {
  const char* name;
  std::vector<Entry> tree;
  std::string path;  // as the board opens it, from "board"; "@" as in a target
  bool folder;       // opened as the replacement opens a folder, else as an input
  // "opens P": the entry P of the scratch folder; "refused: REASON"; or
  // "fails: ERRNO NAME"; "@" as in a target.
  std::string expected;
};

std::string withScratch(std::string text, const std::string& scratch) {
  for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at)) {
    text.replace(at, 1, scratch);
    at += scratch.size();
  }
  return text;
}

void build(const ScratchFolder& scratch, const std::vector<Entry>& tree) {
  makeFolders(scratch.at("board"));
  for (const Entry& entry : tree) {
    const std::string path = scratch.at(entry.path);
    if (entry.kind == 'd') makeFolders(path);
    if (entry.kind == 'f') writeFile(path, entry.path + "\n");
    if (entry.kind == 'l') {
      ASSERT_EQ(::symlink(withScratch(entry.target, scratch.path()).c_str(), path.c_str()), 0)
          << entry.path;
    }
    ASSERT_EQ(::lchown(path.c_str(), entry.owner, entry.owner), 0) << entry.path;
  }
}

long missingOpenWithoutLinks(int, const char*, const void*, std::size_t) {
  errno = ENOSYS;
  return -1;
}

// What the open gave, in the words of Case::expected; also fails the case
// where the open leaves a descriptor behind.
std::string outcome(const ScratchFolder& scratch, const Case& c, bool entryOnly) {
  const int before = ::dup(0);
  ::close(before);
  int fd = -1;
  const int flags = entryOnly  ? O_PATH
                    : c.folder ? O_RDONLY | O_DIRECTORY
                               : O_RDONLY | O_NONBLOCK | O_NOCTTY;
  const textfile::StepError error =
      textfile::safeOpen(withScratch(c.path, scratch.path()).c_str(), flags, fd);
  std::string said;
  if (error.own == textfile::ServiceError::kUntrustedLink) {
    said = std::string("refused: ") + textfile::untrustedLinkReason();
  } else if (textfile::failed(error)) {
    said = std::string("fails: ") + strerrorname_np(error.hostError);
  } else {
    struct stat opened;
    struct stat info;
    said = "opens something else";
    for (const Entry& entry : c.tree) {
      if (::fstat(fd, &opened) == 0 && ::lstat(scratch.at(entry.path).c_str(), &info) == 0 &&
          opened.st_dev == info.st_dev && opened.st_ino == info.st_ino) {
        said = "opens " + entry.path;
      }
    }
    ::close(fd);
  }
  const int after = ::dup(0);
  ::close(after);
  EXPECT_EQ(after, before) << "a descriptor was left open";
  return said;
}

// Each case is opened with and without openat2, and an input's also as the
// entry alone (O_PATH, as an input under a lease is opened again), which
// must lead to the same entry: a link at its end followed as ever.
void runCases(const std::vector<Case>& cases) {
  for (bool walkAlone : {false, true}) {
    for (bool entryOnly : {false, true}) {
      for (const Case& c : cases) {
        if (entryOnly && c.folder) continue;
        SCOPED_TRACE(std::string(c.name) + (walkAlone ? ", the walk alone" : "") +
                     (entryOnly ? ", O_PATH" : ""));
        ScratchFolder scratch;
        build(scratch, c.tree);
        ASSERT_FALSE(testing::Test::HasFatalFailure());
        inFolder(scratch.at("board"), [&] {
          if (walkAlone) textfile::hostCalls.openat2 = missingOpenWithoutLinks;
          EXPECT_EQ(outcome(scratch, c, entryOnly), withScratch(c.expected, scratch.path()));
        });
      }
    }
  }
}

TEST(SafePath, LinksOfRootAndPathsWithoutLinksOpenWhereTheKernelWouldLead) {
  const std::vector<Case> cases = {
      {"no link",
       {{'d', "board/files"}, {'f', "board/files/list"}},
       "files/list",
       false,
       "opens board/files/list"},
      {"an absolute path",
       {{'d', "board/files"}, {'f', "board/files/list"}},
       "@/board/files/list",
       false,
       "opens board/files/list"},
      {"the drive folder a relative link out of the board",
       {{'d', "tree/pcb"}, {'f', "tree/pcb/cnames"}, {'l', "board/C", "../tree"}},
       "C/pcb/cnames",
       false,
       "opens tree/pcb/cnames"},
      {"the drive folder an absolute link",
       {{'d', "tree/pcb"}, {'f', "tree/pcb/cnames"}, {'l', "board/C", "@/tree"}},
       "C/pcb/cnames",
       false,
       "opens tree/pcb/cnames"},
      {"the last component a link to a file",
       {{'d', "tree"}, {'f', "tree/list"}, {'l', "board/list", "../tree/list"}},
       "list",
       false,
       "opens tree/list"},
      {"a folder opened through a link as the last component",
       {{'d', "shared"}, {'l', "board/SHARED", "../shared"}},
       "SHARED",
       true,
       "opens shared"},
      {"a link to a link to a folder",
       {{'d', "tree/pcb"},
        {'f', "tree/pcb/cnames"},
        {'l', "board/C", "D"},
        {'l', "board/D", "../tree/"}},
       "C/pcb/cnames",
       false,
       "opens tree/pcb/cnames"},
      {"a link to the root folder",
       {{'d', "tree"}, {'f', "tree/list"}, {'l', "board/top", "/"}},
       "top/@/tree/list",
       false,
       "opens tree/list"},
      // deep/.. is the parent of tree/pcb, not the board folder.
      {"\"..\" behind a link is the parent of the folder the link leads to",
       {{'d', "tree/pcb"},
        {'f', "tree/list"},
        {'f', "board/list"},
        {'l', "board/deep", "../tree/pcb"}},
       "deep/../list",
       false,
       "opens tree/list"},
      {"\"..\" inside a link's target, behind a link",
       {{'d', "tree/pcb"},
        {'f', "tree/list"},
        {'f', "board/list"},
        {'l', "board/deep", "../tree/pcb"},
        {'l', "board/up", "deep/../list"}},
       "up",
       false,
       "opens tree/list"},
      {"a file where a folder belongs",
       {{'d', "board/files"}, {'f', "board/files/list"}},
       "files/list/more",
       false,
       "fails: ENOTDIR"},
      {"a link to itself", {{'l', "board/loop", "loop"}}, "loop/list", false, "fails: ELOOP"},
      {"two links to each other",
       {{'l', "board/a", "b"}, {'l', "board/b", "a"}},
       "a",
       false,
       "fails: ELOOP"},
  };
  runCases(cases);
}

TEST(SafePath, FortyLinksInARowAreFollowedAndNoMore) {
  for (int links : {textfile::kMaxLinksFollowed, textfile::kMaxLinksFollowed + 1}) {
    std::vector<Entry> tree = {{'f', "board/list"}};
    // l0 -> l1 -> ... -> list
    auto linkName = [](int n) { return std::string(1, 'l').append(std::to_string(n)); };
    for (int n = 0; n < links; ++n) {
      tree.push_back({'l', "board/" + linkName(n), n + 1 < links ? linkName(n + 1) : "list"});
    }
    runCases({{"a chain of links", tree, "l0", false,
               links <= textfile::kMaxLinksFollowed ? "opens board/list" : "fails: ELOOP"}});
  }
}

TEST(SafePath, ALinkOfAnotherUserIsFollowedOnlyToWhatThatUserOwns) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root (lchown)";
  // An upload folder of the uploader's in the board, and a folder of root's
  // outside it.
  const Entry uploads = {'d', "board/up", "", kUploader};
  const Entry system = {'d', "system"};
  const Entry secret = {'f', "system/secret"};
  const std::vector<Case> cases = {
      {"the uploader's link to root's folder, on the way",
       {uploads, system, secret, {'l', "board/up/sys", "../../system", kUploader}},
       "up/sys/secret",
       false,
       "refused: a link \"sys\" owned by uid 1001 leads to \"../../system\" owned by uid 0"},
      {"the uploader's link to root's folder, opened as a folder",
       {uploads, system, {'l', "board/up/sys", "@/system", kUploader}},
       "up/sys",
       true,
       "refused: a link \"sys\" owned by uid 1001 leads to \"@/system\" owned by uid 0"},
      {"the uploader's link to a root-only file, in a listing source's place",
       {uploads, system, secret, {'l', "board/up/QVFILES.BBS", "../../system/secret", kUploader}},
       "up/QVFILES.BBS",
       false,
       "refused: a link \"QVFILES.BBS\" owned by uid 1001 leads to \"../../system/secret\" "
       "owned by uid 0"},
      {"the uploader's link to their own file",
       {uploads, {'f', "board/up/mine", "", kUploader}, {'l', "board/up/list", "mine", kUploader}},
       "up/list",
       false,
       "opens board/up/mine"},
      {"the uploader's link to root's link to root's folder",
       {uploads,
        system,
        secret,
        {'l', "board/up/sys", "../rootlink", kUploader},
        {'l', "board/rootlink", "../system"}},
       "up/sys/secret",
       false,
       "refused: a link \"sys\" owned by uid 1001 leads to \"../rootlink\" owned by uid 0"},
      // What a link finally leads to is judged, not the next link on its way.
      {"the uploader's link to root's link to the uploader's folder",
       {uploads,
        {'d', "theirs", "", kUploader},
        {'f', "theirs/list", "", kUploader},
        {'l', "board/up/a", "../rootlink", kUploader},
        {'l', "board/rootlink", "../theirs"}},
       "up/a/list",
       false,
       "opens theirs/list"},
      {"root's link to the uploader's link to root's folder",
       {uploads,
        system,
        secret,
        {'l', "board/up/sys", "../../system", kUploader},
        {'l', "board/SYS", "up/sys"}},
       "SYS/secret",
       false,
       "refused: a link \"sys\" owned by uid 1001 leads to \"../../system\" owned by uid 0"},
      // A root folder on the way past the link's target does not count.
      {"the uploader's link to their folder, with root's folder below it",
       {uploads,
        {'d', "theirs", "", kUploader},
        {'d', "theirs/rootowned"},
        {'f', "theirs/rootowned/list"},
        {'l', "board/up/a", "../../theirs", kUploader}},
       "up/a/rootowned/list",
       false,
       "opens theirs/rootowned/list"},
      {"the uploader's link to a root-only file, with a byte to escape in its target",
       {uploads,
        system,
        {'f', "system/se\"cret"},
        {'l', "board/up/list", "../../system/se\"cret", kUploader}},
       "up/list",
       false,
       "refused: a link \"list\" owned by uid 1001 leads to \"../../system/se\\x22cret\" owned "
       "by uid 0"},
  };
  runCases(cases);
}

}  // namespace
