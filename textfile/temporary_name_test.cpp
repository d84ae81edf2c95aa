// Temporary files' names: the name built for a DIR listing file is known
// again, with the DIR file's name inside it; names of a like form that are
// not one are not; the folder index's look-up ignoring case meets them all.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "textfile/temporary_name.h"

namespace {

using textfile::isTemporaryName;
using textfile::mayBeTemporaryName;

// The DIR file's name inside a temporary name, or "-" for none.
std::string dirNameIn(const std::string& entry) {
  std::size_t nameLength = 0;
  if (!isTemporaryName(entry.c_str(), nameLength)) return "-";
  return entry.substr(1, nameLength);
}

TEST(TemporaryName, BuiltNamesAreKnownAgain) {
  struct Built {
    std::string name;
    unsigned long pid;
    unsigned attempt;
    std::string temporary;
  };
  const std::vector<Built> cases = {
      {"DIR1", 55, 0, ".DIR1.zazeduv-55"},
      {"DIR1", 777, 3, ".DIR1.zazeduv-777-3"},
      {"d", 4294967295ul, 12, ".d.zazeduv-4294967295-12"},
      {"A.zazeduv-1", 2, 0, ".A.zazeduv-1.zazeduv-2"},
      {".hidden", 0, 1, "..hidden.zazeduv-0-1"},
  };
  for (const Built& c : cases) {
    std::vector<char> into(c.name.size() + textfile::kTemporaryNameExtra, 'x');
    textfile::putTemporaryName(into.data(), c.name.data(), c.name.size(), c.pid, c.attempt);
    EXPECT_EQ(std::string(into.data()), c.temporary);
    EXPECT_EQ(dirNameIn(into.data()), c.name) << c.temporary;
  }
}

TEST(TemporaryName, OnlyThatFormIsATemporaryName) {
  const std::vector<std::string> others = {"DIR1.zazeduv-5",
                                           ".zazeduv-7",
                                           ".DIR1.zazeduv-",
                                           ".DIR1.zazeduv-99x",
                                           ".DIR1.zazeduv-5-",
                                           ".DIR1.zazeduv--5",
                                           ".DIR1.zazeduv-5-6-7",
                                           ".DIR1.zazeduv-1.txt",
                                           ".DIR1.ZAZEDUV-5",
                                           ".DIR1.zazeduv-x5",
                                           ".DIR1",
                                           "."};
  for (const std::string& entry : others) EXPECT_EQ(dirNameIn(entry), "-") << entry;
}

TEST(TemporaryName, LookUpIgnoringCaseMeetsEveryTemporaryName) {
  // Every spelling that equals a temporary name ignoring case, so that the
  // folder index never answers for one from its table.
  for (const std::string name : {".DIR1.zazeduv-55", ".dir1.ZAZEDUV-55", ".Dir1.ZaZeDuV-7-2"}) {
    EXPECT_TRUE(mayBeTemporaryName(name.data(), name.size())) << name;
  }
  for (const std::string name : {"DIR1.ZAZEDUV-5", ".DIR1.ZAZEDUV-", ".DIR1.zazeduv-5x", ".DIR1"}) {
    EXPECT_FALSE(mayBeTemporaryName(name.data(), name.size())) << name;
  }
  // Only the length given counts: the bytes behind it are not the name's.
  const std::string field = ".DIR1.zazeduv-55X";
  EXPECT_TRUE(mayBeTemporaryName(field.data(), field.size() - 1));
  EXPECT_FALSE(mayBeTemporaryName(field.data(), field.size()));
}

}  // namespace
