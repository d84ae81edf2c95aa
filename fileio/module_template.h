// The one template on which the six file access modules are built.
//
// A module is its settings (ModuleSettings, a constant of its own unit), its
// state kept from call to call (ModuleState, also its own) and this template:
// the quick step of its most frequent request, then dispatch on the exact
// request code, the record file service call of the
// request (IODIR's "dop" makes two: the delete, then the open for output),
// the success test of each call, the end-of-file marker, and on any failure
// the module's abort block, after which the run stops (in the quiet mode,
// quiet_mode.h, the failure is only noted). Nothing but the answer (the
// return value, and whether the request failed) and the block's own fields
// goes back to the caller.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "board/service_returns.h"
#include "fileio/name_origins.h"
#include "fileio/parameter_block.h"
#include "fileio/quiet_mode.h"
#include "textfile/failure_report.h"
#include "textfile/read_watch.h"
#include "textfile/record_file.h"
#include "textfile/record_file_quick.h"
#include "textfile/run.h"

namespace fileio {

enum class Operation : std::uint8_t {
  kOpenFile,  // open the file: for input, or for output where the module writes
  kReadRecord,
  kWriteRecord,
  kCloseFile,
  // The service's delete removes nothing: it checks and notes the name, and
  // the open for output that follows replaces the file at its close.
  // Success also when the file does not exist.
  kDeleteFile,
  kOpenLenient,  // an open that also passes when the file was not found
  kDeleteThenOpen,
};

struct AcceptedRequest {
  RequestCode code;
  Operation operation;
};

// Whether received is the request code wanted: two loads and two
// comparisons where wanted is a constant, and no call.
inline bool isRequest(const RequestCode& received, const RequestCode& wanted) {
  static_assert(kRequestCodeWidth == 3);
  std::uint16_t first = 0;
  std::uint16_t wantedFirst = 0;
  std::memcpy(&first, received.data(), sizeof first);
  std::memcpy(&wantedFirst, wanted.data(), sizeof wantedFirst);
  return first == wantedFirst && received[2] == wanted[2];
}

// The entries of a module's table that carry a request code; the rest of the
// fixed array is left empty.
constexpr std::size_t countAccepted(const std::array<AcceptedRequest, 8>& accepted) {
  std::size_t count = 0;
  for (const AcceptedRequest& request : accepted) {
    if (request.code != RequestCode{}) ++count;
  }
  return count;
}

// The extra line of a service-failure block.
enum class ExtraLine : std::uint8_t {
  kNone,
  kDatasetAfterOpen,  // IOCNF: "Dataset = " and its own name field
  kDsnAfterRead,      // IOQVF: "dsn = " and the name of the last open
};

struct ModuleSettings {
  const char* banner;              // "********  iocnf  ********"
  const char* role;                // what the file is to the board, for standard error
  const char* communicationsLine;  // "Communications error" or "...Error"
  const char* invalidRequestLine;  // "Invalid request" or "Invalid Request"
  const char* binaryLabel;         // "   (Binary = ", or IODIR's " (binary = "
  const char* readFailureLine;     // "Error during " + file label + " read"
  ExtraLine extraLine;
  const char* ownName = nullptr;  // IOCNF's fixed name field
  std::uint16_t ownNameWidth = 0;
  textfile::Organisation organisation;  // the longest record is the block's record width
  bool writesItsFile;  // IODIR: opens for output, takes "wrt" records from the block
  // What names the file, for standard error; a check cannot go on past a
  // failure of a file of the board's chain (zazeduv.cnf, PCBOARD.DAT, CNAMES).
  NamedBy namedBy = NamedBy::kBoardChain;
  std::array<AcceptedRequest, 8> accepted;  // the requests it knows; unused entries have no code
  std::size_t acceptedCount = countAccepted(accepted);
};

// What the four readers IODAT, IOCNM, IOLST and IOQVF accept. The request
// sent most often comes first in every module's table.
constexpr std::array<AcceptedRequest, 8> kReaderRequests{{{kRead, Operation::kReadRecord},
                                                          {kOpen, Operation::kOpenFile},
                                                          {kWrite, Operation::kWriteRecord},
                                                          {kClose, Operation::kCloseFile}}};

// What a module keeps for the whole run.
template <class Block>
struct ModuleState {
  // The service fills and writes record areas of at most its longest record.
  static_assert(Block::kRecordWidth <= textfile::kMaxRecordLength);
  textfile::Handle handle = textfile::kNoHandle;
  // The slot of the service's table that handle names (textfile::slotOf),
  // found once at the open for the quick read, which looks at it on every
  // read.
  textfile::OpenFile* slot = &textfile::slotOf(textfile::kNoHandle);
  // A reader's record area: each read fills it and it is copied into the
  // block, also at the end of the file. A writer writes from the block's
  // record field itself, which is the record the area would receive.
  std::array<char, Block::kRecordWidth> recordArea{};
  std::uint16_t returnValue = 0;
  // Whether the request being served failed and comes back all the same.
  bool failed = false;
  // The name given at the last open, for IOQVF's read-failure block and the
  // report of a failed read, write or close.
  std::array<char, (Block::kNameWidth > 0 ? Block::kNameWidth : 1)> lastName{};
  std::uint16_t lastNameLength = 0;
};

// The handle of the module's file and its slot of the service's table,
// always set together.
template <class Block>
void holdHandle(ModuleState<Block>& state, textfile::Handle handle) {
  state.handle = handle;
  state.slot = &textfile::slotOf(handle);
}

// The abort blocks. Both print to the console and stop the run with the
// module's return value, or 1 where that is 0.
[[noreturn]] void invalidRequestAbort(const ModuleSettings& settings, const RequestCode& received,
                                      std::uint16_t returnValue);
// failed is the service operation that failed; file and handle name the
// file for the line on standard error that follows. Returns only in a check
// that goes on past the failure (textfile/run.h stopOrGoOn).
void serviceFailureAbort(const ModuleSettings& settings, textfile::FileStatus status,
                         textfile::FailedStep failed, const char* extraText,
                         std::size_t extraLength, std::uint16_t returnValue,
                         const textfile::FileDescription& file, textfile::Handle handle);

// A status of the class '0' ("00" and the other successes).
inline bool hasSuccessClass(textfile::FileStatus status) {
  return status.code[0] == '0';
}
inline bool isNotFound(textfile::FileStatus status) {
  return status.code[0] == '9' && static_cast<unsigned char>(status.code[1]) == textfile::kNotFound;
}

// The module's file as the service is given it, named by nameField and its
// nameLength (IOCNF, which has no name view, by its own name), with where
// that name came from.
template <class Block>
textfile::FileDescription describeFile(const char* nameField, std::uint16_t nameLength,
                                       const ModuleSettings& settings) {
  textfile::FileDescription file{};
  if constexpr (Block::kNameWidth > 0) {
    file.nameField = nameField;
    file.nameFieldWidth = static_cast<std::uint16_t>(Block::kNameWidth);
    file.nameLength = nameLength;
  } else {
    file.nameField = settings.ownName;
    file.nameFieldWidth = settings.ownNameWidth;
    file.nameLength = settings.ownNameWidth;
  }
  file.organisation = settings.organisation;
  file.maxRecordLength = static_cast<std::uint16_t>(Block::kRecordWidth);
  file.role = settings.role;
  file.origin = nameOrigin(settings.namedBy);
  return file;
}

// The file that the block's name view names.
template <class Block>
textfile::FileDescription describeFile(const Block& block, const ModuleSettings& settings) {
  if constexpr (Block::kNameWidth > 0) {
    return describeFile<Block>(block.data.data(), nameLengthOf(block), settings);
  } else {
    return describeFile<Block>(nullptr, 0, settings);
  }
}

// The survey of the board's inputs could not learn the file: the block that
// the module prints for that failure, the line that says the inputs could
// not all be learnt, and the run stops before its first write (a check,
// which cannot go on without the inputs, with its count line).
[[noreturn]] void surveyFailureAbort(const ModuleSettings& settings, textfile::FileStatus status,
                                     textfile::FailedStep failed, const char* extraText,
                                     std::size_t extraLength, std::uint16_t returnValue,
                                     const textfile::FileDescription& file,
                                     textfile::Handle handle);

// A failed request: the module's abort block, or in the quiet mode only the
// note that it failed (the caller then leaves the file as the failure did).
// A check that goes on past the failure also comes back with the note. In
// the quiet mode a failure that leaves the file unknown
// (textfile::lastFailureWithheld) stops the survey's run all the same; a
// failed close does not, as the file was read as far as the survey needed.
template <class Block>
void failService(const ModuleSettings& settings, ModuleState<Block>& state,
                 textfile::FileStatus status, textfile::FailedStep failed,
                 const textfile::FileDescription* named = nullptr) {
  if (quietMode.on) {
    state.failed = true;
    if (failed == textfile::FailedStep::kClose || !textfile::lastFailureWithheld()) return;
  }
  const char* extraText = nullptr;
  std::size_t extraLength = 0;
  if (settings.extraLine == ExtraLine::kDatasetAfterOpen && failed == textfile::FailedStep::kOpen) {
    extraText = settings.ownName;
    extraLength = settings.ownNameWidth;
  } else if (settings.extraLine == ExtraLine::kDsnAfterRead &&
             failed == textfile::FailedStep::kRead) {
    extraText = state.lastName.data();
    extraLength = state.lastName.size();
  }
  // A read, write or close names the file of the last open.
  const textfile::FileDescription file =
      named != nullptr ? *named
                       : describeFile<Block>(state.lastName.data(), state.lastNameLength, settings);
  if (quietMode.on) {
    surveyFailureAbort(settings, status, failed, extraText, extraLength, state.returnValue, file,
                       state.handle);
  }
  serviceFailureAbort(settings, status, failed, extraText, extraLength, state.returnValue, file,
                      state.handle);
  // A check goes on past the failure: its caller sees it as in the quiet mode.
  state.failed = true;
}

template <class Block>
void keepReturnValue(ModuleState<Block>& state, const textfile::ServiceResult& result) {
  state.returnValue = result.returnValue;
}

// The survey's and the check's looks at an input, told right after the
// service's open and each full read return (board/service_returns.h),
// before a failure's block; a run, which watches no input's reads, tests
// one flag at a read.
inline void tellInputOpened(const ModuleSettings& settings, const textfile::FileDescription& file,
                            textfile::Handle handle) {
  if (!settings.writesItsFile) board::inputOpened(file, handle);
}
inline void tellInputRead(textfile::Handle handle) {
  if (textfile::readsEverWatched()) board::inputRead(handle);
}

template <class Block>
void openFile(Block& block, ModuleState<Block>& state, const ModuleSettings& settings,
              bool lenient) {
  const textfile::FileDescription file = describeFile(block, settings);
  if constexpr (Block::kNameWidth > 0) {
    std::memcpy(state.lastName.data(), block.data.data(), Block::kNameWidth);
    state.lastNameLength = nameLengthOf(block);
  }
  textfile::Handle handle = textfile::kNoHandle;
  const textfile::ServiceResult result = settings.writesItsFile ? textfile::openOutput(file, handle)
                                                                : textfile::openInput(file, handle);
  keepReturnValue(state, result);
  // Only "00" is an open file; a lenient open also lets "not found" pass.
  if (result.status == textfile::kSuccess) {
    holdHandle(state, handle);
    tellInputOpened(settings, file, handle);
    return;
  }
  holdHandle(state, textfile::kNoHandle);
  if (lenient && isNotFound(result.status)) return;
  failService(settings, state, result.status, textfile::FailedStep::kOpen, &file);
}

template <class Block>
void deleteNamedFile(const Block& block, ModuleState<Block>& state,
                     const ModuleSettings& settings) {
  const textfile::FileDescription file = describeFile(block, settings);
  const textfile::ServiceResult result = textfile::deleteFile(file);
  keepReturnValue(state, result);
  if (hasSuccessClass(result.status) || isNotFound(result.status)) return;
  failService(settings, state, result.status, textfile::FailedStep::kDelete, &file);
}

template <class Block>
void readRecord(Block& block, ModuleState<Block>& state, const ModuleSettings& settings) {
  std::uint16_t length = 0;
  const textfile::ServiceResult result =
      textfile::readNext(state.handle, state.recordArea.data(), length);
  keepReturnValue(state, result);
  tellInputRead(state.handle);
  if (result.status == textfile::kAtEnd) {
    block.requestCode = kEndOfFileMarker;
  } else if (!hasSuccessClass(result.status)) {
    failService(settings, state, result.status, textfile::FailedStep::kRead);
    block.requestCode = kEndOfFileMarker;  // reached in the quiet mode only
  }
  if (settings.writesItsFile) return;  // a writer hands nothing back
  std::memcpy(block.data.data(), state.recordArea.data(), Block::kRecordWidth);
  if constexpr (requires { block.recordLength; }) {
    storeNumber(block.recordLength.data(), length);
  }
}

template <class Block>
void writeRecord(const Block& block, ModuleState<Block>& state, const ModuleSettings& settings) {
  // A writer takes the record from the block; a reader writes its record
  // area as the last read left it.
  const char* record = settings.writesItsFile ? block.data.data() : state.recordArea.data();
  const textfile::ServiceResult result = textfile::writeRecord(state.handle, record);
  keepReturnValue(state, result);
  if (!hasSuccessClass(result.status)) {
    failService(settings, state, result.status, textfile::FailedStep::kWrite);
  }
}

template <class Block>
void closeOpenFile(ModuleState<Block>& state, const ModuleSettings& settings) {
  const textfile::ServiceResult result = textfile::closeFile(state.handle);
  keepReturnValue(state, result);
  const bool closed = result.status == textfile::kSuccess;
  // A writer's close has put its file in place; one that failed after that
  // counts it all the same, for the stopped run's line.
  if (settings.writesItsFile && (closed || textfile::listingPutInPlace(state.handle))) {
    textfile::noteListingInPlace(state.lastName.data(), state.lastNameLength, state.lastName.size(),
                                 state.handle);
  }
  if (closed) return;
  failService(settings, state, result.status, textfile::FailedStep::kClose);
}

// The survey's look at file (a listing source or a DIR listing file, looked
// at, never opened) failed as result says, leaving the file unknown: the
// block of the module's first request on that file, failed so (step), and
// the run stops (surveyFailureAbort).
template <class Block>
[[noreturn]] void failSurveyLook(const textfile::FileDescription& file, ModuleState<Block>& state,
                                 const ModuleSettings& settings,
                                 const textfile::ServiceResult& result, textfile::FailedStep step) {
  keepReturnValue(state, result);
  surveyFailureAbort(settings, result.status, step, nullptr, 0, state.returnValue, file,
                     textfile::kNoHandle);
}

// Every request that the quick step below does not serve, out of line so
// that the quick step needs no stack frame of its own.
template <class Block, ModuleState<Block>& state, const ModuleSettings& settings>
[[gnu::noinline]] ModuleAnswer serveInFull(Block& block) {
  state.failed = false;
  // Unrolled over the module's constant table, the search ends in the
  // request's own case of the switch below, with no jump table between.
  const AcceptedRequest* match = nullptr;
#pragma GCC unroll 8
  for (std::size_t i = 0; i < settings.accepted.size(); ++i) {
    if (i < settings.acceptedCount && isRequest(block.requestCode, settings.accepted[i].code)) {
      match = &settings.accepted[i];
      break;
    }
  }
  // The driver writes every request code itself, in the quiet mode too: an
  // unknown one is a fault of the caller, and always ends the run.
  if (match == nullptr) invalidRequestAbort(settings, block.requestCode, state.returnValue);

  switch (match->operation) {
    case Operation::kOpenFile:
      openFile(block, state, settings, false);
      break;
    case Operation::kOpenLenient:
      openFile(block, state, settings, true);
      break;
    case Operation::kReadRecord:
      readRecord(block, state, settings);
      break;
    case Operation::kWriteRecord:
      writeRecord(block, state, settings);
      break;
    case Operation::kCloseFile:
      closeOpenFile(state, settings);
      break;
    case Operation::kDeleteFile:
      deleteNamedFile(block, state, settings);
      break;
    case Operation::kDeleteThenOpen:
      deleteNamedFile(block, state, settings);
      openFile(block, state, settings, false);
      break;
  }
  return ModuleAnswer{state.returnValue, state.failed ? std::uint16_t{1} : std::uint16_t{0}};
}

// The quick step of a module's most frequent request, the first of its
// table: a reader's read of a line-sequential file whose records are a
// multiple of 16 bytes, or IODIR's write. Made by the record file service's
// quick step, it hands back what the full request would. Answers false,
// having changed nothing the full request does not set anew, where the
// request needs the full step.
template <class Block>
[[gnu::always_inline]] inline bool serveQuickly(Block& block, ModuleState<Block>& state,
                                                const ModuleSettings& settings) {
  constexpr bool kLineReader = Block::kRecordWidth % 16 == 0;
  if (settings.organisation != textfile::Organisation::kLineSequential ||
      !isRequest(block.requestCode, settings.accepted[0].code)) {
    return false;
  }
  if (settings.writesItsFile) {
    if (settings.accepted[0].operation != Operation::kWriteRecord ||
        !textfile::writeRecordQuickly(state.handle, block.data.data())) {
      return false;
    }
  } else if constexpr (kLineReader) {
    std::uint16_t length = 0;
    if (settings.accepted[0].operation != Operation::kReadRecord ||
        !textfile::readNextQuickly<Block::kRecordWidth>(
            *state.slot, state.handle, state.recordArea.data(), block.data.data(), length)) {
      return false;
    }
    if constexpr (requires { block.recordLength; }) {
      storeNumber(block.recordLength.data(), length);
    }
  } else {
    return false;
  }
  state.returnValue = textfile::succeeded().returnValue;
  return true;
}

// The entry operation of every module: one request, the module's answer.
// The quick step comes first, inline in the module's own function; it
// never fails.
template <class Block, ModuleState<Block>& state, const ModuleSettings& settings>
ModuleAnswer serveRequest(Block& block) {
  if (!serveQuickly(block, state, settings)) return serveInFull<Block, state, settings>(block);
  return ModuleAnswer{state.returnValue, 0};
}

}  // namespace fileio
