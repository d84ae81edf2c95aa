// The dry run past the bound of its table of DIR listing files: it can no
// longer look for hazards among the later ones, so it cannot call the board
// clean. The bound is lowered for the test (the product's holds 229,376
// keys), so that a board of ten directories passes it. A quiet check (-q)
// still says why it exits with 3.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "driver/zazeduv.h"
#include "tests/board_builder.h"
#include "textfile/dry_run.h"

namespace {

using namespace board;
using testing_support::makeFolders;

const std::string kNote =
    "zazeduv: check: note: more DIR listing files than the check can track; hazards among the "
    "later ones are not looked for\n";

std::size_t countOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

TEST(CheckBound, CheckPastItsTableOfFilesWarns) {
  struct Case {
    const char* name;
    std::size_t keys;
    bool quiet;
    int exitStatus;
    std::size_t notes;
  };
  // Each of the ten new DIR listing files takes one key (its name); the
  // files read take none.
  const Case cases[] = {
      {"within the bound", textfile::kMaxDryRunKeys, false, 0, 0},
      {"at the bound", 10, false, 0, 0},
      {"past the bound", 9, false, 3, 1},
      {"quiet, at the bound", 10, true, 0, 0},
      {"quiet, past the bound", 9, true, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    std::vector<Directory> directories;
    for (int i = 1; i <= 10; ++i) {
      directories.push_back(
          {"OUT\\DIR" + std::to_string(i), "FILES\\", "Part " + std::to_string(i)});
    }
    writeSettingsChain(folder, cnamesFile({{"Main Board", "MAIN.LST"}}));
    writeFile(folder.at("MAIN.LST"), dirListFile(directories));
    writeFile(folder.at("FILES/QVFILES.BBS"), dosText({"A.ZIP           1,234  01-02-93  A file"}));
    makeFolders(folder.at("OUT"));
    const FileMap before = snapshot(folder.path());

    const std::size_t keys = c.keys;
    const textfile::Verbosity verbosity =
        c.quiet ? textfile::Verbosity::kQuiet : textfile::Verbosity::kUsual;
    const ChildResult run = testing_support::runInChild(
        [keys, verbosity] {
          textfile::limitDryRunKeys(keys);
          driver::ZAZEDUV(driver::RunMode::kCheck, verbosity);
        },
        folder.path());
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.errors;
    if (c.quiet) {
      // The note, counted as the warning it stands for, and nothing else.
      EXPECT_EQ(run.errors, c.notes == 0 ? "" : kNote + "zazeduv: check: 0 problems, 1 warning\n");
      EXPECT_EQ(run.console, "");
    } else {
      EXPECT_EQ(countOf(run.errors, kNote), c.notes) << run.errors;
      EXPECT_EQ(countOf(run.errors, "check: warning"), 0u) << run.errors;
      EXPECT_EQ(countOf(run.errors, ": the run would create it (3 lines)\n"), 10u) << run.errors;
    }
    expectFiles(folder.path(), before, {});
  }
}

// The table takes its keys in levels, each begun when the one before is
// full (896 keys in the first two). DIR listing files named again after
// the table has begun its third level are met as the same files whichever
// level holds them, and named with the directory that first had them.
TEST(CheckBound, FilesNamedAgainAreFoundInEveryLevelOfTheTable) {
  ScratchFolder folder;
  constexpr int kDistinct = 1900;
  const int again[] = {1, 2, 895, 896, 897, 1500, 1791, 1792, 1793, 1900};
  std::vector<Directory> directories;
  for (int i = 1; i <= kDistinct; ++i) {
    directories.push_back({"OUT\\D" + std::to_string(i), "FILES\\", "Part"});
  }
  for (int i : again) directories.push_back({"OUT\\D" + std::to_string(i), "FILES\\", "Again"});
  writeSettingsChain(folder, cnamesFile({{"Main Board", "MAIN.LST"}}));
  writeFile(folder.at("MAIN.LST"), dirListFile(directories));
  writeFile(folder.at("FILES/QVFILES.BBS"), dosText({"A.ZIP           1,234  01-02-93  A file"}));
  makeFolders(folder.at("OUT"));

  const ChildResult run =
      testing_support::runInChild([] { driver::ZAZEDUV(driver::RunMode::kCheck); }, folder.path());
  EXPECT_EQ(run.exitStatus, 3) << run.errors;
  EXPECT_EQ(countOf(run.errors, kNote), 0u);
  EXPECT_EQ(countOf(run.errors, "check: warning"), std::size(again));
  for (int i : again) {
    const std::string warning =
        "is also the DIR listing file of directory " + std::to_string(i) + ",";
    EXPECT_EQ(countOf(run.errors, warning), 1u) << i;
  }
}

}  // namespace
