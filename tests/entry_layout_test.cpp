// End-to-end runs of the entry layout, for what the layout alone does not
// show (driver/entry_layout_test.cpp holds its rules case by case): that its
// lines reach the DIR listing file through IODIR behind the heading and
// rule, and that text the reader moved on past a tab is laid out whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/board_builder.h"

namespace {

using namespace board;

struct LayoutCase {
  std::string name;
  std::vector<std::string> source;
  std::vector<std::string> lines;
};

void expectLayouts(const std::vector<LayoutCase>& cases) {
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    expectConversion(dosText(c.source), c.lines);
  }
}

// A file entry that ends the preamble, so that the record behind it is laid
// out whatever it holds.
const std::string kFirstSource = "FIRST.ZIP           1  01-01-93  First file";
const std::string kFirstLine = entryLine("FIRST.ZIP", "1", "01-01-93", "First file");

const std::string kCont = repeat(' ', 31) + "| ";

// An entry of two segments and a text record behind it: the entry line and
// both continuation lines are written, in order, into the DIR listing file.
TEST(EntryLayout, LinesReachTheDirListingFile) {
  expectLayouts({
      {"example 1: two segments and an indented text record",
       {"GAME.ZIP       12,345  01-02-93  A small puzzle game" + kSep + "with twenty levels",
        "    Requires a colour screen"},
       {"GAME.ZIP        12345  01-02-93  A small puzzle game", kCont + "with twenty levels",
        kCont + "    Requires a colour screen"}},
  });
}

// The reader moves the text behind a tab on to the next stop of 8 while the
// record length counts the tab as one; pieces run to the last character that
// is not a space, so nothing behind a tab is lost.
TEST(EntryLayout, TextBehindTabsIsKept) {
  expectLayouts({
      {"a text record that begins with a tab",
       {kFirstSource, "\tRequires a colour screen and a mouse"},
       {kFirstLine, kCont + "        Requires a colour screen and a mouse"}},
      {"a tab inside a description",
       {"GAME.ZIP       12,345  01-02-93  Puzzles\tgame with twenty levels of play for all ages"},
       {"GAME.ZIP        12345  01-02-93  Puzzles        game with twenty levels of pla",
        kCont + "y for all ages"}},
  });
}

}  // namespace
