// IOCNM: the conference names file CNAMES, read in passes from its start.
#include "fileio/module_template.h"
#include "fileio/modules.h"

namespace fileio {
namespace {

constexpr ModuleSettings kSettings{
    .banner = "********  iocnm  ********",
    .role = "conference names",
    .communicationsLine = "Communications error",
    .invalidRequestLine = "Invalid request",
    .binaryLabel = "   (Binary = ",
    .readFailureLine = "Error during CNAMES read",
    .extraLine = ExtraLine::kNone,
    .organisation = textfile::Organisation::kLineSequential,
    .writesItsFile = false,
    .accepted = kReaderRequests,
};

ModuleState<ConferenceNamesBlock> state;

}  // namespace

ModuleAnswer IOCNM(ConferenceNamesBlock& block) {
  return serveRequest<ConferenceNamesBlock, state, kSettings>(block);
}

}  // namespace fileio
