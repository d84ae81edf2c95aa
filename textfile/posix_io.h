// The thin POSIX layer under the record file service and the console: the
// only place that loops over EINTR and short reads and writes. Each call
// answers 0 or the errno of the failure; record_file.cpp turns an errno into
// a file status in one function.
#pragma once

#include <sys/types.h>
#include <cstddef>

namespace textfile {

// Writes all count bytes; on failure written holds how many reached the host.
int writeAll(int fd, const char* bytes, std::size_t count, std::size_t& written);
// Reads up to capacity bytes; got is 0 at the end of the file.
int readSome(int fd, char* buffer, std::size_t capacity, std::size_t& got);

}  // namespace textfile
