// IOCNM: the conference names file CNAMES, read in passes from its start.
#include "fileio/module_template.h"
#include "fileio/modules.h"

namespace fileio {
namespace {

constexpr ModuleSettings kSettings{
    "********  iocnm  ********", "Communications error", "Invalid request", "   (Binary = ",
    "Error during CNAMES read", ExtraLine::kNone, nullptr, 0,
    textfile::Organisation::kLineSequential, 80, 1, false,
    kReaderRequests, kReaderRequestCount,
};

ModuleState<ConferenceNamesBlock> state;

}  // namespace

std::uint16_t IOCNM(ConferenceNamesBlock& block) { return serveRequest(block, state, kSettings); }

}  // namespace fileio
