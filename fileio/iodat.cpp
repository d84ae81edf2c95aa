// IODAT: the board's main settings file PCBOARD.DAT, read line by line.
#include "fileio/module_template.h"
#include "fileio/modules.h"

namespace fileio {
namespace {

constexpr ModuleSettings kSettings{
    "********  iodat  ********", "Communications Error", "Invalid Request", "   (Binary = ",
    "Error during PCBOARD.DAT read", ExtraLine::kNone, nullptr, 0,
    textfile::Organisation::kLineSequential, 80, 80, false,
    kReaderRequests, kReaderRequestCount,
};

ModuleState<BoardSettingsBlock> state;

}  // namespace

std::uint16_t IODAT(BoardSettingsBlock& block) { return serveRequest(block, state, kSettings); }

}  // namespace fileio
