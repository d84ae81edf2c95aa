// The six file access modules, each the only owner of one kind of board file.
//
// The driver calls a module by its name with that module's parameter block,
// after writing the request code (and, for an open or delete, the name view)
// into it. The module performs the record file service operation of the
// request (IODIR's "dop" two: the delete, then the open for output) and
// answers its 16-bit return value (parameter_block.h ModuleAnswer). A read
// that meets the end of the file writes the end-of-file marker over the
// request code; a failure prints the module's abort block and stops the run.
// Only the survey's quiet mode and a check that goes on past the run's stop
// (fileio/quiet_mode.h) see a failure come back: the answer says it failed,
// and a failed read leaves the end-of-file marker.
#pragma once

#include <cstdint>

#include "fileio/parameter_block.h"

namespace fileio {

ModuleAnswer IOCNF(ConfigurationBlock& block);    // zazeduv.cnf, "opn" "red" "cls"
ModuleAnswer IODAT(BoardSettingsBlock& block);    // PCBOARD.DAT
ModuleAnswer IOCNM(ConferenceNamesBlock& block);  // CNAMES
ModuleAnswer IOLST(DirectoryListBlock& block);    // a conference's DIR.LST, 96-byte records
ModuleAnswer IOQVF(ListingSourceBlock& block);    // a directory's QVFILES.BBS
ModuleAnswer IODIR(DirectoryFileBlock& block);    // a directory's DIR listing file, written

// The survey's look (board_survey.h) at the listing source or the DIR
// listing file that the block names, described as the module describes it
// to the service. A look that the host fails leaves the file unknown: the
// module's block for that failure at its first request on the file (IOQVF's
// open, IODIR's delete), and the run stops before its first write.
void IOQVFLook(const ListingSourceBlock& block);
void IODIRLook(const DirectoryFileBlock& block);

}  // namespace fileio
