// The files of the run that the replacement must know, so that no DIR
// listing file the run writes can ever replace a file it reads, by
// whatever spelling, link or hard link it is named, and so that the sweep
// of leftover temporary files touches only leftovers of the run's own
// outputs: the files open for input now, which the record file service
// notes at each open and close, and the board's inputs and DIR listing
// files, which the survey of the board's inputs (board/input_survey.h)
// keeps here before the run's first write. The replacement steps
// (replacement.h) ask before they replace or remove an entry.
//
// What is kept, in fixed tables used as they fill (nothing is allocated):
//   - every file the survey opened (zazeduv.cnf, PCBOARD.DAT, CNAMES, each
//     DIR.LST) and every file a listing source's link leads to, by its
//     exact device and inode: up to kMaxBoardInputs, 4 bytes each (the
//     inode alone, on the device of the first), of which up to
//     kMaxOtherInputs on other devices or with wider inodes, 8 bytes each;
//   - the files that the survey found to be inputs among its suspects, up
//     to kMaxFoundInputs;
//   - every directory's DIR listing file: its folder's device and inode and
//     the name as the replacement spells it, as a 32-bit hash, up to
//     kMaxBoardOutputs. So isBoardOutput may say yes for a name that is no
//     output, with odds of (outputs kept) in 2^32; it never says no for one
//     kept.
#pragma once

#include <sys/stat.h>

#include <cstddef>

namespace textfile {

// As many as the record file service can have open at once.
constexpr unsigned kMaxOpenInputs = 8;

constexpr std::size_t kMaxBoardInputs = 131072;   // 512 KiB of keys
constexpr std::size_t kMaxOtherInputs = 4096;     // 32 KiB
constexpr std::size_t kMaxFoundInputs = 1024;     // 16 KiB
constexpr std::size_t kMaxBoardOutputs = 262144;  // 1 MiB of hashes

void noteOpenedForInput(const struct stat& info);
void noteClosedForInput(const struct stat& info);
// Whether info is a file open for input now.
bool isOpenForInput(const struct stat& info);

// Whether info (links followed) is a file that this run reads or will read:
// one open for input now, or one kept as a board input.
bool isBoardInput(const struct stat& info);
// Whether name (its first length bytes, exactly as spelt) in the folder
// that folderInfo describes is the DIR listing file of a directory of this
// run.
bool isBoardOutput(const struct stat& folderInfo, const char* name, std::size_t length);

// For the survey. It forgets what was kept, keeps as it walks, and sorts
// the tables for the look-ups once it is done.
void forgetBoardFiles();
// False where the input could not be kept (past its table, or a device or
// inode the table cannot hold).
bool keepBoardInput(const struct stat& info);
void keepFoundInput(const struct stat& info);
// Past kMaxBoardOutputs a DIR listing file is not kept.
bool boardOutputsFull();
void keepBoardOutput(const struct stat& folderInfo, const char* name, std::size_t length);
void sortBoardFiles();

// Puts the tables back as the process starts them: no file open for input,
// none kept, no lower bound. For a test that runs several surveys in one
// process.
void resetBoardInputs();

// For tests only: a lower bound on the inputs kept; 0 keeps it as it is.
void setBoardInputBoundForTest(std::size_t inputs);

}  // namespace textfile
