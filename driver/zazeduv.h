// ZAZEDUV, the conversion driver: the program's whole run. It reads nothing
// from the keyboard, follows zazeduv.cnf, PCBOARD.DAT, CNAMES and each
// conference's DIR.LST, and converts every directory's listing source into
// its DIR listing file. It never returns: the run ends with the closing line
// and the last module call's result as exit status, or with an abort block.
#pragma once

#include <cstdint>

#include "textfile/run.h"

namespace driver {

enum class RunMode {
  kConvert,  // the board's own run
  kCheck,    // a dry run: everything read and laid out, nothing written;
             // exit status 3 where it completes but warned of a hazard
};

// verbosity: what the run tells on standard error beside its problems
// (textfile/run.h), as -q and --summary chose it.
[[noreturn]] void ZAZEDUV(RunMode mode = RunMode::kConvert,
                          textfile::Verbosity verbosity = textfile::Verbosity::kUsual);

// For tests only: numbers CNAMES's conferences from number on, as if that
// many groups stood before its first, so that a short CNAMES reaches the
// highest conference number there can be. 0 in every run.
void setFirstConferenceNumberForTest(std::uint32_t number);

}  // namespace driver
