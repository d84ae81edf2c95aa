// The modules' quiet mode, in which the driver surveys the board's inputs
// before the run's first write.
//
// While it is on, a request that fails for what the file is (not found, a
// folder, a refused link, a line cut short: what the run will meet there
// too) prints no abort block and stops nothing: the module answers its
// return value, a failed read hands back the end-of-file marker (so every
// read loop ends), a failed open leaves no file open, and the module's answer
// says that the request failed (parameter_block.h ModuleAnswer). Two failures still end the run,
// before its first write: a request but a close that the host fails so that the file is not known
// (textfile/status.h lastFailureWithheld), with the module's block, and an unknown request code, a
// fault of the driver itself. Off for the whole conversion, where every failure stops the run as
// the modules' blocks say, but for a check (zazeduv --check) that goes on past the point where the
// run would stop: there a failure prints its line on standard error and
// comes back to the caller as here, answered as failed (textfile/run.h).
#pragma once

namespace fileio {

struct QuietMode {
  bool on;
};

inline QuietMode quietMode{false};

}  // namespace fileio
