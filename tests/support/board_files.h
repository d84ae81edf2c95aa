// The board's files as bytes: DOS text files, settings files and CNAMES
// groups that locate the next file on line 31, DIR.LST records, written into
// a folder with the folders on the way. The one generator of board files for
// the tests (tests/board_builder.h), the example board (examples/make_board.cpp)
// and the benchmark's boards. It needs no test framework and no product code
// but the record widths of fileio/record_format.h.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace board_files {

// The line of zazeduv.cnf, PCBOARD.DAT and of a CNAMES group that names the
// next file (counted from 1), and a CNAMES group's other fixed lines.
constexpr std::size_t kLocationLine = 31;
constexpr std::size_t kConferenceNameLine = 1;
constexpr std::size_t kConferenceGroupLines = 33;

// The segment separator inside a listing source's description.
constexpr char kSeparator = '\x02';

// The text cut or padded with fill on the right to width bytes, as a record
// area holds it.
std::string padded(std::string text, std::size_t width, char fill = ' ');

// Lines as a DOS text file: every line ended by CR LF.
std::string dosText(const std::vector<std::string>& lines);

// The lines of a settings file: lines with line kLocationLine replaced by
// location (a file of fewer lines, which ends before it, stays as it is).
std::vector<std::string> settingsLines(std::vector<std::string> lines, const std::string& location);

// One conference's CNAMES group: others (kConferenceGroupLines of them in a
// whole group) with line 1 the conference's name and line kLocationLine
// its DIR.LST location, each where others reaches it.
std::vector<std::string> conferenceGroup(const std::string& name, const std::string& dirList,
                                         std::vector<std::string> others);

// One DIR.LST record: the DIR listing file in positions 1-30, the directory
// (QVFILES.BBS is appended to it as it stands) in 31-60, the description in
// 61-95, and last in position 96, which no run reads.
std::string dirListRecord(const std::string& dirFile, const std::string& directory,
                          const std::string& description, char last = ' ');

// Writes bytes to path, creating the folders on the way; false (errno set)
// where it cannot.
bool writeBoardFile(const std::string& path, const std::string& bytes);

}  // namespace board_files
