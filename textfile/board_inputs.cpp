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
OpenInput openInputs[kMaxOpenInputs];

// An input's exact key: its device's place in a small table in the top
// byte, its inode below.
constexpr std::size_t kMaxDevices = 255;
constexpr unsigned kInodeBits = 56;
dev_t devices[kMaxDevices];
std::size_t deviceCount = 0;

// Most inputs lie on one device with inodes below 2^32: their inode alone
// is their exact key. The others keep a 64-bit key.
dev_t mainDevice = 0;
bool mainDeviceKnown = false;
std::uint32_t inputKeys[kMaxBoardInputs];
std::size_t inputCount = 0;
std::size_t inputBound = kMaxBoardInputs;
std::uint64_t otherInputKeys[kMaxOtherInputs];
std::size_t otherInputCount = 0;

// Files found to be inputs by the survey's comparison of its suspects.
struct FoundInput {
  dev_t device;
  ino_t inode;
};
FoundInput foundInputs[kMaxFoundInputs];
std::size_t foundCount = 0;

std::uint32_t outputHashes[kMaxBoardOutputs];
std::size_t outputCount = 0;

bool keyOf(const struct stat& info, bool add, std::uint64_t& key) {
  if (static_cast<std::uint64_t>(info.st_ino) >> kInodeBits != 0) return false;
  std::size_t slot = 0;
  while (slot < deviceCount && devices[slot] != info.st_dev) ++slot;
  if (slot == deviceCount) {
    if (!add || deviceCount == kMaxDevices) return false;
    devices[deviceCount++] = info.st_dev;
  }
  key = (std::uint64_t{slot} + 1) << kInodeBits | static_cast<std::uint64_t>(info.st_ino);
  return true;
}

bool onMainDevice(const struct stat& info) {
  return mainDeviceKnown && info.st_dev == mainDevice &&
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
  for (OpenInput& input : openInputs) {
    if (!input.used) {
      input = {info.st_dev, info.st_ino, true};
      return;
    }
  }
}

void noteClosedForInput(const struct stat& info) {
  for (OpenInput& input : openInputs) {
    if (input.used && input.device == info.st_dev && input.inode == info.st_ino) {
      input.used = false;
      return;
    }
  }
}

bool isOpenForInput(const struct stat& info) {
  for (const OpenInput& input : openInputs) {
    if (input.used && input.device == info.st_dev && input.inode == info.st_ino) return true;
  }
  return false;
}

void forgetBoardFiles() {
  inputCount = 0;
  otherInputCount = 0;
  mainDeviceKnown = false;
  deviceCount = 0;
  foundCount = 0;
  outputCount = 0;
}

bool keepBoardInput(const struct stat& info) {
  if (!mainDeviceKnown) {
    mainDevice = info.st_dev;
    mainDeviceKnown = true;
  }
  std::uint64_t key = 0;
  if (onMainDevice(info)) {
    if (inputCount < inputBound) {
      inputKeys[inputCount++] = static_cast<std::uint32_t>(info.st_ino);
      return true;
    }
  } else if (otherInputCount < kMaxOtherInputs && inputCount < inputBound &&
             keyOf(info, true, key)) {
    otherInputKeys[otherInputCount++] = key;
    return true;
  }
  return false;
}

void keepFoundInput(const struct stat& info) {
  for (std::size_t i = 0; i < foundCount; ++i) {
    if (foundInputs[i].device == info.st_dev && foundInputs[i].inode == info.st_ino) return;
  }
  if (foundCount < kMaxFoundInputs)
    foundInputs[foundCount++] = FoundInput{info.st_dev, info.st_ino};
}

bool boardOutputsFull() {
  return outputCount >= kMaxBoardOutputs;
}

void keepBoardOutput(const struct stat& folderInfo, const char* name, std::size_t length) {
  if (outputCount < kMaxBoardOutputs)
    outputHashes[outputCount++] = outputHash(folderInfo, name, length);
}

void sortBoardFiles() {
  std::sort(inputKeys, inputKeys + inputCount);
  std::sort(otherInputKeys, otherInputKeys + otherInputCount);
  std::sort(foundInputs, foundInputs + foundCount, foundBefore);
  std::sort(outputHashes, outputHashes + outputCount);
}

bool isBoardInput(const struct stat& info) {
  if (isOpenForInput(info)) return true;
  std::uint64_t key = 0;
  if (onMainDevice(info)) {
    if (std::binary_search(inputKeys, inputKeys + inputCount,
                           static_cast<std::uint32_t>(info.st_ino))) {
      return true;
    }
  } else if (keyOf(info, false, key) &&
             std::binary_search(otherInputKeys, otherInputKeys + otherInputCount, key)) {
    return true;
  }
  return std::binary_search(foundInputs, foundInputs + foundCount,
                            FoundInput{info.st_dev, info.st_ino}, foundBefore);
}

bool isBoardOutput(const struct stat& folderInfo, const char* name, std::size_t length) {
  return std::binary_search(outputHashes, outputHashes + outputCount,
                            outputHash(folderInfo, name, length));
}

void setBoardInputBoundForTest(std::size_t inputs) {
  if (inputs != 0) inputBound = inputs < kMaxBoardInputs ? inputs : kMaxBoardInputs;
}

}  // namespace textfile
