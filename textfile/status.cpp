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

ServiceResult failFromErrno(int error) {
  lastFacts.hostError = error;
  lastFacts.reason = nullptr;
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return ServiceResult{failure(kNotFound), kNotFound};
    case EACCES:
    case EPERM:
    case EISDIR:
      return ServiceResult{failure(kRefused), kRefused};
    case ENOSPC:
    case EFBIG:  // past the file size limit (ulimit -f): no room for this file
    case EDQUOT:
      return ServiceResult{failure(kNoRoom), kNoRoom};
    default:
      return ServiceResult{failure(kHostFailure), kHostFailure};
  }
}

FailureFacts lastFailureFacts() {
  return lastFacts;
}

}  // namespace textfile
