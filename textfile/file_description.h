// How a file access module describes its file to the record file service:
// the name as the board gives it and the settings of its records.
#pragma once

#include <cstddef>
#include <cstdint>

namespace textfile {

// An open file is known by a handle; a handle of a closed file is never
// reused for another, so a stale handle is always "not open".
using Handle = std::uint32_t;
constexpr Handle kNoHandle = 0;

enum class Organisation : std::uint8_t { kLineSequential, kFixedLength };

// How a module describes its file at an open (and, name only, at a delete).
// The name is the first nameLength bytes of a field nameFieldWidth wide.
struct FileDescription {
  const char* nameField;
  std::uint16_t nameFieldWidth;
  std::uint16_t nameLength;
  Organisation organisation;
  std::uint16_t maxRecordLength;
  const char* role = nullptr;  // what the file is to the board ("listing source"), for reports
};

// How much of a name of nameLength bytes its field fieldWidth wide holds:
// a length past the field's width is clipped to it.
constexpr std::size_t lengthInField(std::size_t nameLength, std::size_t fieldWidth) {
  return nameLength < fieldWidth ? nameLength : fieldWidth;
}

}  // namespace textfile
