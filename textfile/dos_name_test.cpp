// DOS path names of the board's files onto the host: drive folders, rooted
// and relative paths, "." and "..", components matched without regard to
// letter case, and the names that name no file. The tests go through the
// record file service as the file access modules do, and tell which file a
// name reached by the first line it holds. Each runs in a child process whose
// current directory is a scratch folder holding a small board tree.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/status_texts.h"
#include "tests/support/test_support.h"
#include "textfile/record_file.h"

namespace {

using testing_support::entriesOf;
using testing_support::fileExists;
using testing_support::inFolder;
using testing_support::kNotFound;
using testing_support::kOk;
using testing_support::kRefused;
using testing_support::makeFolders;
using testing_support::readFile;
using testing_support::runInChild;
using testing_support::ScratchFolder;
using testing_support::statusText;
using testing_support::writeFile;
using textfile::FileDescription;
using textfile::Handle;
using textfile::Organisation;
using textfile::ServiceResult;

// The name is the first nameLength bytes of a field fieldWidth wide.
FileDescription named(const std::string& field, std::size_t fieldWidth, std::size_t nameLength) {
  return FileDescription{field.data(), static_cast<std::uint16_t>(fieldWidth),
                         static_cast<std::uint16_t>(nameLength), Organisation::kLineSequential, 80};
}

FileDescription named(const std::string& name) {
  return named(name, name.size(), name.size());
}

// The first line of the file that the name reaches, without its padding, or
// the status of the failed open or read.
std::string firstLine(const FileDescription& file) {
  Handle handle = textfile::kNoHandle;
  ServiceResult opened = textfile::openInput(file, handle);
  if (statusText(opened) != kOk) return statusText(opened);
  std::string area(80, ' ');
  std::uint16_t length = 0;
  ServiceResult read = textfile::readNext(handle, area.data(), length);
  textfile::closeFile(handle);
  if (statusText(read) != kOk) return statusText(read);
  return area.substr(0, area.find_last_not_of(' ') + 1);
}

std::string firstLine(const std::string& name) {
  return firstLine(named(name));
}

std::string createWith(const FileDescription& file, const std::string& text) {
  Handle handle = textfile::kNoHandle;
  ServiceResult opened = textfile::openOutput(file, handle);
  if (statusText(opened) != kOk) return statusText(opened);
  std::string area(80, ' ');
  area.replace(0, text.size(), text);
  ServiceResult written = textfile::writeRecord(handle, area.data());
  ServiceResult closed = textfile::closeFile(handle);
  if (statusText(written) != kOk) return statusText(written);
  return statusText(closed);
}

struct NameCase {
  std::string name;
  std::string reaches;  // the first line of the file reached, or the status
};

TEST(DosName, NamesReachTheFilesOfTheBoardTree) {
  ScratchFolder folder;
  const auto file = [&](const std::string& path, const std::string& line) {
    writeFile(folder.at(path), line + "\r\n");
  };
  file("C/PCB/CNAMES", "drive c cnames");
  file("C/CNAMES", "drive c root");
  file("CNAMES", "current folder");
  file("d/Board.Txt", "drive d board");
  file("C/Mixed/File.Dat", "mixed case");
  file("C/CASE/NAME", "upper");
  file("C/CASE/Name", "capital");
  file("C/CASE/name", "lower");
  file("C/TWIN/DIR/ONLYUP", "in DIR");
  file("C/TWIN/dir/ONLYLOW", "in dir");
  file("E", "a file, not a drive folder");
  file("C/CASE/\xe9t\xe9", "latin small");

  const std::vector<NameCase> cases = {
      // Drive folders, either case, and separators.
      {"C:\\PCB\\CNAMES", "drive c cnames"},
      {"c:\\pcb\\cnames", "drive c cnames"},
      {"C:/PCB/CNAMES", "drive c cnames"},
      {"C:\\PCB/CNAMES", "drive c cnames"},
      {"C:\\\\PCB\\\\\\CNAMES", "drive c cnames"},
      {"C:PCB\\CNAMES", "drive c cnames"},
      {"C:\\CNAMES", "drive c root"},
      {"C:CNAMES", "drive c root"},
      {"c:cnames", "drive c root"},
      {"D:\\BOARD.TXT", "drive d board"},
      {"d:board.txt", "drive d board"},
      // Rooted without a drive: drive C.
      {"\\PCB\\CNAMES", "drive c cnames"},
      {"/pcb/cnames", "drive c cnames"},
      {"\\CNAMES", "drive c root"},
      // Relative to the current directory.
      {"CNAMES", "current folder"},
      {"cnames", "current folder"},
      {".\\CNAMES", "current folder"},
      {"NOWHERE\\..\\CNAMES", "current folder"},
      // "." and "..", and ".." at a drive's root staying there.
      {"C:\\PCB\\..\\CNAMES", "drive c root"},
      {"C:\\.\\PCB\\.\\CNAMES", "drive c cnames"},
      {"C:\\..\\CNAMES", "drive c root"},
      {"C:\\PCB\\..\\..\\CNAMES", "drive c root"},
      {"C:\\..\\..\\PCB\\CNAMES", "drive c cnames"},
      {"\\..\\CNAMES", "drive c root"},
      // Components in any ASCII letter case: the exact spelling, else the
      // first in byte order; a folder chosen so is the only one looked into.
      {"C:\\MIXED\\FILE.DAT", "mixed case"},
      {"c:\\mixed\\file.dat", "mixed case"},
      {"C:\\CASE\\NAME", "upper"},
      {"C:\\CASE\\Name", "capital"},
      {"C:\\CASE\\name", "lower"},
      {"C:\\CASE\\nAME", "upper"},
      {"c:\\case\\naMe", "upper"},
      {"C:\\CASE\\\xe9T\xe9", "latin small"},
      {"C:\\CASE\\\xc9T\xc9", kNotFound},
      {"C:\\TWIN\\dir\\onlylow", "in dir"},
      {"C:\\TWIN\\Dir\\onlyup", "in DIR"},
      {"C:\\TWIN\\Dir\\ONLYLOW", kNotFound},
      // Trailing spaces are not part of the name.
      {"C:\\PCB\\CNAMES      ", "drive c cnames"},
      // Names that name no file.
      {"C:\\PCB\\NOFILE", kNotFound},
      {"C:\\NOPE\\CNAMES", kNotFound},
      {"Q:\\CNAMES", kNotFound},
      {"Q:CNAMES", kNotFound},
      {"E:\\CNAMES", kNotFound},
      {"C:\\PCB\\CNAMES\\X", kNotFound},
      {"", kNotFound},
      {"        ", kNotFound},
      {std::string("CNAMES\0", 7), kNotFound},
      {std::string("CN\0AMES", 7), kNotFound},
  };
  inFolder(folder.path(), [&] {
    for (const NameCase& c : cases) {
      SCOPED_TRACE("name \"" + c.name + "\"");
      EXPECT_EQ(firstLine(c.name), c.reaches);
    }
  });
}

TEST(DosName, DriveLetterPrefersFolderOfItsOwnCase) {
  ScratchFolder folder;
  writeFile(folder.at("C/WHO"), "upper drive\r\n");
  writeFile(folder.at("c/WHO"), "lower drive\r\n");
  inFolder(folder.path(), [] {
    EXPECT_EQ(firstLine("C:\\WHO"), "upper drive");
    EXPECT_EQ(firstLine("c:\\WHO"), "lower drive");
    EXPECT_EQ(firstLine("\\WHO"), "upper drive");
  });
}

TEST(DosName, RelativeDotDotClimbsAboveCurrentDirectory) {
  ScratchFolder folder;
  writeFile(folder.at("CNAMES"), "above\r\n");
  makeFolders(folder.at("WORK"));
  inFolder(folder.at("WORK"), [] {
    EXPECT_EQ(firstLine("..\\CNAMES"), "above");
    EXPECT_EQ(firstLine("..\\work\\..\\cnames"), "above");
    EXPECT_EQ(createWith(named("..\\UP.TXT"), "up"), kOk);
  });
  EXPECT_EQ(readFile(folder.at("UP.TXT")), "up\r\n");
}

TEST(DosName, NameLongerThanItsFieldNamesNoFile) {
  ScratchFolder folder;
  writeFile(folder.at("ABCDEF"), "six\r\n");
  writeFile(folder.at("ABC"), "three\r\n");
  inFolder(folder.path(), [] {
    const std::string field = "ABCDEF";
    // The six bytes name an existing file, but only three are the field's.
    EXPECT_EQ(firstLine(named(field, 3, 6)), kNotFound);
    EXPECT_EQ(createWith(named(field, 3, 6), "new"), kNotFound);
    EXPECT_EQ(statusText(textfile::deleteFile(named(field, 3, 6))), kNotFound);
    EXPECT_EQ(firstLine(named(field, 6, 6)), "six");
    EXPECT_EQ(firstLine(named(field, 6, 3)), "three");
    EXPECT_EQ(firstLine(named(field, 6, 0)), kNotFound);
  });
  EXPECT_EQ(readFile(folder.at("ABCDEF")), "six\r\n");
  EXPECT_EQ(readFile(folder.at("ABC")), "three\r\n");
}

TEST(DosName, OutputCreatesLastComponentAsWritten) {
  ScratchFolder folder;
  makeFolders(folder.at("Dir"));
  writeFile(folder.at("C/PCB/OUT.LST"), "old\r\n");
  inFolder(folder.path(), [] {
    EXPECT_EQ(createWith(named("DIR\\New.Txt"), "new in Dir"), kOk);
    EXPECT_EQ(createWith(named("c:\\pcb\\out.lst"), "replaced"), kOk);
    EXPECT_EQ(createWith(named("TRIMMED.TXT    "), "trimmed"), kOk);
    EXPECT_EQ(createWith(named("C:\\NOPE\\NEW.TXT"), "x"), kNotFound);
    EXPECT_EQ(createWith(named("Q:\\NEW.TXT"), "x"), kNotFound);
    EXPECT_EQ(createWith(named("C:\\PCB\\OUT.LST\\NEW.TXT"), "x"), kNotFound);
  });
  EXPECT_EQ(entriesOf(folder.at("Dir")), std::vector<std::string>{"New.Txt"});
  EXPECT_EQ(readFile(folder.at("Dir/New.Txt")), "new in Dir\r\n");
  // The new file takes the spelling of the name; the twin it replaces goes.
  EXPECT_EQ(entriesOf(folder.at("C/PCB")), std::vector<std::string>{"out.lst"});
  EXPECT_EQ(readFile(folder.at("C/PCB/out.lst")), "replaced\r\n");
  EXPECT_EQ(entriesOf(folder.path()), (std::vector<std::string>{"C", "Dir", "TRIMMED.TXT"}));
}

// A delete finds the file in any case, but removes nothing: the open for
// output that follows replaces it.
TEST(DosName, DeleteFindsTheFileInAnyCaseAndRemovesNothing) {
  ScratchFolder folder;
  writeFile(folder.at("C/PCB/OLD.LST"), "old\r\n");
  writeFile(folder.at("C/PCB/KEEP.LST"), "keep\r\n");
  inFolder(folder.path(), [] {
    EXPECT_EQ(statusText(textfile::deleteFile(named("c:\\pcb\\old.lst"))), kOk);
    EXPECT_EQ(statusText(textfile::deleteFile(named("C:\\PCB\\OLD.LST"))), kOk);
    EXPECT_EQ(statusText(textfile::deleteFile(named("C:\\PCB\\GONE.LST"))), kNotFound);
    EXPECT_EQ(statusText(textfile::deleteFile(named("C:\\NOPE\\KEEP.LST"))), kNotFound);
    EXPECT_EQ(statusText(textfile::deleteFile(named("C:\\PCB\\KEEP.LST\\X"))), kNotFound);
  });
  EXPECT_EQ(entriesOf(folder.at("C/PCB")), (std::vector<std::string>{"KEEP.LST", "OLD.LST"}));
  EXPECT_EQ(readFile(folder.at("C/PCB/OLD.LST")), "old\r\n");
}

// A listing must never destroy the file it is being made from: while a file
// is open for input, neither an open for output nor a delete may reach it,
// by any spelling or by another link to it.
TEST(DosName, FileOpenForInputIsRefusedForOutputAndDelete) {
  ScratchFolder folder;
  writeFile(folder.at("C/PCB/QVFILES.BBS"), "source\r\n");
  ASSERT_EQ(::link(folder.at("C/PCB/QVFILES.BBS").c_str(), folder.at("C/PCB/ALIAS.BBS").c_str()),
            0);
  inFolder(folder.path(), [] {
    const std::string source = "C:\\PCB\\QVFILES.BBS";
    Handle handle = textfile::kNoHandle;
    ASSERT_EQ(statusText(textfile::openInput(named(source), handle)), kOk);
    for (const char* name :
         {"C:\\PCB\\QVFILES.BBS", "c:\\pcb\\qvfiles.bbs", "C:\\PCB\\ALIAS.BBS"}) {
      SCOPED_TRACE(name);
      Handle output = textfile::kNoHandle;
      EXPECT_EQ(statusText(textfile::openOutput(named(name), output)), kRefused);
      EXPECT_EQ(statusText(textfile::deleteFile(named(name))), kRefused);
    }
    std::string area(80, ' ');
    std::uint16_t length = 0;
    EXPECT_EQ(statusText(textfile::readNext(handle, area.data(), length)), kOk);
    EXPECT_EQ(area.substr(0, 7), "source ");
    EXPECT_EQ(statusText(textfile::closeFile(handle)), kOk);
    // Once closed it is an ordinary file again.
    EXPECT_EQ(statusText(textfile::deleteFile(named("c:\\pcb\\alias.bbs"))), kOk);
    EXPECT_EQ(statusText(textfile::deleteFile(named(source))), kOk);
  });
  EXPECT_EQ(readFile(folder.at("C/PCB/QVFILES.BBS")), "source\r\n");
  EXPECT_EQ(readFile(folder.at("C/PCB/ALIAS.BBS")), "source\r\n");
}

}  // namespace
