# The board-file generator as a library of its own (no test framework), for
# the tests, the example board's generator and the benchmark's: include() this
# file where a target needs it; it defines the target once.
if(NOT TARGET board_files)
  add_library(board_files STATIC ${PROJECT_SOURCE_DIR}/tests/support/board_files.cpp)
  target_include_directories(board_files PUBLIC ${PROJECT_SOURCE_DIR})
endif()
