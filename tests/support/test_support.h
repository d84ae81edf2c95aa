// Helpers shared by the tests: scratch folders on the real disk, whole-file
// reads and writes, and running code or the program in a child process with
// its console captured.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tests/support/board_files.h"
#include "textfile/record_file.h"

namespace testing_support {

// Whom a scratch folder must let through.
enum class Reach {
  kTestsUser,  // under the system's temporary folder (TMPDIR), as it is
  kEveryUser,  // under /tmp, mode 0755: a test that runs as another user
               // reaches it wherever the checkout and TMPDIR lie
};

// A fresh folder, removed with its contents when the object goes.
class ScratchFolder {
 public:
  explicit ScratchFolder(Reach reach = Reach::kTestsUser);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& path() const { return path_; }
  // Path of a file relative to the folder.
  std::string at(const std::string& relative) const { return path_ + "/" + relative; }

 private:
  std::string path_;
};

// Writes bytes to a file, creating the folders on the way.
void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);
// The names in a folder (hidden ones too), sorted.
std::vector<std::string> entriesOf(const std::string& folder);
void makeFolders(const std::string& path);

// What a child process left behind.
struct ChildResult {
  std::string console;  // everything written to standard output
  std::string errors;   // everything written to standard error
  int exitStatus = -1;  // the exit status, or -1 when killed by a signal
  int signal = 0;       // the signal that ended it, if any
};

// Reads a child's standard output and standard error to their ends, both at
// once so that neither pipe can fill up and stall the child, and closes them.
ChildResult readOutputs(int outputEnd, int errorEnd);
// Sets exitStatus or signal from what waitpid said of the child.
void noteEnd(int status, ChildResult& result);

// Runs body in a forked child whose standard output is captured and whose
// current directory is workDir (if not empty). The child exits with status 0
// when body returns. With a consoleFd, the child's standard output is that
// descriptor instead (a closed pipe, /dev/full), and console stays empty.
ChildResult runInChild(const std::function<void()>& body, const std::string& workDir = "",
                       int consoleFd = -1);

// Runs body in a child whose current directory is folder; the child's
// failed expectations come back in its console and fail the test here.
void inFolder(const std::string& folder, const std::function<void()>& body);
inline void inFolder(const ScratchFolder& folder, const std::function<void()>& body) {
  inFolder(folder.path(), body);
}

// A record file service answer as one line of text: "00 ret 0", "10 ret 0",
// "9/18 ret 18".
std::string statusText(const textfile::ServiceResult& result);

// Runs the built program in workDir with no arguments.
ChildResult runProgram(const std::string& workDir, int timeoutSeconds = 60);
// Runs the built program in workDir with the given arguments, and its
// standard output on consoleFd if one is given.
ChildResult runProgramWith(const std::string& workDir, const std::vector<std::string>& arguments,
                           int timeoutSeconds = 60, int consoleFd = -1);

// The bytes of a line of n copies of c.
inline std::string repeat(char c, std::size_t n) {
  return std::string(n, c);
}

using board_files::padded;

}  // namespace testing_support
