// Parameter blocks of the file access modules, byte for byte.
//
// The driver owns one block per module for the whole run and hands it to the
// module on every call. A block is the three-character request code, for
// IOQVF a 16-bit record length, then the data area. The data area is used in
// two overlaid views: the name view (the file name field and, behind it, the
// 16-bit name length) for the requests that open or delete a file, and the
// record view (the whole area) for reads and writes. A read therefore really
// overwrites the name that the open used.
//
// Every field is a character array, so a block has no padding and its 16-bit
// numbers sit unaligned, in the host's byte order, where they belong.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fileio/record_format.h"

namespace fileio {

constexpr std::size_t kRequestCodeWidth = 3;
using RequestCode = std::array<char, kRequestCodeWidth>;

constexpr RequestCode kOpen{'o', 'p', 'n'};
constexpr RequestCode kRead{'r', 'e', 'd'};
constexpr RequestCode kWrite{'w', 'r', 't'};
constexpr RequestCode kClose{'c', 'l', 's'};
constexpr RequestCode kDelete{'d', 'e', 'l'};
constexpr RequestCode kOpenOutput{'o', 'p', 'i'};
constexpr RequestCode kOpenOutputLenient{'o', 'p', 'o'};
constexpr RequestCode kDeleteAndOpen{'d', 'o', 'p'};
// Written over the request code by a read that meets the end of the file.
constexpr char kEndOfFileByte = static_cast<char>(0xFF);
constexpr RequestCode kEndOfFileMarker{kEndOfFileByte, kEndOfFileByte, kEndOfFileByte};

constexpr std::size_t kLengthWidth = 2;

// What a module answers to one request: the return value that the run's
// exit status is made of, and whether the request failed and came back all
// the same. Only the survey's quiet mode and a check that goes on past the
// run's stop (quiet_mode.h) ever answer failed; in a run a failure stops
// the run inside the module.
//
// failed is 1 or 0, as wide as the return value: an answer of two 16-bit
// halves passes through a register whole, where one with a bool and a byte
// of padding is taken apart and put together again where a module's quick
// step and its full step meet, at a cost on every quick read and write.
struct ModuleAnswer {
  std::uint16_t returnValue;
  std::uint16_t failed;
};
static_assert(sizeof(ModuleAnswer) == 4);

// Request code, then the data area. NameWidth 0: the block has no name view.
template <std::size_t NameWidth, std::size_t RecordWidth>
struct ParameterBlock {
  static constexpr std::size_t kNameWidth = NameWidth;
  static constexpr std::size_t kRecordWidth = RecordWidth;
  static_assert(NameWidth == 0 || NameWidth + kLengthWidth <= RecordWidth);

  RequestCode requestCode;
  std::array<char, RecordWidth> data;  // record view; name view over its start
};

// IOQVF's block: the record length of the last read sits between the request
// code and the data area.
struct ListingSourceBlock {
  static constexpr std::size_t kNameWidth = kListingSourceNameWidth;
  static constexpr std::size_t kRecordWidth = kListingSourceRecordLength;

  RequestCode requestCode;
  std::array<char, kLengthWidth> recordLength;
  std::array<char, kRecordWidth> data;
};

using ConfigurationBlock = ParameterBlock<0, kSettingsRecordLength>;                        // IOCNF
using BoardSettingsBlock = ParameterBlock<kNameViewWidth, kSettingsRecordLength>;           // IODAT
using ConferenceNamesBlock = ParameterBlock<kNameViewWidth, kConferenceNamesRecordLength>;  // IOCNM
using DirectoryListBlock = ParameterBlock<kNameViewWidth, kDirectoryListRecordLength>;      // IOLST
using DirectoryFileBlock = ParameterBlock<kNameViewWidth, kDirLineLength>;                  // IODIR

static_assert(sizeof(ConfigurationBlock) == 83);
static_assert(sizeof(BoardSettingsBlock) == 83);
static_assert(sizeof(DirectoryListBlock) == 99);
static_assert(sizeof(ListingSourceBlock) == 261);
static_assert(sizeof(DirectoryFileBlock) == 81);

inline std::uint16_t loadNumber(const char* at) {
  std::uint16_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

inline void storeNumber(char* at, std::uint16_t value) {
  std::memcpy(at, &value, sizeof value);
}

// Name view: the name field (its first NameWidth characters are copied from
// name) and the name length behind it.
template <class Block>
void setNameView(Block& block, const char* name, std::uint16_t nameLength) {
  static_assert(Block::kNameWidth > 0);
  std::memcpy(block.data.data(), name, Block::kNameWidth);
  storeNumber(block.data.data() + Block::kNameWidth, nameLength);
}

template <class Block>
std::uint16_t nameLengthOf(const Block& block) {
  static_assert(Block::kNameWidth > 0);
  return loadNumber(block.data.data() + Block::kNameWidth);
}

inline std::uint16_t recordLengthOf(const ListingSourceBlock& block) {
  return loadNumber(block.recordLength.data());
}

template <class Block>
bool atEndOfFile(const Block& block) {
  return block.requestCode == kEndOfFileMarker;
}

}  // namespace fileio
