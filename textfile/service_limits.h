// The record file service's limits, apart from its interface so that the
// byte scans, which the service's own code includes, can size their areas
// by them too. record_file.h includes this header; a unit that calls the
// service has them from there.
#pragma once

#include <cstddef>

namespace textfile {

// Every record of the board fits; a tab can then always reach its stop.
constexpr std::size_t kMaxRecordLength = 256;
// Each open file's buffer, and how many files may be open at once.
constexpr std::size_t kBufferSize = std::size_t{64} * 1024;
constexpr std::size_t kMaxOpenFiles = 8;
// The writer has a quick step for line-sequential records of this length:
// the DIR listing file's lines, most of what a run writes (IODIR asserts
// that its lines have it).
constexpr std::size_t kFixedCopyLength = 78;

}  // namespace textfile
