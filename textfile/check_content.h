// The check's look at what each DIR listing file would become, in the
// record file service's check mode (zazeduv --check), in fixed memory; its
// comparison of a DIR listing file with the file there now also tells a
// run's summary which replaced listings changed (ListingComparison below).
//
// What each DIR listing file would become: the records the run would write
// are compared (where the comparison is on, below) as they leave the output
// buffer with the file there now, read alongside in a buffer of its own; at
// the close one line on standard error says "would create it (N lines)",
// "would replace it: unchanged" or "would replace it: N lines now, M after,
// first difference at line K". Lines are counted by CR LF ends, as the run
// writes them; bytes behind the last CR LF of the file there now count as
// one line more. K is the line, so
// counted, that holds the first byte that differs (one past the last line
// where one file is the other with lines added).
//
// (What the run would read wrongly in the files it reads, the readers note
// as they read: read_watch.h.)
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

// What the comparison found at the close.
enum class ListingOutcome : std::uint8_t {
  kNotCompared,  // none was made, or the run would have stopped before
  kNew,          // no file there now
  kUnchanged,
  kChanged,  // or the file there now could not be read to compare
};

// A DIR listing file opened for output, in folder (open): the file there now
// is entryName ("" where there is none); a check names it with the rest of
// its arguments. Answers whether it is compared: then the bytes written to
// it go through compareListingBytes, and its close through
// finishListingComparison.
bool startListingComparison(const FileDescription& file, const HostName& host, int folder,
                            const char* writtenName, const char* entryName);
// The next bytes that the run writes (or would write) to it.
void compareListingBytes(const char* bytes, std::size_t count);
// Its close: in a check, the line of what the run would do, unless the run
// would have stopped before.
ListingOutcome finishListingComparison();

}  // namespace textfile
