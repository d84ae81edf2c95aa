// Helpers shared by the tests: scratch folders, file contents, child runs.
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {

// Gives tests scratch folders, plain file access and runs in a child process whose output and end
// are captured. runInChild forks with both output streams on pipes; the parent drains them first
// and waits for the child afterwards, since a child blocked on a full pipe would never end.
// inFolder uses this to run test code inside a folder and carry its failures back, and
// runProgramWith to execute the program itself. The folder and file helpers mostly report trouble
// by throwing.
ScratchFolder::ScratchFolder(Reach reach) {
  const std::string parent =
      reach == Reach::kEveryUser ? "/tmp" : std::filesystem::temp_directory_path().string();
  std::string pattern = parent + "/zazeduv-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  if (reach == Reach::kEveryUser && ::chmod(path_.c_str(), 0755) != 0) {
    throw std::runtime_error("chmod failed");
  }
}

ScratchFolder::~ScratchFolder() {
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void makeFolders(const std::string& path) {
  std::filesystem::create_directories(path);
}

void writeFile(const std::string& path, const std::string& bytes) {
  if (!board_files::writeBoardFile(path, bytes)) throw std::runtime_error("cannot write " + path);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream all;
  // For an empty file this insertion sets the fail bit of all, but str() still answers the empty
  // string, so no check follows.
  all << in.rdbuf();
  return all.str();
}

bool fileExists(const std::string& path) {
  struct stat info;
  // stat follows links, so a link whose target is gone counts as absent.
  return ::stat(path.c_str(), &info) == 0;
}

std::vector<std::string> entriesOf(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // The iterator's order is unspecified; sorting lets tests compare the names directly.
  std::sort(names.begin(), names.end());
  return names;
}

ChildResult readOutputs(int outputEnd, int errorEnd) {
  ChildResult result;
  char chunk[65536];
  struct pollfd ends[2] = {{outputEnd, POLLIN, 0}, {errorEnd, POLLIN, 0}};
  std::string* into[2] = {&result.console, &result.errors};
  int open = 2;
  while (open > 0) {
    if (::poll(ends, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, not only POLLIN: a closed pipe may report just a hang-up, and
      // the read that answers 0 is what ends it.
      if (ends[i].fd < 0 || ends[i].revents == 0) continue;
      ssize_t n = ::read(ends[i].fd, chunk, sizeof chunk);
      if (n > 0) {
        into[i]->append(chunk, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(ends[i].fd);
        // poll skips negative descriptors, so the other stream can go on alone.
        ends[i].fd = -1;
        --open;
      }
    }
  }
  return result;
}

void noteEnd(int status, ChildResult& result) {
  if (WIFEXITED(status)) {
    result.exitStatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
}

namespace {

ChildResult collect(int outputEnd, int errorEnd, pid_t child) {
  ChildResult result = readOutputs(outputEnd, errorEnd);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  noteEnd(status, result);
  return result;
}

}  // namespace

ChildResult runInChild(const std::function<void()>& body, const std::string& workDir,
                       int consoleFd) {
  // Text still buffered at the fork would exist in both processes and could be written twice.
  std::fflush(nullptr);
  int outputPipe[2];
  int errorPipe[2];
  if (::pipe(outputPipe) != 0 || ::pipe(errorPipe) != 0) throw std::runtime_error("pipe failed");
  pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    ::close(outputPipe[0]);
    ::close(errorPipe[0]);
    ::dup2(consoleFd >= 0 ? consoleFd : outputPipe[1], STDOUT_FILENO);
    ::dup2(errorPipe[1], STDERR_FILENO);
    ::close(outputPipe[1]);
    ::close(errorPipe[1]);
    // Status 125 marks a folder that could not be entered, as 126 below marks a failed exec.
    if (!workDir.empty() && ::chdir(workDir.c_str()) != 0) _exit(125);
    body();
    // _exit runs no exit handlers and flushes no streams, so a body that prints through stdio must
    // flush for itself.
    _exit(0);
  }
  ::close(outputPipe[1]);
  ::close(errorPipe[1]);
  // The parent has closed its copies of the write ends by now; while one stayed open, the reads
  // would never see the end of the output.
  return collect(outputPipe[0], errorPipe[0], child);
}

void inFolder(const std::string& folder, const std::function<void()>& body) {
  ChildResult child = runInChild(
      [&] {
        body();
        std::fflush(stdout);
        // Test failures recorded in the child are lost with its memory, so the exit status carries
        // them and the parent's check shows the child's console text.
        _exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      folder);
  EXPECT_EQ(child.exitStatus, 0) << child.console;
}

std::string statusText(const textfile::ServiceResult& result) {
  std::string text;
  if (result.status.code[0] == '9') {
    // After a '9' the second byte is a number, read as unsigned: byte 13 with return value 13
    // gives "9/13 ret 13", while the characters "00" with 0 give "00 ret 0".
    text = "9/" + std::to_string(static_cast<unsigned char>(result.status.code[1]));
  } else {
    text = std::string(result.status.code, 2);
  }
  return text + " ret " + std::to_string(result.returnValue);
}

ChildResult runProgram(const std::string& workDir, int timeoutSeconds) {
  return runProgramWith(workDir, {}, timeoutSeconds);
}

ChildResult runProgramWith(const std::string& workDir, const std::vector<std::string>& arguments,
                           int timeoutSeconds, int consoleFd) {
  std::vector<std::string> words{ZAZEDUV_BINARY};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // argv points into the strings of words, which must not change from here until the exec.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return runInChild(
      [&] {
        // Standard input reads as empty, so the program cannot wait for the terminal of the test
        // run.
        int devNull = ::open("/dev/null", O_RDONLY);
        if (devNull >= 0) ::dup2(devNull, STDIN_FILENO);
        // A run that hangs is ended by the alarm and shows up as a signal.
        ::alarm(static_cast<unsigned>(timeoutSeconds));
        ::execv(ZAZEDUV_BINARY, argv.data());
        // Reached only where execv fails, since a successful one does not return.
        _exit(126);
      },
      workDir, consoleFd);
}

}  // namespace testing_support
