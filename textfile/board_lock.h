// The name of the board's lock file, which every run takes beside
// zazeduv.cnf in its folder (run.h) and which no DIR listing file may take
// (replacement.h).
#pragma once

namespace textfile {

inline constexpr char kBoardLockName[] = ".zazeduv.lock";

}  // namespace textfile
