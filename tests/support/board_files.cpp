// The board's files as bytes (see board_files.h).
#include "tests/support/board_files.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "fileio/record_format.h"

namespace board_files {

// Turns lists of text lines and record fields into the exact bytes of board files, in memory, and
// leaves the disk to writeBoardFile. The settings and conference helpers put names into fixed
// lines of a list that dosText can then turn into bytes, while dirListRecord joins fields cut or
// filled to width by padded. A list too short for a fixed line keeps its length.
std::string padded(std::string text, std::size_t width, char fill) {
  text.resize(width, fill);
  return text;
}

std::string dosText(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

std::vector<std::string> settingsLines(std::vector<std::string> lines,
                                       const std::string& location) {
  if (lines.size() >= kLocationLine) lines[kLocationLine - 1] = location;
  return lines;
}

std::vector<std::string> conferenceGroup(const std::string& name, const std::string& dirList,
                                         std::vector<std::string> others) {
  if (others.size() >= kConferenceNameLine) others[kConferenceNameLine - 1] = name;
  if (others.size() >= kLocationLine) others[kLocationLine - 1] = dirList;
  return others;
}

std::string dirListRecord(const std::string& dirFile, const std::string& directory,
                          const std::string& description, char last) {
  // A field that is too long loses its tail, so the next one still starts at its own offset.
  std::string record = padded(dirFile, fileio::kDirFileNameWidth) +
                       padded(directory, fileio::kDirectoryPathWidth) +
                       padded(description, fileio::kDirDescriptionWidth) + last;
  static_assert(fileio::kDirFileNameWidth + fileio::kDirectoryPathWidth +
                    fileio::kDirDescriptionWidth + 1 ==
                fileio::kDirectoryListRecordLength);
  return record;
}

bool writeBoardFile(const std::string& path, const std::string& bytes) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  // A bare file name has no parent, so there is no folder to create.
  if (!parent.empty()) {
    std::error_code error;
    std::filesystem::create_directories(parent, error);
    if (error) {
      // create_directories reports through error, so its code is copied to errno, where callers
      // look.
      errno = error.value();
      return false;
    }
  }
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  // The file is closed even after a short write, and a failed close counts as failure because
  // buffered bytes may reach the disk only then.
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  const bool closed = std::fclose(file) == 0;
  return written && closed;
}

}  // namespace board_files
