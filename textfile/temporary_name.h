// The name a DIR listing file has while it is written, built and recognised
// in one place: by the temporary file (temporary_file.cpp), which creates
// such files, the leftover sweep (leftover_sweep.cpp), which removes them,
// and the folder index, which leaves them out.
#pragma once

#include <cstddef>

namespace textfile {

// A DIR listing file NAME is written as the temporary file ".NAME" + this
// mark + the process id (and "-N" on a clash) in its folder until its close.
constexpr char kTemporaryMark[] = ".zazeduv-";
constexpr std::size_t kTemporaryMarkLength = sizeof kTemporaryMark - 1;

// Room for ".", the mark, a process id (a pid_t has 10 digits at most) and
// "-N" behind the DIR file's name.
constexpr std::size_t kTemporaryNameExtra = kTemporaryMarkLength + 32;

// Writes ".NAME.zazeduv-PID" (with "-ATTEMPT" behind it for an attempt
// above 0) and its NUL at into, which has room for the name's length plus
// kTemporaryNameExtra.
void putTemporaryName(char* into, const char* name, std::size_t nameLength, unsigned long pid,
                      unsigned attempt);

// Whether entry (NUL-terminated) has the form of a temporary file's name;
// where it has, nameLength is the length of the DIR file's NAME in it, at
// entry + 1.
bool isTemporaryName(const char* entry, std::size_t& nameLength);

// Whether the first length bytes of name could equal a temporary file's name
// ignoring ASCII letter case: what a look-up ignoring case may meet.
bool mayBeTemporaryName(const char* name, std::size_t length);

}  // namespace textfile
