// IODAT: the board's main settings file PCBOARD.DAT, read line by line.
#include "fileio/module_template.h"
#include "fileio/modules.h"

namespace fileio {
namespace {

// Serves a line reader's requests through the shared template: an open by the name in the block,
// reads until the end-of-file marker replaces the request code, then a close.
constexpr ModuleSettings kSettings{
    .banner = "********  iodat  ********",
    .role = "settings file",
    .communicationsLine = "Communications Error",
    .invalidRequestLine = "Invalid Request",
    .binaryLabel = "   (Binary = ",
    .readFailureLine = "Error during PCBOARD.DAT read",
    .extraLine = ExtraLine::kNone,
    .organisation = textfile::Organisation::kLineSequential,
    .writesItsFile = false,
    .accepted = kReaderRequests,
};

// The first read overwrites the name in the block, so later failures are reported under the name
// kept here.
ModuleState<BoardSettingsBlock> state;

}  // namespace

ModuleAnswer IODAT(BoardSettingsBlock& block) {
  return serveRequest<BoardSettingsBlock, state, kSettings>(block);
}

}  // namespace fileio
