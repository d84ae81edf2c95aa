// Loaded into a run of the program with LD_PRELOAD: every heap allocation
// writes the word "allocation" to standard error, so a test can see that the
// run allocates nothing. The real allocator does the work.
#include <unistd.h>

#include <cstddef>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);

static void noteAllocation() {
  static const char kNote[] = "allocation\n";
  ssize_t ignored = ::write(STDERR_FILENO, kNote, sizeof kNote - 1);
  (void)ignored;
}

void* malloc(std::size_t size) {
  noteAllocation();
  return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) {
  noteAllocation();
  return __libc_calloc(count, size);
}

void* realloc(void* block, std::size_t size) {
  noteAllocation();
  return __libc_realloc(block, size);
}
}
