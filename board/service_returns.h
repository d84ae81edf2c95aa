// What the layer that knows the board's files does right after the record
// file service's calls return; called by the file access modules
// (fileio/module_template.h). An input just opened is noted by the survey
// of the board's inputs while it walks the chain; in a check it is looked
// at as the check looks at every file the run reads: the dry run's note
// (textfile/dry_run.h), its case twins (case_twins.h) and the watch of its
// bytes (content_warnings.h). A read tells what its reader saw.
#pragma once

#include "textfile/file_description.h"

namespace board {

// The service has just opened file for input as handle.
void inputOpened(const textfile::FileDescription& file, textfile::Handle handle);

// A read of the input of handle that the service made in full has
// returned: what its reader saw is told once it is whole.
void inputRead(textfile::Handle handle);

}  // namespace board
