// The survey of the board's inputs (input_survey.h).
#include "board/input_survey.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "textfile/ascii_case.h"
#include "textfile/board_inputs.h"
#include "textfile/diagnostics.h"
#include "textfile/dos_name.h"
#include "textfile/entry_resolver.h"
#include "textfile/host.h"
#include "textfile/progress.h"
#include "textfile/status.h"

namespace board {
namespace {

using textfile::appendFileName;
using textfile::appendText;
using textfile::copyFolderPath;
using textfile::emitErrorLine;
using textfile::EntryLook;
using textfile::equalIgnoringCase;
using textfile::ErrorLine;
using textfile::failFromErrno;
using textfile::failFromMapping;
using textfile::FileDescription;
using textfile::HostName;
using textfile::hostStatAt;
using textfile::hostWithheld;
using textfile::isMissing;
using textfile::kCurrentFolder;
using textfile::kMaxHostPath;
using textfile::kSuccess;
using textfile::lastComponent;
using textfile::lastFailureWithheld;
using textfile::mapDosName;
using textfile::NameMatch;
using textfile::placeLastFailure;
using textfile::progressSurveyed;
using textfile::ResolvedEntry;
using textfile::resolveEntry;
using textfile::ServiceResult;
using textfile::startErrorLine;
using textfile::succeeded;

struct Suspect {
  dev_t device;
  ino_t inode;
  bool input;  // a walk found it to be a file the run reads
};

enum class Walk : std::uint8_t {
  kNone,
  kFirst,     // keeps the inputs, the outputs and the first batch of suspects
  kSuspects,  // finds the next batch of suspects
  kVerify,    // compares every file read and listing source with the batch
};

// The survey's state, one object for the process, all zero as it starts.
// The suspects' table is used as far as suspectCount holds; the rest is
// never read.
struct SurveyState {
  // An input could not be kept: every existing DIR listing file is a suspect.
  bool inputsIncomplete = false;
  Suspect suspects[kMaxSuspects];
  std::size_t suspectCount = 0;  // in the batch
  std::size_t testBound = 0;     // a test's bound on a batch; 0: kMaxSuspects
  std::size_t suspectsSeen = 0;  // by the last walk that looked for them
  std::size_t batchStart = 0;    // the first suspect of the batch, by the walk's order
  bool everySuspect = false;     // every existing DIR listing file is one
  bool inputFound = false;
  Walk walk = Walk::kNone;
  const char* sourceSuffix = nullptr;
  std::size_t sourceSuffixLength = 0;
  HostName name;  // the name looked at last
  // The folder of the last DIR listing file: most lie in one folder, one
  // after another, which is then looked at once.
  char lastFolder[kMaxHostPath];
  bool lastFolderKnown = false;
  struct stat lastFolderInfo;
};

SurveyState survey;

std::size_t suspectBound() {
  return survey.testBound != 0 ? survey.testBound : kMaxSuspects;
}

bool sameFile(const Suspect& suspect, const struct stat& info) {
  return suspect.device == info.st_dev && suspect.inode == info.st_ino;
}

bool suspectBefore(const Suspect& a, const Suspect& b) {
  return a.device != b.device ? a.device < b.device : a.inode < b.inode;
}

Suspect* findSuspect(const struct stat& info) {
  const Suspect probe{info.st_dev, info.st_ino, false};
  Suspect* at = std::lower_bound(survey.suspects, survey.suspects + survey.suspectCount, probe,
                                 suspectBefore);
  return at != survey.suspects + survey.suspectCount && sameFile(*at, info) ? at : nullptr;
}

// A verifying walk: a suspect that is this input is kept as one.
void confirmSuspect(const struct stat& info) {
  if (Suspect* suspect = findSuspect(info)) {
    suspect->input = true;
    textfile::keepFoundInput(info);
    survey.inputFound = true;
  }
}

// A look of the survey that the host failed, at the host path looked at.
ServiceResult failedLook(const ServiceResult& result, const char* hostPath) {
  placeLastFailure(hostPath);
  return result;
}

// Resolves the name as an open for input does (the name as written, else
// every component matched) and looks at the entry, links not followed.
// Answers success, exists telling whether an entry is there (a name that
// names no file has none), or the failure of a look that leaves the entry
// unknown (lastFailureWithheld).
ServiceResult lookAt(const FileDescription& description, struct stat& entry, bool& exists) {
  exists = false;
  ResolvedEntry found;
  if (unsigned char bad = resolveEntry(description, EntryLook::kStat, 0, survey.name, found)) {
    // A name taken apart as written already fails its match where a folder
    // on the way could not be read.
    if (!found.remapped) return succeeded();
    const ServiceResult mapped = failFromMapping(bad, survey.name);
    return lastFailureWithheld() ? failedLook(mapped, survey.name.path) : succeeded();
  }
  const int error = found.entryError;
  if (error != 0 && hostWithheld(error)) {
    return failedLook(failFromErrno(error), survey.name.path);
  }
  exists = error == 0;
  if (exists) entry = found.entry;
  return succeeded();
}

// The file that the entry looked at leads to: success, found telling
// whether there is one (a link may lead nowhere), or the failure of a look
// that leaves it unknown.
ServiceResult targetOf(const struct stat& entry, struct stat& target, bool& found) {
  found = true;
  if (!S_ISLNK(entry.st_mode)) {
    target = entry;
    return succeeded();
  }
  const int error = hostStatAt(kCurrentFolder, survey.name.path, target, true);
  found = error == 0;
  if (error != 0 && hostWithheld(error)) {
    return failedLook(failFromErrno(error), survey.name.path);
  }
  return succeeded();
}

bool endsWithSourceName(const char* name) {
  const std::size_t length = std::strlen(name);
  if (survey.sourceSuffixLength == 0 || length < survey.sourceSuffixLength) return false;
  return equalIgnoringCase(name + length - survey.sourceSuffixLength, survey.sourceSuffix,
                           survey.sourceSuffixLength);
}

// The folder of the name looked at last, links followed: success, found
// telling whether it is there, or the failure of a look that leaves it
// unknown.
ServiceResult folderOfSurveyName(struct stat& folder, bool& found) {
  char path[kMaxHostPath];
  copyFolderPath(survey.name, path);
  found = true;
  if (survey.lastFolderKnown && std::strcmp(path, survey.lastFolder) == 0) {
    folder = survey.lastFolderInfo;
    return succeeded();
  }
  survey.lastFolderKnown = false;
  std::memcpy(survey.lastFolder, path, std::strlen(path) + 1);
  const int error = hostStatAt(kCurrentFolder, survey.lastFolder, folder, true);
  found = error == 0;
  if (error != 0) {
    return hostWithheld(error) ? failedLook(failFromErrno(error), survey.lastFolder) : succeeded();
  }
  survey.lastFolderInfo = folder;
  survey.lastFolderKnown = true;
  return succeeded();
}

ServiceResult recordOutput() {
  if (textfile::boardOutputsFull()) return succeeded();
  struct stat folder;
  bool found = false;
  const ServiceResult looked = folderOfSurveyName(folder, found);
  if (looked.status != kSuccess || !found) return looked;
  // The name that a new file takes, as the replacement spells it.
  const char* written = lastComponent(survey.name);
  std::size_t writtenLength = std::strlen(written);
  if (survey.name.writtenLast != nullptr) {
    written = survey.name.writtenLast;
    writtenLength = survey.name.writtenLastLength;
  }
  textfile::keepBoardOutput(folder, written, writtenLength);
  return succeeded();
}

void addInput(const struct stat& info) {
  if (!textfile::keepBoardInput(info)) survey.inputsIncomplete = true;
}

}  // namespace

void startBoardSurvey(const char* listingSourceSuffix) {
  survey.sourceSuffix = listingSourceSuffix;
  survey.sourceSuffixLength = std::strlen(listingSourceSuffix);
  textfile::forgetBoardFiles();
  survey.inputsIncomplete = false;
  survey.suspectCount = 0;
  survey.suspectsSeen = 0;
  survey.batchStart = 0;
  survey.everySuspect = false;
  survey.inputFound = false;
  survey.lastFolderKnown = false;
  survey.walk = Walk::kFirst;
}

bool inBoardSurvey() {
  return survey.walk != Walk::kNone;
}

bool boardSurveyNeedsAnotherWalk() {
  switch (survey.walk) {
    case Walk::kFirst:
      if (survey.inputsIncomplete) {
        // Some input is not kept: the first walk's suspects do not cover
        // every DIR listing file that may be one, so all existing ones are.
        survey.everySuspect = true;
        survey.suspectCount = 0;
        survey.suspectsSeen = 0;
        survey.walk = Walk::kSuspects;
        return true;
      }
      [[fallthrough]];
    case Walk::kSuspects:
      if (survey.suspectCount == 0) break;
      std::sort(survey.suspects, survey.suspects + survey.suspectCount, suspectBefore);
      survey.walk = Walk::kVerify;
      return true;
    case Walk::kVerify:
      // The run stops at the first DIR listing file that is an input, so a
      // batch that holds one makes the later batches needless.
      if (survey.inputFound || survey.suspectsSeen <= survey.batchStart + suspectBound()) break;
      survey.batchStart += suspectBound();
      survey.suspectCount = 0;
      survey.suspectsSeen = 0;
      survey.walk = Walk::kSuspects;
      return true;
    case Walk::kNone:
      break;
  }
  survey.walk = Walk::kNone;
  return false;
}

void finishBoardSurvey() {
  survey.walk = Walk::kNone;
  textfile::sortBoardFiles();
  // The batch stays sorted for the look-ups; only its inputs count there.
}

void noteSurveyInput(const struct stat& info) {
  if (survey.walk == Walk::kFirst) addInput(info);
  if (survey.walk == Walk::kVerify) confirmSuspect(info);
}

ServiceResult noteListingSourceNamed(const FileDescription& description) {
  if (survey.walk != Walk::kFirst && survey.walk != Walk::kVerify) return succeeded();
  struct stat entry;
  struct stat target;
  bool exists = false;
  bool found = false;
  ServiceResult looked = lookAt(description, entry, exists);
  if (looked.status != kSuccess || !exists) return looked;
  looked = targetOf(entry, target, found);
  if (looked.status != kSuccess || !found || !S_ISREG(target.st_mode)) return looked;
  if (survey.walk == Walk::kVerify) {
    confirmSuspect(target);
  } else if (S_ISLNK(entry.st_mode)) {
    addInput(target);  // the file a link leads to may bear any name
  }
  return succeeded();
}

ServiceResult noteDirListingFileNamed(const FileDescription& description) {
  if (survey.walk != Walk::kFirst && survey.walk != Walk::kSuspects) return succeeded();
  if (survey.walk == Walk::kFirst) progressSurveyed();
  struct stat entry;
  bool exists = false;
  ServiceResult looked = lookAt(description, entry, exists);
  if (looked.status != kSuccess) return looked;
  if (survey.walk == Walk::kFirst) {
    looked = recordOutput();
    if (looked.status != kSuccess) return looked;
  }
  if (!exists) return succeeded();
  struct stat target;
  bool found = false;
  looked = targetOf(entry, target, found);
  if (looked.status != kSuccess || !found || !S_ISREG(target.st_mode)) return looked;
  if (!survey.everySuspect && !S_ISLNK(entry.st_mode) && target.st_nlink <= 1 &&
      !endsWithSourceName(lastComponent(survey.name))) {
    return succeeded();
  }
  const std::size_t order = survey.suspectsSeen++;
  if (order >= survey.batchStart && order - survey.batchStart < suspectBound() &&
      survey.suspectCount < kMaxSuspects) {
    survey.suspects[survey.suspectCount++] = Suspect{target.st_dev, target.st_ino, false};
  }
  return succeeded();
}

void reportInputsNotLearnt(const FileDescription& file) {
  ErrorLine line;
  startErrorLine(line);
  appendFileName(line, file);
  appendText(line, ": the board's inputs could not all be learnt, so no file is written");
  emitErrorLine(line);
}

void resetBoardSurvey() {
  survey = SurveyState{};
}

void setBoardSurveyBoundsForTest(std::size_t inputs, std::size_t suspectLimit) {
  textfile::setBoardInputBoundForTest(inputs);
  if (suspectLimit != 0) {
    survey.testBound = suspectLimit < kMaxSuspects ? suspectLimit : kMaxSuspects;
  }
}

}  // namespace board
