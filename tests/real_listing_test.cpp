// An end-to-end run on lines of a real board's file list: a menu preamble
// with its own heading and rule, entry lines, continuation lines with the
// bar in column 33 or in columns 32-33, an entry of another archive type
// and descriptions holding bytes 0xFF.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/board_builder.h"

namespace {

using namespace board;

// Lines 1, 2, 20, 24 to 28, 31, 101, 102, 110 to 112 and 114 of
// southexp_excerpt.dir, a file list published by a DOS board, with their
// trailing spaces and 8-bit bytes.
const std::vector<std::string> kSouthExpLines = {
    " ===================[ Main Board File Directory ]=============================",
    "       1 Business/Management Apps       18 Communications",
    "           For complete file listing download \"filelist.zip\"",
    "                  <<  Business, Management Applications >>",
    "Filename       Size      Date    Description of File Contents",
    "============ ========  ========  ============================================",
    "DAYO_AR.ZIP    439156  07-24-91  DAYO AR includes routines to handle cash ",
    "                                |receipts, customers, invoice types, terms, ",
    "                                |standard invoice.",
    "BOX400.ZIP     264860  07-16-92  BOXER a full featured text editor which",
    "                               | includes multi-level undo, full mouse",
    "WINLAVA.ARJ     46102  07-21-92  Lava Lamp for Windows.",
    "                               | Uploaded by: Adam Katz",
    "INPCP101.ZIP   290856  07-27-92  InComm:PcPDial, release 1.0.1\xFF\xFF"
    "BUG FIX",
    "                               | an\xFF\xFF"
    "ICEX\xFF\xFF"
    "user,\xFF\xFF"
    "you\xFF\xFF"
    "will\xFF\xFF"
    "love\xFF\xFF"
    "this",
};

// Worked out line by line:
// - The six menu lines hold no ".ZIP" in positions 2 to 9 ("filelist.zip" is
//   lower case and further right), so they are the preamble; the board's own
//   heading and rule lines replace its old ones.
// - DAYO_AR.ZIP has ".ZIP" from position 8, '-' in 26 and 29, spaces in 32
//   and 33: an entry. Its size stands right-aligned in 16-21 and its
//   description is 41 characters, so the entry line is the source line less
//   its trailing space.
// - An old continuation line has no ".ZIP" and is text: its first piece is
//   positions 1-45 (32 spaces and 13 characters from the bar on), the rest
//   the next piece; the line with the bar in column 32 gives 31 spaces and
//   14 characters.
// - WINLAVA.ARJ fails the ".ZIP" test and is text: positions 1-45 hold the
//   name, size, date and "Lava Lamp fo".
// - INPCP101.ZIP has ".ZIP" from position 9; bytes 0xFF are text like any
//   other and are copied unchanged.
TEST(RealListing, SouthExpExcerptIsConvertedByTheRules) {
  const std::string sp31 = repeat(' ', 31);
  const std::string sp32 = repeat(' ', 32);
  expectConversion(dosText(kSouthExpLines),
                   {
                       "DAYO_AR.ZIP    439156  07-24-91  DAYO AR includes routines to handle cash",
                       continuationLine(sp32 + "|receipts, cu"),
                       continuationLine("stomers, invoice types, terms, "),
                       continuationLine(sp32 + "|standard inv"),
                       continuationLine("oice."),
                       "BOX400.ZIP     264860  07-16-92  BOXER a full featured text editor which",
                       continuationLine(sp31 + "| includes mul"),
                       continuationLine("ti-level undo, full mouse"),
                       continuationLine("WINLAVA.ARJ     46102  07-21-92  Lava Lamp fo"),
                       continuationLine("r Windows."),
                       continuationLine(sp31 + "| Uploaded by:"),
                       continuationLine(" Adam Katz"),
                       "INPCP101.ZIP   290856  07-27-92  InComm:PcPDial, release 1.0.1\xFF\xFF"
                       "BUG FIX",
                       continuationLine(sp31 + "| an\xFF\xFF"
                                               "ICEX\xFF\xFF"
                                               "us"),
                       continuationLine("er,\xFF\xFF"
                                        "you\xFF\xFF"
                                        "will\xFF\xFF"
                                        "love\xFF\xFF"
                                        "this"),
                   });
}

}  // namespace
