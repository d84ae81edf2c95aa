// The files the run reads and writes: a small table of the ones open for
// input, and what the run learnt of the board before its first write.
#include "textfile/board_inputs.h"

#include <cstddef>

namespace textfile {
namespace {

struct OpenInput {
  dev_t device;
  ino_t inode;
  bool used;
};
OpenInput openInputs[kMaxOpenInputs];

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

bool isBoardInput(const struct stat& info) {
  return isOpenForInput(info);
}

bool isBoardOutput(const struct stat&, const char*, std::size_t) {
  return false;
}

}  // namespace textfile
