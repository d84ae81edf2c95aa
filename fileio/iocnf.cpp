// IOCNF: the run's own configuration file, zazeduv.cnf in the current directory.
#include "fileio/module_template.h"
#include "fileio/modules.h"

namespace fileio {
namespace {

constexpr char kOwnName[] = "zazeduv.cnf ";

constexpr ModuleSettings kSettings{
    "********  iocnf  ********", "Communications error", "Invalid request", "   (Binary = ",
    "Error during Configuration File read", ExtraLine::kDatasetAfterOpen, kOwnName, 12,
    textfile::Organisation::kLineSequential, 80, 80, false,
    {{{kRead, Operation::kRead}, {kOpen, Operation::kOpen}, {kClose, Operation::kClose}}},
    3,
};

ModuleState<ConfigurationBlock> state;

}  // namespace

std::uint16_t IOCNF(ConfigurationBlock& block) { return serveRequest(block, state, kSettings); }

}  // namespace fileio
