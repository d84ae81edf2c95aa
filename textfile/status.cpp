// File statuses: the last failure's facts and the errno mapping.
#include "textfile/status.h"

#include <cerrno>
#include <cstring>

namespace textfile {
namespace {

// The last failure, one object for the process.
struct LastFailure {
  FailureFacts facts{0, nullptr, 0, nullptr};
  bool withheld = false;
};

LastFailure last;

ServiceResult remember(int error, const char* reason, unsigned char number, bool withheld) {
  last.facts.hostError = error;
  last.facts.reason = reason;
  last.facts.hostPath = nullptr;
  last.withheld = withheld;
  return ServiceResult{failure(number), number};
}

}  // namespace

ServiceResult failBecause(unsigned char number, const char* reason) {
  // A mapping that met a folder it could not read answers its status alone.
  const bool unexplained = reason == nullptr && number != kNotFound && number != kBadLastLine;
  return remember(0, reason, number, unexplained);
}

ServiceResult failUnread(unsigned char number, const char* reason) {
  return remember(0, reason, number, true);
}

unsigned char statusNumberOf(int error) {
  if (isMissing(error)) return kNotFound;
  switch (error) {
    case EACCES:
    case EPERM:
    case EISDIR:
      return kRefused;
    case ENOSPC:
    case EFBIG:  // past the file size limit (ulimit -f): no room for this file
    case EDQUOT:
      return kNoRoom;
    default:
      return kHostFailure;
  }
}

ServiceResult failFromErrno(int error) {
  return remember(error, nullptr, statusNumberOf(error), hostWithheld(error));
}

ServiceResult failFromErrnoBecause(int error, const char* reason) {
  const ServiceResult result = failFromErrno(error);
  last.facts.reason = reason;
  return result;
}

FailureFacts lastFailureFacts() {
  return last.facts;
}

void placeLastFailure(const char* hostPath) {
  last.facts.hostPath = hostPath;
}

const char* errorText(int error) {
  return std::strerror(error);
}

bool hostWithheld(int error) {
  if (isMissing(error)) return false;
  switch (error) {
    case ENAMETOOLONG:
    case ELOOP:
    case ENXIO:
    case ENODEV:
      return false;
    default:
      return true;
  }
}

bool lastFailureWithheld() {
  return last.withheld;
}

void resetLastFailure() {
  last = LastFailure{};
}

}  // namespace textfile
