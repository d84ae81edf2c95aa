// The comparison of each DIR listing file the run writes (or, in a check,
// would write) with the file there now, in fixed memory: it tells a run's
// summary which replaced listings changed, and a check what each DIR
// listing file would become. Called by the record file service
// (record_file.cpp), which starts it at the open for output and finishes it
// at the close, and by its output buffer (open_files.cpp), which hands it
// each byte as it leaves; set up once as the run starts (run.h).
//
// The records are compared as they leave the output buffer with the file
// there now, read alongside in a buffer of its own; at the close a check's
// line on standard error says "would create it (N lines)", "would replace
// it: unchanged" or "would replace it: N lines now, M after, first
// difference at line K". Lines are counted by CR LF ends, as the run writes
// them; bytes behind the last CR LF of the file there now count as one line
// more. K is the line, so counted, that holds the first byte that differs
// (one past the last line where one file is the other with lines added).
#pragma once

#include <cstddef>
#include <cstdint>

#include "textfile/dos_name.h"
#include "textfile/file_description.h"

namespace textfile {

// Which DIR listing files are compared with the file there now, set once
// as the run starts (run.h): none; each one a run replaces, only to tell
// whether it changed, for the summary (summary.h), where the summary may be
// shown; or, in a check, each one with its line on standard error (not
// with -q, which shows no such line).
enum class ListingComparison : std::uint8_t { kNone, kChangeOnly, kReported };
void setListingComparison(ListingComparison made);

// zazeduv -u: a replaced DIR listing file whose new bytes equal the file
// there now is kept as it is (record_file.cpp), so every one a run
// replaces is compared, whatever was set above; a check says "would keep
// it: unchanged" of those. Set once before the run starts.
void setKeepUnchanged(bool keep);
bool keepUnchanged();

// What the comparison found at the close.
enum class ListingOutcome : std::uint8_t {
  kNotCompared,  // none was made, or the run would have stopped before
  kNew,          // no file there now
  kUnchanged,
  kKeepable,  // unchanged, and -u keeps the file there now (a name as written)
  kChanged,   // or the file there now could not be read to compare
};

// A DIR listing file opened for output, in folder (open): the file there now
// is entryName ("" where there is none); a check names it with the rest of
// its arguments. pastStop: a check has gone on past the point where the run
// would stop, and the run would write nothing more. Answers whether it is
// compared: then the bytes written to it go through compareListingBytes,
// and its close through finishListingComparison.
bool startListingComparison(const FileDescription& file, const HostName& host, int folder,
                            const char* writtenName, const char* entryName, bool pastStop);
// The next bytes that the run writes (or would write) to it.
void compareListingBytes(const char* bytes, std::size_t count);
// Its close: in a check, the line of what the run would do, unless the run
// would have stopped before (pastStop, as at the start).
ListingOutcome finishListingComparison(bool pastStop);

// After a close whose comparison answered kKeepable: whether
// name in folder still is that very file (never a link), as it was when the
// comparison opened it: same file, size, change and modification times, so
// that no write reached it since. One look at the name.
bool comparedFileStillThere(int folder, const char* name);

// Puts the comparison back as the process starts it: none made, nothing
// kept unchanged, no file there now open. For a test that runs several
// starts in one process.
void resetListingComparison();

}  // namespace textfile
