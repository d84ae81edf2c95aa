// Timed runner for the benchmark: runs one program in a folder and reports
// how long it took and how much memory it held at its peak.
//
//   run_timed [--limit SECONDS] FOLDER CONSOLE PROGRAM [ARGUMENT...]
//
// The child starts in FOLDER with its standard output and error going to the
// file CONSOLE. With --limit, a child still running after SECONDS gets
// SIGTERM (and SIGKILL ten seconds later), so that a run past a cliff cannot
// hold the benchmark up for hours. When it ends, one line goes to standard
// output:
//
//   SECONDS PEAK_RSS_KIB EXIT_STATUS USER_SECONDS SYSTEM_SECONDS
//
// SECONDS is wall-clock time from the fork to the end of the wait; the peak
// resident memory and the processor times are the child's own rusage. A
// child killed by a signal gives 128 plus the signal number as its status.
//
// The peak of a child includes what it had from its parent before the exec,
// so this runner is linked statically and allocates nothing: its own pages
// stay a few hundred KiB below the figures it reports.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

double secondsOf(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}

double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The alarm only has to interrupt the wait.
void onAlarm(int) {}

}  // namespace

int main(int argc, char** argv) {
  unsigned limit = 0;
  if (argc > 2 && std::strcmp(argv[1], "--limit") == 0) {
    limit = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
    argc -= 2;
    argv += 2;
  }
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: run_timed [--limit SECONDS] FOLDER CONSOLE PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  const char* folder = argv[1];
  const char* console = argv[2];
  int consoleFd = ::open(console, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (consoleFd < 0) {
    std::fprintf(stderr, "run_timed: cannot create %s: %s\n", console, std::strerror(errno));
    return 2;
  }

  double start = now();
  pid_t child = ::fork();
  if (child < 0) {
    std::fprintf(stderr, "run_timed: cannot fork: %s\n", std::strerror(errno));
    return 2;
  }
  if (child == 0) {
    if (::chdir(folder) != 0) {
      std::fprintf(stderr, "run_timed: cannot enter %s: %s\n", folder, std::strerror(errno));
      ::_exit(127);
    }
    ::dup2(consoleFd, STDOUT_FILENO);
    ::dup2(consoleFd, STDERR_FILENO);
    ::close(consoleFd);
    ::execv(argv[3], argv + 3);
    std::fprintf(stderr, "run_timed: cannot run %s: %s\n", argv[3], std::strerror(errno));
    ::_exit(127);
  }
  ::close(consoleFd);

  if (limit > 0) {
    struct sigaction action {};
    action.sa_handler = onAlarm;  // no SA_RESTART: the wait below ends with EINTR
    ::sigaction(SIGALRM, &action, nullptr);
    ::alarm(limit);
  }
  int status = 0;
  rusage usage;
  int stopSignal = SIGTERM;
  while (::wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::fprintf(stderr, "run_timed: cannot wait: %s\n", std::strerror(errno));
      return 2;
    }
    ::kill(child, stopSignal);
    stopSignal = SIGKILL;
    ::alarm(10);
  }
  ::alarm(0);
  double seconds = now() - start;
  int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::printf("%.6f %ld %d %.6f %.6f\n", seconds, usage.ru_maxrss, exitStatus,
              secondsOf(usage.ru_utime), secondsOf(usage.ru_stime));
  return 0;
}
