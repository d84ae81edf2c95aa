// Whole runs on a board where others have made links: a link of an uploader
// (uid 1001, given with lchown, so those cases need root) is followed only
// to what the uploader owns, and a refused one stops the run with 9/37
// before anything is written; links of root (a DIR folder outside the
// board) work, ".." behind a link is the parent of where the link led, and
// a loop of links stops the run. The check (--check) meets every refusal
// the run meets, and writes nothing.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/board_builder.h"

namespace {

using namespace board;
using testing_support::entriesOf;
using testing_support::makeFolders;
using testing_support::runProgramWith;

constexpr uid_t kUploader = 1001;

using Names = std::vector<std::string>;

const std::string kDescription = "Board files";
const std::string kOldListing =
    dirListing({entryLine("OLD.ZIP", "99", "12-31-89", "The listing of the last run")});

// A listing source of one entry and the DIR listing file it makes.
struct Listing {
  std::string source;
  std::string dirFile;
};

Listing listingOf(const std::string& name) {
  return {padded(name, 12) + "    1,234  01-02-93  The file " + name + "\r\n",
          dirListing({entryLine(name, "1234", "01-02-93", "The file " + name)})};
}

const Listing kBoardListing = listingOf("BOARD.ZIP");
const Listing kSecretListing = listingOf("SECRET.ZIP");

// The scratch folder holds the board "board", where the run goes, a folder
// "system" of root's outside it that holds a root-only file "secret", and
// a folder "theirs" of the uploader's outside it.
struct Layout {
  std::string scratch;
  std::string at(const std::string& relative) const { return scratch + "/" + relative; }
};

void writeBoard(const Layout& layout, const std::string& dirFileName) {
  const std::string root = layout.at("board");
  writeFile(root + "/zazeduv.cnf", settingsFile("PCBOARD.DAT"));
  writeFile(root + "/PCBOARD.DAT", settingsFile("CNAMES"));
  writeFile(root + "/CNAMES", cnamesFile({{"Main Board", "MAIN.LST"}}));
  writeFile(root + "/MAIN.LST", dirListFile({{dirFileName, "FILES\\", kDescription}}));
  makeFolders(layout.at("system"));
  writeFile(layout.at("system/secret"), kSecretListing.source);
  ASSERT_EQ(::chmod(layout.at("system/secret").c_str(), 0600), 0);
  makeFolders(layout.at("theirs"));
  ASSERT_EQ(::chown(layout.at("theirs").c_str(), kUploader, kUploader), 0);
}

void linkAs(uid_t owner, const std::string& target, const std::string& at) {
  ASSERT_EQ(::symlink(target.c_str(), at.c_str()), 0) << at;
  ASSERT_EQ(::lchown(at.c_str(), owner, owner), 0) << at;
}

// OUT and links L2 to Ln of root's, each leading to the next, the last to
// the folder REAL: n links in a row on the way to OUT\DIR1.
void linkChain(const Layout& layout, int links) {
  writeFile(layout.at("board/FILES/QVFILES.BBS"), kBoardListing.source);
  makeFolders(layout.at("board/REAL"));
  const auto nameOf = [links](int n) {
    char name[16];
    std::snprintf(name, sizeof name, "L%d", n);
    return n == 1 ? std::string("OUT") : n > links ? std::string("REAL") : std::string(name);
  };
  for (int n = 1; n <= links; ++n) linkAs(0, nameOf(n + 1), layout.at("board/" + nameOf(n)));
}

// A folder of the board that the uploader owns, as an upload folder is.
void uploadFolder(const std::string& path) {
  makeFolders(path);
  ASSERT_EQ(::chown(path.c_str(), kUploader, kUploader), 0);
}

std::string consoleToTheDirectory() {
  return conferenceLines(0, "Main Board") + directoryLine(kDescription);
}

struct Case {
  const char* name;
  const char* dirFileName;
  void (*plant)(const Layout&);  // the links, and what else the case needs
  int exitStatus;
  std::string block;      // the abort block after the directory line, "" for a run that completes
  std::string errors;     // standard error, "@" for the scratch folder
  const char* listingAt;  // where the new DIR listing file lies, nullptr for nowhere
  const Listing* listing;
};

std::string withScratch(std::string text, const std::string& scratch) {
  for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at)) {
    text.replace(at, 1, scratch);
    at += scratch.size();
  }
  return text;
}

void runCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    for (bool check : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (check ? ", --check" : ""));
      ScratchFolder scratch;
      const Layout layout{scratch.path()};
      writeBoard(layout, c.dirFileName);
      c.plant(layout);
      ASSERT_FALSE(testing::Test::HasFatalFailure());
      const FileMap before = snapshot(scratch.path());

      const ChildResult run = check ? runProgramWith(layout.at("board"), {"--check"}, 20)
                                    : runProgramWith(layout.at("board"), {}, 20);
      EXPECT_EQ(run.exitStatus, c.exitStatus) << run.errors;
      EXPECT_EQ(run.console, consoleToTheDirectory() + (c.block.empty() ? kEndLine : c.block));
      if (!c.errors.empty()) {
        // The run's last line says how far it got; the check's counts.
        const std::string last = check ? "zazeduv: check: 1 problem, 0 warnings\n"
                                       : "zazeduv: stopped with no DIR listing file replaced or "
                                         "created\n";
        EXPECT_EQ(run.errors, withScratch(c.errors, scratch.path()) + last);
      }
      EXPECT_EQ(entriesOf(layout.at("system")), Names{"secret"}) << "root's folder changed";
      if (check || c.listingAt == nullptr) {
        EXPECT_TRUE(snapshot(scratch.path()) == before) << "a file was written";
      } else {
        expectFiles(scratch.path(), before, {{c.listingAt, c.listing->dirFile}});
      }
    }
  }
}

TEST(LinkSafety, AnUploadersLinkIsFollowedOnlyToWhatTheUploaderOwns) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root (lchown)";
  const std::vector<Case> cases = {
      {"the uploader's link to root's folder on the DIR listing file's path", "OUT\\UP\\DIR1",
       +[](const Layout& layout) {
         writeFile(layout.at("board/FILES/QVFILES.BBS"), kBoardListing.source);
         uploadFolder(layout.at("board/OUT"));
         linkAs(kUploader, layout.at("system"), layout.at("board/OUT/UP"));
       },
       kRefused,
       moduleFailure("iodir", kRefused, "", "Error during delete of the data file", false),
       "zazeduv: DIR listing file \"OUT\\UP\\DIR1\" (record 1 of directory list \"MAIN.LST\"): a "
       "link \"UP\" owned by uid 1001 leads to "
       "\"@/system\" owned by uid 0 (host path \"OUT/UP/DIR1\")\n",
       nullptr, nullptr},
      {"the uploader's link to a root-only file in the listing source's place", "OUT\\DIR1",
       +[](const Layout& layout) {
         uploadFolder(layout.at("board/FILES"));
         linkAs(kUploader, layout.at("system/secret"), layout.at("board/FILES/QVFILES.BBS"));
         writeFile(layout.at("board/OUT/DIR1"), kOldListing);
       },
       kRefused, moduleFailure("ioqvf", kRefused, "", "Error during open", false),
       "zazeduv: listing source \"FILES\\QVFILES.BBS\" (record 1 of directory list \"MAIN.LST\"): "
       "a link \"QVFILES.BBS\" owned by uid "
       "1001 leads to \"@/system/secret\" owned by uid 0 (host path \"FILES/QVFILES.BBS\")\n",
       nullptr, nullptr},
      {"the uploader's link to their own file in the listing source's place", "OUT\\DIR1",
       +[](const Layout& layout) {
         writeFile(layout.at("theirs/list"), kBoardListing.source);
         ASSERT_EQ(::chown(layout.at("theirs/list").c_str(), kUploader, kUploader), 0);
         uploadFolder(layout.at("board/FILES"));
         linkAs(kUploader, "../../theirs/list", layout.at("board/FILES/QVFILES.BBS"));
         writeFile(layout.at("board/OUT/DIR1"), kOldListing);
       },
       0, "", "", "board/OUT/DIR1", &kBoardListing},
  };
  runCases(cases);
}

TEST(LinkSafety, LinksOfRootWorkAndALoopStopsTheRun) {
  const std::vector<Case> cases = {
      {"root's link to a DIR folder outside the board", "OUT\\DIR1",
       +[](const Layout& layout) {
         writeFile(layout.at("board/FILES/QVFILES.BBS"), kBoardListing.source);
         makeFolders(layout.at("shared"));
         linkAs(0, "../shared", layout.at("board/OUT"));
       },
       0, "", "", "shared/DIR1", &kBoardListing},
      // FILES leads to tree/a/src: DEEP/.. is tree/a, where DEEP's target
      // ends, not the board folder, whose src holds another listing.
      {"\"..\" behind a link on the listing source's path", "OUT\\DIR1",
       +[](const Layout& layout) {
         makeFolders(layout.at("tree/a/b"));
         writeFile(layout.at("tree/a/src/QVFILES.BBS"), kBoardListing.source);
         writeFile(layout.at("board/src/QVFILES.BBS"), kSecretListing.source);
         linkAs(0, "../tree/a/b", layout.at("board/DEEP"));
         linkAs(0, "DEEP/../src", layout.at("board/FILES"));
         makeFolders(layout.at("board/OUT"));
       },
       0, "", "", "board/OUT/DIR1", &kBoardListing},
      {"a loop of links on the listing source's path", "OUT\\DIR1",
       +[](const Layout& layout) {
         linkAs(0, "FILES", layout.at("board/FILES"));
         writeFile(layout.at("board/OUT/DIR1"), kOldListing);
       },
       kHostFailure, moduleFailure("ioqvf", kHostFailure, "", "Error during open", false),
       "zazeduv: listing source \"FILES\\QVFILES.BBS\" (record 1 of directory list "
       "\"MAIN.LST\"): a loop of links at \"FILES\" (host path \"FILES/QVFILES.BBS\")\n",
       nullptr, nullptr},
  };
  runCases(cases);
}

// A DIR listing file whose path meets too many links: the line on standard
// error says so and where, as the kernel's own walk would give up (more than
// 40 links in a row); 40 still lead to the folder.
TEST(LinkSafety, TooManyLinksOnTheWayToADirListingFileAreNamed) {
  const std::string deleteBlock =
      moduleFailure("iodir", kHostFailure, "", "Error during delete of the data file", false);
  const std::string failedLine =
      "zazeduv: DIR listing file \"OUT\\DIR1\" (record 1 of directory list \"MAIN.LST\"): ";
  const std::vector<Case> cases = {
      {"a link to itself", "OUT\\DIR1",
       +[](const Layout& layout) {
         writeFile(layout.at("board/FILES/QVFILES.BBS"), kBoardListing.source);
         linkAs(0, "OUT", layout.at("board/OUT"));
       },
       kHostFailure, deleteBlock,
       failedLine + "a loop of links at \"OUT\" (host path \"OUT/DIR1\")\n", nullptr, nullptr},
      {"two links that lead to each other", "OUT\\DIR1",
       +[](const Layout& layout) {
         writeFile(layout.at("board/FILES/QVFILES.BBS"), kBoardListing.source);
         linkAs(0, "AGAIN", layout.at("board/OUT"));
         linkAs(0, "OUT", layout.at("board/AGAIN"));
       },
       kHostFailure, deleteBlock,
       failedLine + "a loop of links at \"OUT\" (host path \"OUT/DIR1\")\n", nullptr, nullptr},
      {"41 links in a row", "OUT\\DIR1", +[](const Layout& layout) { linkChain(layout, 41); },
       kHostFailure, deleteBlock,
       failedLine + "more than 40 links on the way at \"OUT\" (host path \"OUT/DIR1\")\n", nullptr,
       nullptr},
      {"40 links in a row", "OUT\\DIR1", +[](const Layout& layout) { linkChain(layout, 40); }, 0,
       "", "", "board/REAL/DIR1", &kBoardListing},
  };
  runCases(cases);
}

}  // namespace
