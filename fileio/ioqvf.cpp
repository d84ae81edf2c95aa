// IOQVF: a directory's listing source QVFILES.BBS, lines of up to 256 characters with their length.
#include "fileio/module_template.h"
#include "fileio/modules.h"

namespace fileio {
namespace {

constexpr ModuleSettings kSettings{
    .banner = "********  ioqvf  ********",
    .role = "listing source",
    .communicationsLine = "Communications Error",
    .invalidRequestLine = "Invalid request",
    .binaryLabel = "   (Binary = ",
    .readFailureLine = "Error during QVFILES.BBS read",
    .extraLine = ExtraLine::kDsnAfterRead,
    .organisation = textfile::Organisation::kLineSequential,
    .writesItsFile = false,
    .namedBy = textfile::NamedBy::kDirListRecord,
    .accepted = kReaderRequests,
};

// The longest listing source line is the service's longest record.
static_assert(ListingSourceBlock::kRecordWidth == textfile::kMaxRecordLength);

ModuleState<ListingSourceBlock> state;

}  // namespace

ModuleAnswer IOQVF(ListingSourceBlock& block) {
  return serveRequest<ListingSourceBlock, state, kSettings>(block);
}

void IOQVFLookFailed(const ListingSourceBlock& block, const textfile::ServiceResult& result) {
  failSurveyLook(block, state, kSettings, result, textfile::FailedStep::kOpen);
}

}  // namespace fileio
