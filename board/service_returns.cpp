// The board's looks right after the service's calls (service_returns.h).
#include "board/service_returns.h"

#include <sys/stat.h>

#include <cstdint>

#include "board/case_twins.h"
#include "board/content_warnings.h"
#include "board/input_survey.h"
#include "textfile/diagnostics.h"
#include "textfile/dry_run.h"
#include "textfile/read_watch.h"

namespace board {
namespace {

// A file opened for input in a check: warned of where an earlier DIR
// listing file would have replaced it. An input is known by its file
// alone: it exists, so an earlier DIR listing file of that name existed
// too and was kept by its file.
void noteInputOpened(const textfile::FileDescription& file, const textfile::HostName& host,
                     const struct stat& info) {
  const std::uint32_t directory = textfile::listingDirectoryOf(info);
  if (directory == 0) {
    textfile::warnIfClimbs(file, host);
    return;
  }
  textfile::ErrorLine line;
  textfile::startCheckWarning(line);
  textfile::appendFileName(line, file);
  textfile::appendText(line, " is the DIR listing file of directory ");
  textfile::appendNumber(line, directory);
  textfile::appendText(line,
                       ": the run would read the listing it wrote there; the check reads the "
                       "file as it stands, and its report may differ from here on");
  textfile::emitErrorLine(line);
  textfile::countCheckWarning();
}

}  // namespace

void inputOpened(const textfile::FileDescription& file, textfile::Handle handle) {
  // The survey's reads come before the run's own and are no part of the
  // dry run's report.
  const bool surveyed = inBoardSurvey();
  if (!surveyed && textfile::serviceMode() != textfile::ServiceMode::kCheck) return;
  textfile::OpenedInput input{};
  if (!textfile::openedInput(handle, input)) return;
  if (surveyed) {
    noteSurveyInput(*input.info);
    return;
  }
  noteInputOpened(file, *input.host, *input.info);
  warnOfCaseTwins(file, *input.host, *input.info);
  watchContent(file, input, handle);
}

void inputRead(textfile::Handle handle) {
  tellContent(handle);
}

}  // namespace board
