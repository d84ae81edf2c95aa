// IOCNF: the run's own configuration file, zazeduv.cnf in the current directory.
#include "fileio/module_template.h"
#include "fileio/modules.h"

#include <string_view>

#include "textfile/board_lock.h"

namespace fileio {
namespace {

constexpr char kOwnName[] = "zazeduv.cnf ";
static_assert(sizeof kOwnName - 1 == kConfigurationNameWidth);
// The board's lock belongs to the folder of this file (board_lock.h).
static_assert(std::string_view(kOwnName, sizeof textfile::kBoardSettingsName - 1) ==
              textfile::kBoardSettingsName);

// The read entry comes first because the quick step tests only that one. With no write entry,
// kWrite ends the run through invalidRequestAbort, even in the quiet mode.
constexpr ModuleSettings kSettings{
    .banner = "********  iocnf  ********",
    .role = "settings file",
    .communicationsLine = "Communications error",
    .invalidRequestLine = "Invalid request",
    .binaryLabel = "   (Binary = ",
    .readFailureLine = "Error during Configuration File read",
    .extraLine = ExtraLine::kDatasetAfterOpen,
    .ownName = kOwnName,
    .ownNameWidth = kConfigurationNameWidth,
    .organisation = textfile::Organisation::kLineSequential,
    .writesItsFile = false,
    .accepted = {{{kRead, Operation::kReadRecord},
                  {kOpen, Operation::kOpenFile},
                  {kClose, Operation::kCloseFile}}},
};

ModuleState<ConfigurationBlock> state;

}  // namespace

ModuleAnswer IOCNF(ConfigurationBlock& block) {
  return serveRequest<ConfigurationBlock, state, kSettings>(block);
}

}  // namespace fileio
