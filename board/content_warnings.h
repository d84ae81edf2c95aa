// The check's warnings of the bytes of the files the run reads, where the
// run would read them wrongly without stopping (zazeduv --check): in a
// listing source, an LF alone that the run keeps as data (the line then
// runs on into the next one) and a 0x1A that ends the listing before the
// end of the file; in a DIR.LST, a size that is no multiple of the record
// and records that hold CR or LF bytes (a file saved as text). The readers
// see these as they read (textfile/read_watch.h); this unit is told right
// after the service's open and reads return, and the warnings go to standard error at the read that
// makes them whole (service_returns.h calls them). Lines are numbered by LF ends, as an editor
// numbers them.
#pragma once

#include "textfile/file_description.h"
#include "textfile/read_watch.h"

namespace board {

// An input the check has just opened as file (input: its open): a listing
// source's reads or a fixed-record file's are watched from here on.
void watchContent(const textfile::FileDescription& file, const textfile::OpenedInput& input,
                  textfile::Handle handle);

// A read of the input of handle has returned: the warnings of what its
// reader saw, once they are whole.
void tellContent(textfile::Handle handle);

}  // namespace board
