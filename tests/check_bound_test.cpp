// The dry run past the bound of its table of DIR listing files: it can no
// longer look for hazards among the later ones, so it cannot call the board
// clean. The bound is lowered for the test (the product's holds 229,376
// keys), so that a board of ten directories passes it.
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
    int exitStatus;
    std::size_t notes;
  };
  // Each of the ten new DIR listing files takes one key (its name); the
  // files read take none.
  const Case cases[] = {
      {"within the bound", textfile::kMaxDryRunKeys, 0, 0},
      {"at the bound", 10, 0, 0},
      {"past the bound", 9, 3, 1},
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
    const ChildResult run = testing_support::runInChild(
        [keys] {
          textfile::limitDryRunKeys(keys);
          driver::ZAZEDUV(driver::RunMode::kCheck);
        },
        folder.path());
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.errors;
    EXPECT_EQ(countOf(run.errors, kNote), c.notes) << run.errors;
    EXPECT_EQ(countOf(run.errors, "check: warning"), 0u) << run.errors;
    EXPECT_EQ(countOf(run.errors, ": the run would create it (3 lines)\n"), 10u) << run.errors;
    expectFiles(folder.path(), before, {});
  }
}

}  // namespace
