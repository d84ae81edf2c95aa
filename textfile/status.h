// File statuses: what every record file service call answers, and the one
// place where a host errno becomes a status; the test for an errno that says
// only that nothing is there, the host's words for an errno, and the
// service's own errors, which travel beside the errno and never as one.
//
// Used by the record file service and its parts (replacement.h), by the
// file access modules (fileio/), which test and print statuses, and by the
// diagnostics, which tell a failure's facts on standard error.
#pragma once

#include <cerrno>
#include <cstdint>

namespace textfile {

// Two status bytes: the first is a class character, the second a character
// or, after a '9', a binary error number.
struct FileStatus {
  char code[2];
};

constexpr FileStatus kSuccess{{'0', '0'}};
constexpr FileStatus kAtEnd{{'1', '0'}};

// Binary error numbers that follow a '9'.
constexpr unsigned char kNoRoom = 7;            // the disk is full
constexpr unsigned char kNotFound = 13;         // no such file, or a bad name
constexpr unsigned char kBadLastLine = 18;      // the file ends inside a line or record
constexpr unsigned char kHostFailure = 30;      // any other host failure
constexpr unsigned char kRefused = 37;          // a folder, no permission, or in use
constexpr unsigned char kCloseNotOpen = 142;    // close of a handle that is not open
constexpr unsigned char kReadNotInput = 147;    // read on a handle not open for input
constexpr unsigned char kWriteNotOutput = 148;  // write on a handle not open for output

constexpr FileStatus failure(unsigned char number) {
  return FileStatus{{'9', static_cast<char>(number)}};
}

inline bool operator==(FileStatus a, FileStatus b) {
  return a.code[0] == b.code[0] && a.code[1] == b.code[1];
}

// What every call answers: the status and the 16-bit return value, which is 0
// for "00" and "10" and the error number after a '9'.
struct ServiceResult {
  FileStatus status;
  std::uint16_t returnValue;
};

inline ServiceResult succeeded() {
  return ServiceResult{kSuccess, 0};
}

// What the service knows of its last failure, for the one line on standard
// error after an abort block.
struct FailureFacts {
  int hostError;               // the errno of the host, 0 where the service refused itself
  const char* reason;          // the service's own reason, or nullptr
  std::uint64_t recordNumber;  // for a read: the number of the record that failed, from 1
  // Where the name led on the host: set here only for a failure of a call
  // made outside the service (the survey's look at a name), else nullptr and
  // the service's own (record_file.h lastFailure).
  const char* hostPath;
  // For a line-sequential file that ends, or a 0x1A cuts, before a line's
  // CR: the lines, counted by LF ends, that end with LF alone in front of
  // that point and behind its last CR; 0 and 0 where none does.
  std::uint64_t firstLoneFeedLine = 0;
  std::uint64_t lastLoneFeedLine = 0;
};

// A failure the service finds itself, with its reason (nullptr for none);
// remembered as the last failure.
ServiceResult failBecause(unsigned char number, const char* reason);
inline ServiceResult fail(unsigned char number) {
  return failBecause(number, nullptr);
}
// The same for a finding that leaves the file's bytes unknown (it shrank
// while it was read): lastFailureWithheld says yes.
ServiceResult failUnread(unsigned char number, const char* reason);
// The one place where a host errno becomes a file status: the binary
// number that follows the '9'.
unsigned char statusNumberOf(int error);
// A failure of the host as its status, remembered as the last failure. It
// never stops the run.
ServiceResult failFromErrno(int error);
// The same, told in the service's own words (reason, which gives the
// host's reason itself where it should be read) in place of the errno's.
ServiceResult failFromErrnoBecause(int error, const char* reason);
// The host errno and reason of the last failure (recordNumber is the
// caller's to fill, and hostPath where it is nullptr).
FailureFacts lastFailureFacts();
// The host path of the last failure, where the call that failed was made
// outside the service.
void placeLastFailure(const char* hostPath);

// Whether a failed host call says only that nothing is there: no entry of
// that name (ENOENT), or a component on the way that is no folder (ENOTDIR).
inline bool isMissing(int error) {
  return error == ENOENT || error == ENOTDIR;
}

// The service's own errors: what ends a step on the host as a failed host
// call would, though no errno names it.
enum class ServiceError : std::uint8_t {
  kNone,
  kUntrustedLink,  // a link on the way that the run may not follow (safe_path.h)
  kFileShrank,     // the file ends before the length it had at its open
};

// How a step of the service's work on the host failed: the host's errno,
// or else one of the service's own errors; 0 and kNone where it did not.
struct StepError {
  int hostError = 0;
  ServiceError own = ServiceError::kNone;
};

inline StepError hostStepError(int error) {
  return StepError{error, ServiceError::kNone};
}

inline bool failed(StepError error) {
  return error.hostError != 0 || error.own != ServiceError::kNone;
}

// The host's own words for errno error, for a line on standard error.
const char* errorText(int error);

// Whether a failed host call leaves unknown what is there: the host could
// not give the bytes or the facts asked for (an I/O error, no permission, no
// descriptor or memory left, and any errno not named below). Not so where
// the host tells what the name is: that nothing is there (ENOENT, ENOTDIR),
// that it is too long (ENAMETOOLONG), that it leads through more than 40
// links, a loop (ELOOP, which the run's own walk of that name meets alike),
// that it is a device or socket that nothing is read from (ENXIO, ENODEV).
// The survey of the board's inputs judges every failure it meets by these
// alone.
bool hostWithheld(int error);
// Whether the last failure leaves unknown what the file holds or whether it
// is there: a host call that hostWithheld judges so, a file that changed
// while it was read (failUnread), or a failure without errno or reason but
// "not found" (what a name's mapping answers where a folder on the way
// could not be read). The service's own findings are facts learnt: a
// folder, device or pipe where a file belongs, a link it may not follow, a
// name that names nothing, a line or record cut short, a 0x1A.
bool lastFailureWithheld();

// Forgets the last failure, as the process starts: for a test that runs
// several starts in one process.
void resetLastFailure();

}  // namespace textfile
