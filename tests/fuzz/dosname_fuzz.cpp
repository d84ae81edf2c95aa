// Fuzz target: DOS path names onto the host, over arbitrary name fields.
//
// The board's files name the files that the run opens, deletes and creates,
// so a name is the one thing in them that decides where the run writes.
// Whatever the bytes of a name field and its length, mapDosName must answer
// 0, 13 or 30, never read past the field (it lives in a heap block of
// exactly its width), and on 0 give a host path that is the name's own
// components, in order, with "." and ".." resolved:
//   - a name with a drive ("X:") or rooted at a separator stays inside its
//     drive folder (X, x, or C for a rooted name): no ".." at all;
//   - any other name is relative, with ".." only as its leading components;
//   - no empty component, no ".", nothing but '/' between components.
// Each component must equal the name's ignoring ASCII letter case (the
// service picks the spelling found on disk), and what the mapping says
// exists there must be what stat finds. A small tree with both C and c
// and folders of either case is made in the current folder at the start.
//
// Input layout: bytes 0-1 the name length (little-endian; when bit 15 is
// clear it is taken modulo the field width plus 2), byte 2 picks the field
// width (12, 30 or 43: zazeduv.cnf's own field, the name fields of the
// modules, IOQVF's), the rest is the field, filled up with spaces.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "textfile/dos_name.h"
#include "textfile/record_file.h"

namespace {

constexpr std::uint16_t kWidths[] = {12, 30, 43};

[[noreturn]] void fault(const char* what, const char* hostPath) {
  std::fprintf(stderr, "name fault: %s (host path \"%s\")\n", what, hostPath);
  std::abort();
}

bool isSeparator(char c) {
  return c == '\\' || c == '/';
}
bool isLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

void makeFile(const char* path) {
  if (std::FILE* file = std::fopen(path, "wb")) std::fclose(file);
}

// What the name resolves to: its drive (0 for a relative name), how many
// times it climbs above the current folder, and its components.
struct Resolved {
  char drive;
  std::size_t climbs;
  std::vector<std::string> parts;
};

Resolved resolve(const std::string& name) {
  Resolved resolved{0, 0, {}};
  std::size_t at = 0;
  if (name.size() >= 2 && name[1] == ':' && isLetter(name[0])) {
    resolved.drive = name[0];
    at = 2;
  } else if (isSeparator(name[0])) {
    resolved.drive = 'C';
  }
  while (at < name.size()) {
    std::size_t start = at;
    while (at < name.size() && !isSeparator(name[at])) ++at;
    std::string part = name.substr(start, at - start);
    if (at < name.size()) ++at;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!resolved.parts.empty()) {
        resolved.parts.pop_back();
      } else if (resolved.drive == 0) {
        ++resolved.climbs;
      }
      continue;
    }
    resolved.parts.push_back(part);
  }
  return resolved;
}

std::vector<std::string> componentsOf(const char* hostPath) {
  std::vector<std::string> parts;
  std::string part;
  for (const char* c = hostPath;; ++c) {
    if (*c == '/' || *c == '\0') {
      parts.push_back(part);
      part.clear();
      if (*c == '\0') break;
    } else {
      part += *c;
    }
  }
  return parts;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  for (const char* folder :
       {"C", "c", "C/PCB", "C/pcb", "C/Files", "c/files", "D", "files", "FILES"}) {
    ::mkdir(folder, 0755);
  }
  for (const char* file : {"C/PCB/CNAMES", "C/PCB/DIR.LST", "C/pcb/Dir.Lst", "C/Files/QVFILES.BBS",
                           "files/qvfiles.bbs", "D/x"}) {
    makeFile(file);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::uint16_t width = kWidths[data[2] % 3];
  std::uint16_t length = static_cast<std::uint16_t>(data[0] | (data[1] << 8));
  if ((length & 0x8000) == 0) length = static_cast<std::uint16_t>(length % (width + 2));
  std::unique_ptr<char[]> field(new char[width]);
  std::memset(field.get(), ' ', width);
  std::size_t body = size - 3 < width ? size - 3 : width;
  std::memcpy(field.get(), data + 3, body);

  static textfile::HostName host;
  std::memset(host.path, 'x', sizeof host.path);
  unsigned char answer = textfile::mapDosName(field.get(), width, length, host);
  const char* hostPath = host.path;
  if (answer != 0 && answer != textfile::kNotFound && answer != textfile::kHostFailure &&
      answer != textfile::kRefused) {
    fault("an answer the mapping may not give", "");
  }

  std::string name;
  if (length <= width) name.assign(field.get(), length);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  const bool unnamed = length > width || name.empty() || name.find('\0') != std::string::npos;
  if (unnamed && answer != textfile::kNotFound) fault("a name that names no file was mapped", "");
  if (answer != 0) return 0;

  if (std::memchr(hostPath, '\0', sizeof host.path) == nullptr) fault("no end to the path", "");
  struct stat info;
  const bool exists = ::stat(hostPath, &info) == 0;
  if (exists != host.exists) fault("what exists there is told wrong", hostPath);
  if (exists && (info.st_ino != host.info.st_ino || info.st_dev != host.info.st_dev)) {
    fault("the file told of is another", hostPath);
  }
  const Resolved resolved = resolve(name);
  const std::vector<std::string> parts = componentsOf(hostPath);
  if (resolved.drive == 0 && resolved.climbs == 0 && resolved.parts.empty()) {
    if (std::strcmp(hostPath, ".") != 0) fault("the current folder is not \".\"", hostPath);
    return 0;
  }
  std::size_t at = 0;
  if (resolved.drive != 0) {
    if (parts[0].size() != 1 || lower(parts[0][0]) != lower(resolved.drive)) {
      fault("the path does not start in its drive folder", hostPath);
    }
    at = 1;
  }
  for (std::size_t i = 0; i < resolved.climbs; ++i, ++at) {
    if (at >= parts.size() || parts[at] != "..") fault("a climb is missing", hostPath);
  }
  if (parts.size() - at != resolved.parts.size()) fault("components lost or added", hostPath);
  for (std::size_t i = 0; i < resolved.parts.size(); ++i, ++at) {
    const std::string& part = parts[at];
    if (part.empty() || part == "." || part == "..") fault("a stray component", hostPath);
    if (!sameIgnoringCase(part, resolved.parts[i])) fault("a component changed", hostPath);
  }
  return 0;
}
