#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {

ScratchFolder::ScratchFolder() {
  std::string pattern = std::filesystem::temp_directory_path().string() + "/zazeduv-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void makeFolders(const std::string& path) {
  std::filesystem::create_directories(path);
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::filesystem::path p(path);
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

bool fileExists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

namespace {

ChildResult collect(int readEnd, pid_t child) {
  ChildResult result;
  char chunk[65536];
  for (;;) {
    ssize_t n = ::read(readEnd, chunk, sizeof chunk);
    if (n > 0) {
      result.console.append(chunk, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  ::close(readEnd);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    result.exitStatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

}  // namespace

ChildResult runInChild(const std::function<void()>& body, const std::string& workDir) {
  std::fflush(nullptr);
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) throw std::runtime_error("pipe failed");
  pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    ::close(pipeEnds[0]);
    ::dup2(pipeEnds[1], STDOUT_FILENO);
    ::close(pipeEnds[1]);
    if (!workDir.empty() && ::chdir(workDir.c_str()) != 0) _exit(125);
    body();
    _exit(0);
  }
  ::close(pipeEnds[1]);
  return collect(pipeEnds[0], child);
}

void inFolder(const std::string& folder, const std::function<void()>& body) {
  ChildResult child = runInChild(
      [&] {
        body();
        std::fflush(stdout);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      folder);
  EXPECT_EQ(child.exitStatus, 0) << child.console;
}

std::string statusText(const textfile::ServiceResult& result) {
  std::string text;
  if (result.status.code[0] == '9') {
    text = "9/" + std::to_string(static_cast<unsigned char>(result.status.code[1]));
  } else {
    text = std::string(result.status.code, 2);
  }
  return text + " ret " + std::to_string(result.returnValue);
}

ChildResult runProgram(const std::string& workDir, int timeoutSeconds) {
  return runInChild(
      [&] {
        int devNull = ::open("/dev/null", O_RDONLY);
        if (devNull >= 0) ::dup2(devNull, STDIN_FILENO);
        // A run that hangs is ended by the alarm and shows up as a signal.
        ::alarm(static_cast<unsigned>(timeoutSeconds));
        ::execl(ZAZEDUV_BINARY, ZAZEDUV_BINARY, static_cast<char*>(nullptr));
        _exit(126);
      },
      workDir);
}

}  // namespace testing_support
