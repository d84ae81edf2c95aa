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

// Where a file's name came from, for the report of a failure: the record of
// another file that holds it, as in " (record 3 of directory list
// "C:\PCB\DIR.LST")", with a lead in front where one is given, as in
// " (conference 2, line 97 of CNAMES)". Nothing is said where number is 0.
struct NameOrigin {
  const char* lead = nullptr;  // in front of the rest, with leadNumber; none where null
  std::uint32_t leadNumber = 0;
  const char* unit = nullptr;        // "line", "record"
  std::uint32_t number = 0;          // the unit's number in the file that holds the name, from 1
  const char* holder = nullptr;      // that file, as the report calls it
  const char* holderName = nullptr;  // its name, quoted behind holder; none where null
  std::uint16_t holderNameLength = 0;
};

// How a module describes its file at an open (and, name only, at a delete).
// The name is the first nameLength bytes of a field nameFieldWidth wide.
struct FileDescription {
  const char* nameField;
  std::uint16_t nameFieldWidth;
  std::uint16_t nameLength;
  Organisation organisation;
  std::uint16_t maxRecordLength;
  const char* role = nullptr;  // what the file is to the board ("listing source"), for reports
  NameOrigin origin{};         // where the name came from, for reports
};

// How much of a name of nameLength bytes its field fieldWidth wide holds:
// a length past the field's width is clipped to it.
constexpr std::size_t lengthInField(std::size_t nameLength, std::size_t fieldWidth) {
  return nameLength < fieldWidth ? nameLength : fieldWidth;
}

}  // namespace textfile
