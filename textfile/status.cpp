// File statuses: the last failure's facts and the errno mapping.
#include "textfile/status.h"

#include <cerrno>

namespace textfile {
namespace {

FailureFacts lastFacts{0, nullptr, 0, ""};

}  // namespace

ServiceResult failBecause(unsigned char number, const char* reason) {
  lastFacts.hostError = 0;
  lastFacts.reason = reason;
  return ServiceResult{failure(number), number};
}

unsigned char statusNumberOf(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return kNotFound;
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
  lastFacts.hostError = error;
  lastFacts.reason = nullptr;
  const unsigned char number = statusNumberOf(error);
  return ServiceResult{failure(number), number};
}

ServiceResult failFromErrnoBecause(int error, const char* reason) {
  const ServiceResult result = failFromErrno(error);
  lastFacts.reason = reason;
  return result;
}

FailureFacts lastFailureFacts() {
  return lastFacts;
}

}  // namespace textfile
