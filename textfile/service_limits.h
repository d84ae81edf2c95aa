// The record file service's limits, apart from its interface so that the
// byte scans, which the service's own code includes, can size their areas
// by them too. record_file.h includes this header; a unit that calls the
// service has them from there.
#pragma once

#include <cstddef>

namespace textfile {

// Every record of the board fits; a tab can then always reach its stop.
constexpr std::size_t kMaxRecordLength = 256;

}  // namespace textfile
