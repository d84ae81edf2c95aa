// The board's looks right after the service's calls (service_returns.h).
#include "board/service_returns.h"

#include "board/case_twins.h"
#include "board/content_warnings.h"
#include "board/input_survey.h"
#include "textfile/dry_run.h"
#include "textfile/read_watch.h"

namespace board {

void inputOpened(const textfile::FileDescription& file, textfile::Handle handle) {
  textfile::OpenedInput input{};
  if (!textfile::openedInput(handle, input)) return;
  // The survey's reads come before the run's own and are no part of the
  // dry run's report.
  if (inBoardSurvey()) {
    noteSurveyInput(input.info);
    return;
  }
  if (textfile::serviceMode() != textfile::ServiceMode::kCheck) return;
  textfile::noteInputOpened(file, *input.host, input.info);
  warnOfCaseTwins(file, *input.host, input.info);
  watchContent(file, input, handle);
}

void inputRead(textfile::Handle handle) {
  tellContent(handle);
}

}  // namespace board
