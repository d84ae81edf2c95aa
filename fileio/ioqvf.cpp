// IOQVF: a directory's listing source QVFILES.BBS, lines of up to 256 characters with their length.
#include "fileio/module_template.h"
#include "fileio/modules.h"

namespace fileio {
namespace {

constexpr ModuleSettings kSettings{
    "********  ioqvf  ********", "Communications Error", "Invalid request", "   (Binary = ",
    "Error during QVFILES.BBS read", ExtraLine::kDsnAfterRead, nullptr, 0,
    textfile::Organisation::kLineSequential, 256, 1, false,
    kReaderRequests, kReaderRequestCount,
};

ModuleState<ListingSourceBlock> state;

}  // namespace

std::uint16_t IOQVF(ListingSourceBlock& block) { return serveRequest(block, state, kSettings); }

}  // namespace fileio
