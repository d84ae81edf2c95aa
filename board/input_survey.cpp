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
using textfile::lastFailureWithheld;
using textfile::ResolvedEntry;
using textfile::resolveEntry;
using textfile::mapDosName;
using textfile::NameMatch;
using textfile::placeLastFailure;
using textfile::progressSurveyed;
using textfile::ServiceResult;
using textfile::startErrorLine;
using textfile::succeeded;

// An input could not be kept: every existing DIR listing file is a suspect.
bool inputsIncomplete = false;

struct Suspect {
  dev_t device;
  ino_t inode;
  bool input;  // a walk found it to be a file the run reads
};
Suspect suspects[kMaxSuspects];
std::size_t suspectCount = 0;  // in the batch
std::size_t suspectBound = kMaxSuspects;
std::size_t suspectsSeen = 0;  // by the last walk that looked for them
std::size_t batchStart = 0;    // the first suspect of the batch, by the walk's order
bool everySuspect = false;     // every existing DIR listing file is one
bool inputFound = false;

enum class Walk : std::uint8_t {
  kNone,
  kFirst,     // keeps the inputs, the outputs and the first batch of suspects
  kSuspects,  // finds the next batch of suspects
  kVerify,    // compares every file read and listing source with the batch
};
Walk walk = Walk::kNone;

const char* sourceSuffix = "";
std::size_t sourceSuffixLength = 0;

HostName surveyName;
// The folder of the last DIR listing file: most lie in one folder, one
// after another, which is then looked at once.
char lastFolder[kMaxHostPath];
bool lastFolderKnown = false;
struct stat lastFolderInfo;

bool sameFile(const Suspect& suspect, const struct stat& info) {
  return suspect.device == info.st_dev && suspect.inode == info.st_ino;
}

bool suspectBefore(const Suspect& a, const Suspect& b) {
  return a.device != b.device ? a.device < b.device : a.inode < b.inode;
}

Suspect* findSuspect(const struct stat& info) {
  const Suspect probe{info.st_dev, info.st_ino, false};
  Suspect* at = std::lower_bound(suspects, suspects + suspectCount, probe, suspectBefore);
  return at != suspects + suspectCount && sameFile(*at, info) ? at : nullptr;
}

// A verifying walk: a suspect that is this input is kept as one.
void confirmSuspect(const struct stat& info) {
  if (Suspect* suspect = findSuspect(info)) {
    suspect->input = true;
    textfile::keepFoundInput(info);
    inputFound = true;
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
  if (unsigned char bad = resolveEntry(description, EntryLook::kStat, 0, surveyName, found)) {
    // A name taken apart as written already fails its match where a folder
    // on the way could not be read.
    if (!found.remapped) return succeeded();
    const ServiceResult mapped = failFromMapping(bad, surveyName);
    return lastFailureWithheld() ? failedLook(mapped, surveyName.path) : succeeded();
  }
  const int error = found.entryError;
  if (error != 0 && hostWithheld(error)) {
    return failedLook(failFromErrno(error), surveyName.path);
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
  const int error = hostStatAt(kCurrentFolder, surveyName.path, target, true);
  found = error == 0;
  if (error != 0 && hostWithheld(error)) {
    return failedLook(failFromErrno(error), surveyName.path);
  }
  return succeeded();
}

const char* entryOf(const HostName& host) {
  return host.path + (host.folderLength == 0 ? 0 : host.folderLength + 1);
}

bool endsWithSourceName(const char* name) {
  const std::size_t length = std::strlen(name);
  if (sourceSuffixLength == 0 || length < sourceSuffixLength) return false;
  return equalIgnoringCase(name + length - sourceSuffixLength, sourceSuffix, sourceSuffixLength);
}

// The folder of the name looked at last, links followed: success, found
// telling whether it is there, or the failure of a look that leaves it
// unknown.
ServiceResult folderOfSurveyName(struct stat& folder, bool& found) {
  char path[kMaxHostPath];
  if (surveyName.folderLength == 0) {
    path[0] = '.';
    path[1] = '\0';
  } else {
    std::memcpy(path, surveyName.path, surveyName.folderLength);
    path[surveyName.folderLength] = '\0';
  }
  found = true;
  if (lastFolderKnown && std::strcmp(path, lastFolder) == 0) {
    folder = lastFolderInfo;
    return succeeded();
  }
  lastFolderKnown = false;
  std::memcpy(lastFolder, path, std::strlen(path) + 1);
  const int error = hostStatAt(kCurrentFolder, lastFolder, folder, true);
  found = error == 0;
  if (error != 0) {
    return hostWithheld(error) ? failedLook(failFromErrno(error), lastFolder) : succeeded();
  }
  lastFolderInfo = folder;
  lastFolderKnown = true;
  return succeeded();
}

ServiceResult recordOutput() {
  if (textfile::boardOutputsFull()) return succeeded();
  struct stat folder;
  bool found = false;
  const ServiceResult looked = folderOfSurveyName(folder, found);
  if (looked.status != kSuccess || !found) return looked;
  // The name that a new file takes, as the replacement spells it.
  const char* written = entryOf(surveyName);
  std::size_t writtenLength = std::strlen(written);
  if (surveyName.writtenLast != nullptr) {
    written = surveyName.writtenLast;
    writtenLength = surveyName.writtenLastLength;
  }
  textfile::keepBoardOutput(folder, written, writtenLength);
  return succeeded();
}

void addInput(const struct stat& info) {
  if (!textfile::keepBoardInput(info)) inputsIncomplete = true;
}

}  // namespace

void startBoardSurvey(const char* listingSourceSuffix) {
  sourceSuffix = listingSourceSuffix;
  sourceSuffixLength = std::strlen(listingSourceSuffix);
  textfile::forgetBoardFiles();
  inputsIncomplete = false;
  suspectCount = 0;
  suspectsSeen = 0;
  batchStart = 0;
  everySuspect = false;
  inputFound = false;
  lastFolderKnown = false;
  walk = Walk::kFirst;
}

bool inBoardSurvey() {
  return walk != Walk::kNone;
}

bool boardSurveyNeedsAnotherWalk() {
  switch (walk) {
    case Walk::kFirst:
      if (inputsIncomplete) {
        // Some input is not kept: the first walk's suspects do not cover
        // every DIR listing file that may be one, so all existing ones are.
        everySuspect = true;
        suspectCount = 0;
        suspectsSeen = 0;
        walk = Walk::kSuspects;
        return true;
      }
      [[fallthrough]];
    case Walk::kSuspects:
      if (suspectCount == 0) break;
      std::sort(suspects, suspects + suspectCount, suspectBefore);
      walk = Walk::kVerify;
      return true;
    case Walk::kVerify:
      // The run stops at the first DIR listing file that is an input, so a
      // batch that holds one makes the later batches needless.
      if (inputFound || suspectsSeen <= batchStart + suspectBound) break;
      batchStart += suspectBound;
      suspectCount = 0;
      suspectsSeen = 0;
      walk = Walk::kSuspects;
      return true;
    case Walk::kNone:
      break;
  }
  walk = Walk::kNone;
  return false;
}

void finishBoardSurvey() {
  walk = Walk::kNone;
  textfile::sortBoardFiles();
  // The batch stays sorted for the look-ups; only its inputs count there.
}

void noteSurveyInput(const struct stat& info) {
  if (walk == Walk::kFirst) addInput(info);
  if (walk == Walk::kVerify) confirmSuspect(info);
}

ServiceResult noteListingSourceNamed(const FileDescription& description) {
  if (walk != Walk::kFirst && walk != Walk::kVerify) return succeeded();
  struct stat entry;
  struct stat target;
  bool exists = false;
  bool found = false;
  ServiceResult looked = lookAt(description, entry, exists);
  if (looked.status != kSuccess || !exists) return looked;
  looked = targetOf(entry, target, found);
  if (looked.status != kSuccess || !found || !S_ISREG(target.st_mode)) return looked;
  if (walk == Walk::kVerify) {
    confirmSuspect(target);
  } else if (S_ISLNK(entry.st_mode)) {
    addInput(target);  // the file a link leads to may bear any name
  }
  return succeeded();
}

ServiceResult noteDirListingFileNamed(const FileDescription& description) {
  if (walk != Walk::kFirst && walk != Walk::kSuspects) return succeeded();
  if (walk == Walk::kFirst) progressSurveyed();
  struct stat entry;
  bool exists = false;
  ServiceResult looked = lookAt(description, entry, exists);
  if (looked.status != kSuccess) return looked;
  if (walk == Walk::kFirst) {
    looked = recordOutput();
    if (looked.status != kSuccess) return looked;
  }
  if (!exists) return succeeded();
  struct stat target;
  bool found = false;
  looked = targetOf(entry, target, found);
  if (looked.status != kSuccess || !found || !S_ISREG(target.st_mode)) return looked;
  if (!everySuspect && !S_ISLNK(entry.st_mode) && target.st_nlink <= 1 &&
      !endsWithSourceName(entryOf(surveyName))) {
    return succeeded();
  }
  const std::size_t order = suspectsSeen++;
  if (order >= batchStart && order - batchStart < suspectBound && suspectCount < kMaxSuspects) {
    suspects[suspectCount++] = Suspect{target.st_dev, target.st_ino, false};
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

void setBoardSurveyBoundsForTest(std::size_t inputs, std::size_t suspectLimit) {
  textfile::setBoardInputBoundForTest(inputs);
  if (suspectLimit != 0) {
    suspectBound = suspectLimit < kMaxSuspects ? suspectLimit : kMaxSuspects;
  }
}

}  // namespace board
