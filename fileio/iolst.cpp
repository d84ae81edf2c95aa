// IOLST: a conference's directory list DIR.LST, binary records of 96 bytes.
#include "fileio/module_template.h"
#include "fileio/modules.h"

namespace fileio {
namespace {

constexpr ModuleSettings kSettings{
    "********  iolst  ********", "Communications Error", "Invalid request", "   (Binary = ",
    "Error during DIR.LST read", ExtraLine::kNone, nullptr, 0,
    textfile::Organisation::kFixedLength, 96, 96, false,
    kReaderRequests, kReaderRequestCount,
};

ModuleState<DirectoryListBlock> state;

}  // namespace

std::uint16_t IOLST(DirectoryListBlock& block) { return serveRequest(block, state, kSettings); }

}  // namespace fileio
