/*
 * Checks only that the header compiles; its one test calls nothing from it.
 */
#include "textfile/record_file.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace {
TEST(RecordFile, Placeholder) { SUCCEED(); }
}  // namespace
