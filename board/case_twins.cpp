// The check's warning of a listing source's case twins (case_twins.h).
#include "board/case_twins.h"

#include <cstdint>
#include <cstring>

#include "textfile/ascii_case.h"
#include "textfile/diagnostics.h"
#include "textfile/dry_run.h"
#include "textfile/host.h"

namespace board {
namespace {

using textfile::appendFileName;
using textfile::appendQuoted;
using textfile::appendQuotedInFolder;
using textfile::appendText;
using textfile::countCheckWarning;
using textfile::emitErrorLine;
using textfile::equalIgnoringCase;
using textfile::ErrorLine;
using textfile::FileDescription;
using textfile::FolderEntry;
using textfile::hostClose;
using textfile::HostName;
using textfile::hostNextFolderEntry;
using textfile::hostOpen;
using textfile::hostStartFolderRead;
using textfile::hostStatAt;
using textfile::kCurrentFolder;
using textfile::kMaxHostPath;
using textfile::kReadFolder;
using textfile::startCheckWarning;

bool newer(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

}  // namespace

void warnOfCaseTwins(const FileDescription& file, const HostName& host, const struct stat& info) {
  // Only a listing source is looked at: each lies in its directory's own
  // folder, read once for it, where the other files the run reads may share
  // one folder of thousands.
  if (file.role == nullptr || std::strcmp(file.role, "listing source") != 0) return;
  const char* last = textfile::lastComponent(host);
  const std::size_t lastLength = std::strlen(last);
  char path[kMaxHostPath];
  textfile::copyFolderPath(host, path);
  int folder = -1;
  // The source was read there: a folder gone since holds no twin.
  if (hostOpen(kCurrentFolder, path, kReadFolder, 0, folder) != 0) return;
  hostStartFolderRead(folder);
  FolderEntry entry;
  int readError = 0;
  while (hostNextFolderEntry(entry, readError)) {
    const char* name = entry.name;
    if (entry.nameLength != lastLength || std::memcmp(name, last, lastLength) == 0 ||
        !equalIgnoringCase(name, last, lastLength)) {
      continue;
    }
    struct stat twin;
    if (hostStatAt(folder, name, twin, true) != 0 || !S_ISREG(twin.st_mode)) continue;
    ErrorLine line;
    startCheckWarning(line);
    appendFileName(line, file);
    appendText(line, " has a case twin at host path ");
    appendQuotedInFolder(line, host.path, host.folderLength, name, lastLength);
    appendText(line, ": the run reads ");
    appendQuoted(line, host.path, std::strlen(host.path));
    if (newer(twin.st_mtim, info.st_mtim)) appendText(line, "; the twin is newer");
    emitErrorLine(line);
    countCheckWarning();
  }
  hostClose(folder);
}

}  // namespace board
