// Helpers for tests that drive the file access modules directly, as the
// driver does: blank blocks, name views and requests by their code.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "fileio/parameter_block.h"

namespace testing_support {

// Writes the three-character request code into the block and calls module;
// answers its return value.
template <class Block>
std::uint16_t send(fileio::ModuleAnswer (*module)(Block&), Block& block, const char* code) {
  std::memcpy(block.requestCode.data(), code, fileio::kRequestCodeWidth);
  return module(block).returnValue;
}

// The name view: name padded with spaces to the field, and its length.
template <class Block>
void nameFile(Block& block, const std::string& name) {
  std::string field = name;
  field.resize(Block::kNameWidth, ' ');
  fileio::setNameView(block, field.data(), static_cast<std::uint16_t>(name.size()));
}

template <class Block>
Block blankBlock() {
  Block block;
  std::memset(&block, ' ', sizeof block);
  return block;
}

// A blank block with its name view set (IOCNF's block has none).
template <class Block>
Block blockNamed(const std::string& name) {
  Block block = blankBlock<Block>();
  if constexpr (Block::kNameWidth > 0) nameFile(block, name);
  return block;
}

}  // namespace testing_support
