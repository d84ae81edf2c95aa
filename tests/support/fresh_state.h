// The state of the record file service, the board layer and the modules'
// name origins put back as the process starts it, through each unit's own
// reset: for a test that runs several starts of the service in one process
// (one child for many cases), where a child of its own for each case would
// have served only to start clean. What the whole process shares (current
// folder, signals, umask, user, limits) is not touched.
#pragma once

#include "board/input_survey.h"
#include "fileio/name_origins.h"
#include "textfile/attribute_copy.h"
#include "textfile/board_inputs.h"
#include "textfile/board_lock.h"
#include "textfile/console.h"
#include "textfile/dry_run.h"
#include "textfile/folder_index.h"
#include "textfile/leftover_sweep.h"
#include "textfile/line_sequential.h"
#include "textfile/listing_comparison.h"
#include "textfile/open_files.h"
#include "textfile/progress.h"
#include "textfile/read_watch.h"
#include "textfile/record_file.h"
#include "textfile/replacement.h"
#include "textfile/run.h"
#include "textfile/status.h"
#include "textfile/summary.h"

namespace testing_support {

inline void resetServiceState() {
  // The open files first: an output's replacement is ended with it.
  textfile::resetOpenFiles();
  textfile::dropPendingDelete();
  textfile::resetRecordFile();
  textfile::resetReadWatches();
  textfile::resetLineReader();
  textfile::resetListingComparison();
  textfile::resetLeftoverSweep();
  textfile::resetAttributeCopy();
  textfile::resetBoardInputs();
  textfile::resetDryRun();
  textfile::resetRun();
  textfile::resetFolderIndex();
  textfile::resetLastFailure();
  textfile::resetBoardLock();
  textfile::resetSummary();
  textfile::resetProgress();
  textfile::resetConsole();
  board::resetBoardSurvey();
  fileio::forgetNameOrigins();
}

}  // namespace testing_support
