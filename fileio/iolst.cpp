// IOLST: a conference's directory list DIR.LST, binary records of 96 bytes.
#include "fileio/module_template.h"
#include "fileio/modules.h"

namespace fileio {
namespace {

// Reads fixed 96-byte records, in which line ends and zero bytes are plain data. As the file is
// not line-sequential, every request, reads included, passes over the quick step to the full
// dispatch.
constexpr ModuleSettings kSettings{
    .banner = "********  iolst  ********",
    .role = "directory list",
    .communicationsLine = "Communications Error",
    .invalidRequestLine = "Invalid request",
    .binaryLabel = "   (Binary = ",
    .readFailureLine = "Error during DIR.LST read",
    .extraLine = ExtraLine::kNone,
    .organisation = textfile::Organisation::kFixedLength,
    .writesItsFile = false,
    .namedBy = NamedBy::kCnamesGroup,
    .accepted = kReaderRequests,
};

// After the last record, its bytes are still here and go into the block beside the marker.
ModuleState<DirectoryListBlock> state;

}  // namespace

ModuleAnswer IOLST(DirectoryListBlock& block) {
  return serveRequest<DirectoryListBlock, state, kSettings>(block);
}

}  // namespace fileio
