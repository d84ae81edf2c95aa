// IODIR: a directory's DIR listing file, the only file the run writes.
#include "fileio/module_template.h"
#include "fileio/modules.h"

#include "board/input_survey.h"

namespace fileio {
namespace {

// Replaces a listing file through the shared template: a delete checks the name, an open starts
// the output, each write takes its record straight from the block, and the close puts the file in
// place. The separate look only has the survey note the name, without opening the file.
constexpr ModuleSettings kSettings{
    .banner = "********  iodir  ********",
    .role = "DIR listing file",
    .communicationsLine = "Communications Error",
    .invalidRequestLine = "Invalid request",
    .binaryLabel = " (binary = ",
    .readFailureLine = "Error during DIR read",
    .extraLine = ExtraLine::kNone,
    .organisation = textfile::Organisation::kLineSequential,
    .writesItsFile = true,
    .namedBy = NamedBy::kDirListRecord,
    .accepted = {{{kWrite, Operation::kWriteRecord},
                  {kDelete, Operation::kDeleteFile},
                  {kOpen, Operation::kOpenFile},
                  {kOpenOutput, Operation::kOpenFile},
                  {kOpenOutputLenient, Operation::kOpenLenient},
                  {kDeleteAndOpen, Operation::kDeleteThenOpen},
                  {kRead, Operation::kReadRecord},
                  {kClose, Operation::kCloseFile}}},
};

// The service copies records of this length without a call.
static_assert(DirectoryFileBlock::kRecordWidth == textfile::kFixedCopyLength);

// Records are written over the name in the block, so the close works from the name saved here at
// the open.
ModuleState<DirectoryFileBlock> state;

}  // namespace

ModuleAnswer IODIR(DirectoryFileBlock& block) {
  return serveRequest<DirectoryFileBlock, state, kSettings>(block);
}

void IODIRLook(const DirectoryFileBlock& block) {
  // Built as a delete or open request builds it, so the survey notes the same file.
  const textfile::FileDescription file = describeFile(block, kSettings);
  const textfile::ServiceResult looked = board::noteDirListingFileNamed(file);
  if (looked.status != textfile::kSuccess) {
    // Does not return: it keeps the return value in the state and stops the run.
    failSurveyLook(file, state, kSettings, looked, textfile::FailedStep::kDelete);
  }
}

}  // namespace fileio
