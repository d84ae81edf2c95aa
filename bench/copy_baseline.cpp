// Equal-output copy for the benchmark: the file work of a conversion run
// with no conversion in it.
//
//   copy_baseline FOLDER           copy every listing source of the board
//   copy_baseline --count FOLDER   print the bytes of all listing sources, the
//                                  bytes of all DIR listing files, and the
//                                  number of directories
//   copy_baseline --forget FOLDER  remove every DIR listing file of the board,
//                                  noting its size in FOLDER/bench.sizes, so
//                                  that the next run meets them all new
//   copy_baseline --inodes FOLDER  print the inode number of every DIR
//                                  listing file of the board, one a line in
//                                  the order of bench.lst (-1 where there is
//                                  none), so that two lists show whether a
//                                  run between them replaced a file
//
// FOLDER is a board written by make_board; its bench.lst names, one pair a
// line, the host path of each listing source and of its DIR listing file.
// For each pair the copy does the program's file steps in the program's
// order: open the listing source; create a temporary file beside the DIR
// listing file (O_CREAT | O_EXCL | O_NOFOLLOW, under a hidden name made from
// the process id) and lock it; move the bytes through a read buffer and a
// write buffer of the record file service's size; close both; rename the
// temporary file over the DIR listing file in one step (the old file is not
// unlinked first).
//
// Each DIR listing file gets as many bytes as it holds now, as the program
// last wrote it: the source's bytes, then filler. A DIR listing file is
// larger than its source (continuation lines carry 33 columns of lead-in),
// and those bytes cost the same in any program, so the time this takes is
// the floor for the program's own files on the same disk. A DIR listing file
// that --forget removed gets the size it had then (the copy of a first run);
// before the program has run, a DIR listing file gets its source's bytes
// alone. Files of the folder that the board does not list are left alone.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

// The size of a file, or -1 where there is none.
long long sizeOf(const std::string& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) return -1;  // not written yet
  return static_cast<long long>(status.st_size);
}

// The inode number of the entry at path (a link's own), or -1 where there is none.
long long inodeOf(const std::string& path) {
  struct stat status;
  if (::lstat(path.c_str(), &status) != 0) return -1;
  return static_cast<long long>(status.st_ino);
}

// The sizes --forget noted, one a line in the order of bench.lst; empty
// where there are none.
std::vector<long long> notedSizes(const std::string& board) {
  std::vector<long long> sizes;
  std::FILE* file = std::fopen((board + "/bench.sizes").c_str(), "r");
  if (file == nullptr) return sizes;
  long long size = 0;
  while (std::fscanf(file, "%lld", &size) == 1) sizes.push_back(size);
  std::fclose(file);
  return sizes;
}

// The hidden temporary name beside path: ".NAME.PID.tmp" in its folder.
std::string temporaryBeside(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(0, nameStart) + "." + path.substr(nameStart) + "." +
         std::to_string(::getpid()) + ".tmp";
}

void copyListing(const std::string& sourcePath, const std::string& dirPath, long long noted) {
  long long wanted = sizeOf(dirPath);
  if (wanted < 0) wanted = noted;
  int source = ::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC);
  if (source < 0) fail("cannot open " + sourcePath);
  const std::string temporary = temporaryBeside(dirPath);
  int target =
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (target < 0) fail("cannot create " + temporary);
  if (::flock(target, LOCK_EX | LOCK_NB) != 0) fail("cannot lock " + temporary);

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
        writeAll(target, writeBuffer, pending, temporary);
        pending = 0;
      }
    }
  }
  writeAll(target, writeBuffer, pending, temporary);
  while (wanted > 0) {
    std::size_t part = wanted < static_cast<long long>(kBufferSize)
                           ? static_cast<std::size_t>(wanted)
                           : kBufferSize;
    writeAll(target, writeBuffer, part, temporary);
    wanted -= static_cast<long long>(part);
  }
  if (::close(source) != 0) fail("cannot close " + sourcePath);
  if (::close(target) != 0) fail("cannot close " + temporary);
  if (::rename(temporary.c_str(), dirPath.c_str()) != 0) fail("cannot rename " + temporary);
}

}  // namespace

int main(int argc, char** argv) {
  bool count = argc == 3 && std::strcmp(argv[1], "--count") == 0;
  bool forget = argc == 3 && std::strcmp(argv[1], "--forget") == 0;
  bool inodes = argc == 3 && std::strcmp(argv[1], "--inodes") == 0;
  if (argc != 2 && !count && !forget && !inodes) {
    std::fprintf(stderr, "usage: copy_baseline [--count | --forget | --inodes] FOLDER\n");
    return 2;
  }
  std::string board = argv[argc - 1];
  // A file that is missing when --forget runs (a run stopped early) keeps
  // the size noted the time before.
  std::vector<long long> sizes = notedSizes(board);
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
    const std::size_t at = static_cast<std::size_t>(directories);
    if (sizes.size() <= at) sizes.push_back(0);
    if (count) {
      bytesIn += std::max(sizeOf(sourcePath), 0LL);
      bytesOut += std::max(sizeOf(dirPath), 0LL);
    } else if (inodes) {
      std::printf("%lld\n", inodeOf(dirPath));
    } else if (forget) {
      const long long size = sizeOf(dirPath);
      if (size >= 0) {
        sizes[at] = size;
        if (::unlink(dirPath.c_str()) != 0) fail("cannot remove " + dirPath);
      }
    } else {
      copyListing(sourcePath, dirPath, sizes[at]);
    }
    ++directories;
  }
  std::fclose(manifest);
  if (count) std::printf("%lld %lld %lld\n", bytesIn, bytesOut, directories);
  if (forget) {
    std::FILE* noted = std::fopen((board + "/bench.sizes").c_str(), "w");
    if (noted == nullptr) fail("cannot create " + board + "/bench.sizes");
    for (long long size : sizes) std::fprintf(noted, "%lld\n", size);
    if (std::fclose(noted) != 0) fail("cannot write " + board + "/bench.sizes");
  }
  return 0;
}
