// IODIR: a directory's DIR listing file, the only file the run writes.
#include "fileio/module_template.h"
#include "fileio/modules.h"

namespace fileio {
namespace {

constexpr ModuleSettings kSettings{
    "********  iodir  ********", "Communications Error", "Invalid request", " (binary = ",
    "Error during DIR read", ExtraLine::kNone, nullptr, 0,
    textfile::Organisation::kLineSequential, 78, 78, true,
    {{{kWrite, Operation::kWrite},
      {kDelete, Operation::kDelete},
      {kOpen, Operation::kOpen},
      {kOpenOutput, Operation::kOpen},
      {kOpenOutputLenient, Operation::kOpenLenient},
      {kDeleteAndOpen, Operation::kDeleteAndOpen},
      {kRead, Operation::kRead},
      {kClose, Operation::kClose}}},
    8,
};

ModuleState<DirectoryFileBlock> state;

}  // namespace

std::uint16_t IODIR(DirectoryFileBlock& block) { return serveRequest(block, state, kSettings); }

}  // namespace fileio
