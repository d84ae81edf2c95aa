// Copy baseline for the benchmark: the file work of a conversion run with no
// conversion in it.
//
//   copy_baseline FOLDER          copy every listing source of the board
//   copy_baseline --equal-output FOLDER
//                                 the same, but each DIR listing file gets as
//                                 many bytes as it holds now (as the program
//                                 last wrote it): the source's, then filler
//   copy_baseline --count FOLDER  print the bytes of all listing sources, the
//                                 bytes of all DIR listing files, and the
//                                 number of directories
//
// FOLDER is a board written by make_board; its bench.lst names, one pair a
// line, the host path of each listing source and of its DIR listing file.
// For each pair the baseline does what the record file service does around
// a conversion, in the same order: open the listing source, delete the DIR
// listing file, create it, move the bytes through a read buffer and a write
// buffer of the service's size, close both. The bytes go out unchanged, so
// the time it takes is the floor for the same files on the same disk. The
// program writes more than it reads (continuation lines carry 33 columns of
// lead-in), so --equal-output gives the floor for the bytes it really writes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "textfile/record_file.h"

namespace {

constexpr std::size_t kBufferSize = textfile::kBufferSize;

char readBuffer[kBufferSize];
char writeBuffer[kBufferSize];

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "copy_baseline: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

void writeAll(int fd, const char* bytes, std::size_t count, const std::string& path) {
  while (count > 0) {
    ssize_t done = ::write(fd, bytes, count);
    if (done < 0) {
      if (errno == EINTR) continue;
      fail("cannot write " + path);
    }
    bytes += done;
    count -= static_cast<std::size_t>(done);
  }
}

long long sizeOf(const std::string& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) return 0;  // not written yet
  return static_cast<long long>(status.st_size);
}

void copyListing(const std::string& sourcePath, const std::string& dirPath, bool equalOutput) {
  long long wanted = equalOutput ? sizeOf(dirPath) : 0;
  int source = ::open(sourcePath.c_str(), O_RDONLY);
  if (source < 0) fail("cannot open " + sourcePath);
  if (::unlink(dirPath.c_str()) != 0 && errno != ENOENT) fail("cannot delete " + dirPath);
  int target = ::open(dirPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (target < 0) fail("cannot create " + dirPath);

  std::size_t pending = 0;
  for (;;) {
    ssize_t got = ::read(source, readBuffer, kBufferSize);
    if (got < 0) {
      if (errno == EINTR) continue;
      fail("cannot read " + sourcePath);
    }
    if (got == 0) break;
    wanted -= got;
    std::size_t taken = 0;
    while (taken < static_cast<std::size_t>(got)) {
      std::size_t room = kBufferSize - pending;
      std::size_t part = static_cast<std::size_t>(got) - taken;
      if (part > room) part = room;
      std::memcpy(writeBuffer + pending, readBuffer + taken, part);
      pending += part;
      taken += part;
      if (pending == kBufferSize) {
        writeAll(target, writeBuffer, pending, dirPath);
        pending = 0;
      }
    }
  }
  writeAll(target, writeBuffer, pending, dirPath);
  while (wanted > 0) {
    std::size_t part = wanted < static_cast<long long>(kBufferSize)
                           ? static_cast<std::size_t>(wanted)
                           : kBufferSize;
    writeAll(target, writeBuffer, part, dirPath);
    wanted -= static_cast<long long>(part);
  }
  if (::close(source) != 0) fail("cannot close " + sourcePath);
  if (::close(target) != 0) fail("cannot close " + dirPath);
}

}  // namespace

int main(int argc, char** argv) {
  bool count = argc == 3 && std::strcmp(argv[1], "--count") == 0;
  bool equalOutput = argc == 3 && std::strcmp(argv[1], "--equal-output") == 0;
  if (argc != 2 && !count && !equalOutput) {
    std::fprintf(stderr, "usage: copy_baseline [--count | --equal-output] FOLDER\n");
    return 2;
  }
  std::string board = argv[argc - 1];
  std::FILE* manifest = std::fopen((board + "/bench.lst").c_str(), "r");
  if (manifest == nullptr) fail("cannot open " + board + "/bench.lst");

  long long bytesIn = 0;
  long long bytesOut = 0;
  long long directories = 0;
  char line[512];
  while (std::fgets(line, sizeof line, manifest) != nullptr) {
    char* space = std::strchr(line, ' ');
    char* end = std::strchr(line, '\n');
    if (space == nullptr || end == nullptr) {
      errno = EINVAL;
      fail("bad line in bench.lst");
    }
    std::string sourcePath = board + "/" + std::string(line, space);
    std::string dirPath = board + "/" + std::string(space + 1, end);
    if (count) {
      bytesIn += sizeOf(sourcePath);
      bytesOut += sizeOf(dirPath);
    } else {
      copyListing(sourcePath, dirPath, equalOutput);
    }
    ++directories;
  }
  std::fclose(manifest);
  if (count) std::printf("%lld %lld %lld\n", bytesIn, bytesOut, directories);
  return 0;
}
