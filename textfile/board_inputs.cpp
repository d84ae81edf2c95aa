// The files of the run that the replacement must know: a small table of
// the ones open for input, and the tables that the survey of the board's
// inputs fills before the run's first write (board_inputs.h).
#include "textfile/board_inputs.h"

#include <algorithm>
#include <cstdint>
#include "textfile/hash.h"

namespace textfile {
namespace {

struct OpenInput {
  dev_t device;
  ino_t inode;
  bool used;
};

// An input's exact key: its device's place in a small table in the top
// byte, its inode below.
constexpr std::size_t kMaxDevices = 255;
constexpr unsigned kInodeBits = 56;

// Files found to be inputs by the survey's comparison of its suspects.
struct FoundInput {
  dev_t device;
  ino_t inode;
};

// The tables' state, one object for the process, all zero as it starts
// (so that it takes no room in the program file). Each table is used as
// far as its count says; the rest is never read.
struct BoardInputsState {
  OpenInput openInputs[kMaxOpenInputs];
  dev_t devices[kMaxDevices];
  std::size_t deviceCount;
  // Most inputs lie on one device with inodes below 2^32: their inode alone
  // is their exact key. The others keep a 64-bit key.
  dev_t mainDevice;
  bool mainDeviceKnown;
  std::uint32_t inputKeys[kMaxBoardInputs];
  std::size_t inputCount;
  std::size_t testBound;  // a test's lower bound on inputCount; 0: none
  std::uint64_t otherInputKeys[kMaxOtherInputs];
  std::size_t otherInputCount;
  FoundInput foundInputs[kMaxFoundInputs];
  std::size_t foundCount;
  std::uint32_t outputHashes[kMaxBoardOutputs];
  std::size_t outputCount;
};

BoardInputsState tables;

std::size_t inputBound() {
  return tables.testBound != 0 ? tables.testBound : kMaxBoardInputs;
}

bool keyOf(const struct stat& info, bool add, std::uint64_t& key) {
  if (static_cast<std::uint64_t>(info.st_ino) >> kInodeBits != 0) return false;
  std::size_t slot = 0;
  while (slot < tables.deviceCount && tables.devices[slot] != info.st_dev) ++slot;
  if (slot == tables.deviceCount) {
    if (!add || tables.deviceCount == kMaxDevices) return false;
    tables.devices[tables.deviceCount++] = info.st_dev;
  }
  key = (std::uint64_t{slot} + 1) << kInodeBits | static_cast<std::uint64_t>(info.st_ino);
  return true;
}

bool onMainDevice(const struct stat& info) {
  return tables.mainDeviceKnown && info.st_dev == tables.mainDevice &&
         static_cast<std::uint64_t>(info.st_ino) >> 32 == 0;
}

bool foundBefore(const FoundInput& a, const FoundInput& b) {
  return a.device != b.device ? a.device < b.device : a.inode < b.inode;
}

std::uint32_t outputHash(const struct stat& folder, const char* name, std::size_t length) {
  std::uint64_t hash = hashWord(hashWord(kHashStart, static_cast<std::uint64_t>(folder.st_dev)),
                                static_cast<std::uint64_t>(folder.st_ino));
  for (std::size_t i = 0; i < length; ++i)
    hash = hashByte(hash, static_cast<unsigned char>(name[i]));
  hash = hashFinish(hashWord(hash, length));
  return static_cast<std::uint32_t>(hash ^ hash >> 32);
}

}  // namespace

void noteOpenedForInput(const struct stat& info) {
  for (OpenInput& input : tables.openInputs) {
    if (!input.used) {
      input = {info.st_dev, info.st_ino, true};
      return;
    }
  }
}

void noteClosedForInput(const struct stat& info) {
  for (OpenInput& input : tables.openInputs) {
    if (input.used && input.device == info.st_dev && input.inode == info.st_ino) {
      input.used = false;
      return;
    }
  }
}

bool isOpenForInput(const struct stat& info) {
  for (const OpenInput& input : tables.openInputs) {
    if (input.used && input.device == info.st_dev && input.inode == info.st_ino) return true;
  }
  return false;
}

void forgetBoardFiles() {
  tables.inputCount = 0;
  tables.otherInputCount = 0;
  tables.mainDeviceKnown = false;
  tables.deviceCount = 0;
  tables.foundCount = 0;
  tables.outputCount = 0;
}

bool keepBoardInput(const struct stat& info) {
  if (!tables.mainDeviceKnown) {
    tables.mainDevice = info.st_dev;
    tables.mainDeviceKnown = true;
  }
  std::uint64_t key = 0;
  if (onMainDevice(info)) {
    if (tables.inputCount < inputBound()) {
      tables.inputKeys[tables.inputCount++] = static_cast<std::uint32_t>(info.st_ino);
      return true;
    }
  } else if (tables.otherInputCount < kMaxOtherInputs && tables.inputCount < inputBound() &&
             keyOf(info, true, key)) {
    tables.otherInputKeys[tables.otherInputCount++] = key;
    return true;
  }
  return false;
}

void keepFoundInput(const struct stat& info) {
  for (std::size_t i = 0; i < tables.foundCount; ++i) {
    if (tables.foundInputs[i].device == info.st_dev && tables.foundInputs[i].inode == info.st_ino)
      return;
  }
  if (tables.foundCount < kMaxFoundInputs)
    tables.foundInputs[tables.foundCount++] = FoundInput{info.st_dev, info.st_ino};
}

bool boardOutputsFull() {
  return tables.outputCount >= kMaxBoardOutputs;
}

void keepBoardOutput(const struct stat& folderInfo, const char* name, std::size_t length) {
  if (tables.outputCount < kMaxBoardOutputs)
    tables.outputHashes[tables.outputCount++] = outputHash(folderInfo, name, length);
}

void sortBoardFiles() {
  std::sort(tables.inputKeys, tables.inputKeys + tables.inputCount);
  std::sort(tables.otherInputKeys, tables.otherInputKeys + tables.otherInputCount);
  std::sort(tables.foundInputs, tables.foundInputs + tables.foundCount, foundBefore);
  std::sort(tables.outputHashes, tables.outputHashes + tables.outputCount);
}

bool isBoardInput(const struct stat& info) {
  if (isOpenForInput(info)) return true;
  std::uint64_t key = 0;
  if (onMainDevice(info)) {
    if (std::binary_search(tables.inputKeys, tables.inputKeys + tables.inputCount,
                           static_cast<std::uint32_t>(info.st_ino))) {
      return true;
    }
  } else if (keyOf(info, false, key) &&
             std::binary_search(tables.otherInputKeys,
                                tables.otherInputKeys + tables.otherInputCount, key)) {
    return true;
  }
  return std::binary_search(tables.foundInputs, tables.foundInputs + tables.foundCount,
                            FoundInput{info.st_dev, info.st_ino}, foundBefore);
}

bool isBoardOutput(const struct stat& folderInfo, const char* name, std::size_t length) {
  return std::binary_search(tables.outputHashes, tables.outputHashes + tables.outputCount,
                            outputHash(folderInfo, name, length));
}

void resetBoardInputs() {
  for (OpenInput& input : tables.openInputs) input.used = false;
  forgetBoardFiles();
  tables.testBound = 0;
}

void setBoardInputBoundForTest(std::size_t inputs) {
  if (inputs != 0) tables.testBound = inputs < kMaxBoardInputs ? inputs : kMaxBoardInputs;
}

}  // namespace textfile
