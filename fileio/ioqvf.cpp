// IOQVF: a directory's listing source QVFILES.BBS, lines of up to 256 characters with their length.
#include "fileio/module_template.h"
#include "fileio/modules.h"

#include "board/input_survey.h"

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
    .namedBy = NamedBy::kDirListRecord,
    .accepted = kReaderRequests,
};

// The longest listing source line is the service's longest record.
static_assert(ListingSourceBlock::kRecordWidth == textfile::kMaxRecordLength);

ModuleState<ListingSourceBlock> state;

}  // namespace

ModuleAnswer IOQVF(ListingSourceBlock& block) {
  return serveRequest<ListingSourceBlock, state, kSettings>(block);
}

void IOQVFLook(const ListingSourceBlock& block) {
  const textfile::FileDescription file = describeFile(block, kSettings);
  const textfile::ServiceResult looked = board::noteListingSourceNamed(file);
  if (looked.status != textfile::kSuccess) {
    failSurveyLook(file, state, kSettings, looked, textfile::FailedStep::kOpen);
  }
}

}  // namespace fileio
