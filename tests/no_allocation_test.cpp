// The run allocates nothing: every record area, buffer and table of the
// program is fixed. A run under the allocation counter (LD_PRELOAD) on the
// example board must not report a single heap allocation.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/test_support.h"

namespace {

using testing_support::readFile;
using testing_support::ScratchFolder;

// Runs command in folder with the counter preloaded; answers its standard
// error and sets status to its exit status.
std::string countedRun(const std::string& folder, const std::string& command, int& status) {
  const std::string errors = folder + "/../allocations.txt";
  const std::string line = "cd '" + folder + "' && LD_PRELOAD='" + ALLOCATION_COUNTER + "' " +
                           command + " >/dev/null 2>'" + errors + "'";
  const int result = std::system(line.c_str());
  status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
  return readFile(errors);
}

TEST(NoAllocation, ConversionOfABoardAllocatesNothing) {
  if (std::string(ALLOCATION_COUNTER).empty()) {
    GTEST_SKIP() << "a sanitizer build has an allocator of its own";
  }
  ScratchFolder scratch;
  const std::string board = scratch.at("board");
  std::filesystem::copy(std::string(ZAZEDUV_SOURCE_DIR) + "/examples/board", board,
                        std::filesystem::copy_options::recursive);

  // The counter does see allocations where there are some.
  int status = -1;
  EXPECT_NE(countedRun(board, "ls -l .", status).find("allocation"), std::string::npos);

  const std::string errors = countedRun(board, ZAZEDUV_BINARY, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(errors, "");
}

}  // namespace
