// The current listing source record, as the listing conversion reads it
// (driver_fields.h holds it) and the entry layout lays it out
// (entry_layout.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "fileio/record_format.h"

namespace driver {

constexpr std::size_t kSourceRecordWidth = fileio::kListingSourceRecordLength;
constexpr std::size_t kSourceTextWidth = kSourceRecordWidth + 1;  // and one space behind

// The current listing source record and its length L. Its text begins on a
// 16-byte boundary, so that the layout can look at it in aligned blocks.
struct alignas(16) SourceRecord {
  std::array<char, kSourceTextWidth> text;  // position k is text[k - 1]; 257 is always a space
  std::uint16_t length;                     // bytes the reader took for the line (a tab counts 1)
};

}  // namespace driver
