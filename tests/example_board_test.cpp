// The committed example board (examples/board) is what its generator
// (examples/make_board.cpp) writes: the same files with the same bytes, so
// that a change of one without the other shows.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/board_builder.h"

namespace {

using namespace board;

TEST(ExampleBoard, CommittedFilesAreWhatTheGeneratorWrites) {
  ScratchFolder folder;
  const std::string command = std::string(MAKE_EXAMPLE_BOARD) + " '" + folder.path() + "'";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
  const FileMap committed = snapshot(std::string(ZAZEDUV_SOURCE_DIR) + "/examples/board");
  ASSERT_FALSE(committed.empty());
  const FileMap written = snapshot(folder.path());
  for (const auto& [path, bytes] : committed) {
    const auto found = written.find(path);
    if (found == written.end()) {
      ADD_FAILURE() << "not written by the generator: " << path;
    } else {
      EXPECT_TRUE(found->second == bytes) << "bytes of " << path;
    }
  }
  for (const auto& [path, bytes] : written) {
    EXPECT_EQ(committed.count(path), 1u) << "not committed: " << path;
  }
}

}  // namespace
