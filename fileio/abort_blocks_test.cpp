// The abort blocks of the six file access modules, byte for byte, and the
// exit status of the stopped run. Each case runs its requests in a child
// whose current directory is a scratch folder and compares everything the
// child wrote to the console. Console lines end with LF alone; the two
// status bytes go out raw, so the byte 13 of "not found" is a CR inside the
// status line.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fileio/module_template.h"
#include "fileio/modules.h"
#include "fileio/parameter_block.h"
#include "tests/support/abort_texts.h"
#include "tests/support/host_faults.h"
#include "tests/support/module_requests.h"
#include "tests/support/test_support.h"
#include "textfile/console.h"

namespace {

using fileio::BoardSettingsBlock;
using fileio::ConferenceNamesBlock;
using fileio::ConfigurationBlock;
using fileio::DirectoryFileBlock;
using fileio::DirectoryListBlock;
using fileio::ListingSourceBlock;
using testing_support::blockNamed;
using testing_support::invalidRequest;
using testing_support::moduleFailure;
using testing_support::nameFile;
using testing_support::readFile;
using testing_support::repeat;
using testing_support::ScratchFolder;
using testing_support::send;
using testing_support::serviceFailure;
using testing_support::writeFile;

void writeLine(DirectoryFileBlock& block, const std::string& text) {
  std::string record = text;
  record.resize(DirectoryFileBlock::kRecordWidth, ' ');
  std::memcpy(block.data.data(), record.data(), record.size());
  send(fileio::IODIR, block, "wrt");
}

struct AbortCase {
  const char* name;
  std::function<void(const ScratchFolder&)> setUp;  // files in the folder
  std::function<void()> requests;                   // run in the child, in the folder
  std::string console;
  int exitStatus;
  std::function<void(const ScratchFolder&)> check;  // the folder afterwards
};

void noFiles(const ScratchFolder&) {}

std::vector<AbortCase> invalidRequestCases() {
  return {
      {"IocnfWrtBeforeAnyCallExitsOne", noFiles,
       [] {
         auto block = blockNamed<ConfigurationBlock>("");
         send(fileio::IOCNF, block, "wrt");
       },
       invalidRequest("iocnf", "wrt"), 1, nullptr},
      {"IodatUpperCaseOpn", noFiles,
       [] {
         auto block = blockNamed<BoardSettingsBlock>("PCBOARD.DAT");
         send(fileio::IODAT, block, "OPN");
       },
       invalidRequest("iodat", "OPN"), 1, nullptr},
      {"IocnmDopOfWriterOnly", noFiles,
       [] {
         auto block = blockNamed<ConferenceNamesBlock>("CNAMES");
         send(fileio::IOCNM, block, "dop");
       },
       invalidRequest("iocnm", "dop"), 1, nullptr},
      {"IolstOneLetterOff", noFiles,
       [] {
         auto block = blockNamed<DirectoryListBlock>("DIR.LST");
         send(fileio::IOLST, block, "opm");
       },
       invalidRequest("iolst", "opm"), 1, nullptr},
      // The marker left by the last read, sent back as it stands.
      {"IoqvfEndOfFileMarkerSentBack",
       [](const ScratchFolder& f) { writeFile(f.at("QVFILES.BBS"), "one line\r\n"); },
       [] {
         auto block = blockNamed<ListingSourceBlock>("QVFILES.BBS");
         send(fileio::IOQVF, block, "opn");
         send(fileio::IOQVF, block, "red");
         send(fileio::IOQVF, block, "red");
         fileio::IOQVF(block);
       },
       invalidRequest("ioqvf", "\xFF\xFF\xFF"), 1, nullptr},
      // No file operation is attempted: the file is still there.
      {"IodirUpperCaseDelTouchesNoFile",
       [](const ScratchFolder& f) { writeFile(f.at("DIR1"), "kept\r\n"); },
       [] {
         auto block = blockNamed<DirectoryFileBlock>("DIR1");
         send(fileio::IODIR, block, "DEL");
       },
       invalidRequest("iodir", "DEL"), 1,
       [](const ScratchFolder& f) { EXPECT_EQ(readFile(f.at("DIR1")), "kept\r\n"); }},
      // The exit status is the return value of the module's last service
      // call: 13 from the silent delete.
      {"IodirInvalidAfterSilentDeleteExits13", noFiles,
       [] {
         auto block = blockNamed<DirectoryFileBlock>("DIR1");
         send(fileio::IODIR, block, "del");
         send(fileio::IODIR, block, "xyz");
       },
       invalidRequest("iodir", "xyz"), 13, nullptr},
      // A stopped run leaves the DIR listing file as it was: the lines
      // written so far go with the temporary file.
      {"IodirAbortKeepsTheOldFile",
       [](const ScratchFolder& f) { writeFile(f.at("DIR1"), "old\r\n"); },
       [] {
         auto block = blockNamed<DirectoryFileBlock>("DIR1");
         send(fileio::IODIR, block, "opi");
         writeLine(block, "line one");
         writeLine(block, "line two");
         send(fileio::IODIR, block, "Wrt");
       },
       invalidRequest("iodir", "Wrt"), 1,
       [](const ScratchFolder& f) {
         EXPECT_EQ(readFile(f.at("DIR1")), "old\r\n");
         EXPECT_EQ(testing_support::entriesOf(f.path()), std::vector<std::string>{"DIR1"});
       }},
  };
}

// A missing file is status "9" and the byte 13; the exit status is 13.
std::vector<AbortCase> openFailureCases() {
  return {
      {"IocnfMissingConfigurationShowsDataset", noFiles,
       [] {
         auto block = blockNamed<ConfigurationBlock>("");
         send(fileio::IOCNF, block, "opn");
       },
       moduleFailure("iocnf", 13, "Dataset = zazeduv.cnf ", "Error during open", false), 13,
       nullptr},
      {"IodatMissingFile", noFiles,
       [] {
         auto block = blockNamed<BoardSettingsBlock>("C:\\PCB\\PCBOARD.DAT");
         send(fileio::IODAT, block, "opn");
       },
       moduleFailure("iodat", 13, "", "Error during open", false), 13, nullptr},
      // A name length past the 30-character field names no file.
      {"IodatNameLengthAboveFieldFailsOpen",
       [](const ScratchFolder& f) { writeFile(f.at("PCBOARD.DAT"), "x\r\n"); },
       [] {
         auto block = blockNamed<BoardSettingsBlock>("PCBOARD.DAT");
         fileio::storeNumber(block.data.data() + BoardSettingsBlock::kNameWidth, 31);
         send(fileio::IODAT, block, "opn");
       },
       moduleFailure("iodat", 13, "", "Error during open", false), 13, nullptr},
      {"IocnmMissingFile", noFiles,
       [] {
         auto block = blockNamed<ConferenceNamesBlock>("C:\\PCB\\CNAMES");
         send(fileio::IOCNM, block, "opn");
       },
       moduleFailure("iocnm", 13, "", "Error during open", false), 13, nullptr},
      {"IolstMissingFile", noFiles,
       [] {
         auto block = blockNamed<DirectoryListBlock>("C:\\PCB\\DIR.LST");
         send(fileio::IOLST, block, "opn");
       },
       moduleFailure("iolst", 13, "", "Error during open", false), 13, nullptr},
      {"IoqvfMissingFileHasNoDsnLine", noFiles,
       [] {
         auto block = blockNamed<ListingSourceBlock>("C:\\FILES\\QVFILES.BBS");
         send(fileio::IOQVF, block, "opn");
       },
       moduleFailure("ioqvf", 13, "", "Error during open", false), 13, nullptr},
      {"IodirOpiInMissingFolder", noFiles,
       [] {
         auto block = blockNamed<DirectoryFileBlock>("C:\\NOWHERE\\DIR1");
         send(fileio::IODIR, block, "opi");
       },
       moduleFailure("iodir", 13, "", "Error during open", false), 13, nullptr},
      // The delete step passes on "not found"; the open step does not.
      {"IodirDopInMissingFolderFailsAtOpen", noFiles,
       [] {
         auto block = blockNamed<DirectoryFileBlock>("C:\\NOWHERE\\DIR1");
         send(fileio::IODIR, block, "dop");
       },
       moduleFailure("iodir", 13, "", "Error during open", false), 13, nullptr},
  };
}

// Read failures end with 41 slashes. A last line without its CR is "9" and
// 18; a read with no file open for input is "9" and 147.
std::vector<AbortCase> readFailureCases() {
  return {
      {"IocnfLastLineWithoutCrHasNoDatasetLine",
       [](const ScratchFolder& f) { writeFile(f.at("zazeduv.cnf"), "line\r\nno end"); },
       [] {
         auto block = blockNamed<ConfigurationBlock>("");
         send(fileio::IOCNF, block, "opn");
         send(fileio::IOCNF, block, "red");
         send(fileio::IOCNF, block, "red");
       },
       moduleFailure("iocnf", 18, "", "Error during Configuration File read", true), 18, nullptr},
      {"IodatEndOfTextInsideLine",
       [](const ScratchFolder& f) { writeFile(f.at("PCBOARD.DAT"), "abc\x1A\r\n"); },
       [] {
         auto block = blockNamed<BoardSettingsBlock>("PCBOARD.DAT");
         send(fileio::IODAT, block, "opn");
         send(fileio::IODAT, block, "red");
       },
       moduleFailure("iodat", 18, "", "Error during PCBOARD.DAT read", true), 18, nullptr},
      {"IocnmReadBeforeAnyOpen", noFiles,
       [] {
         auto block = blockNamed<ConferenceNamesBlock>("CNAMES");
         send(fileio::IOCNM, block, "red");
       },
       moduleFailure("iocnm", 147, "", "Error during CNAMES read", true), 147, nullptr},
      {"IolstReadAfterClose",
       [](const ScratchFolder& f) { writeFile(f.at("DIR.LST"), repeat('r', 96)); },
       [] {
         auto block = blockNamed<DirectoryListBlock>("DIR.LST");
         send(fileio::IOLST, block, "opn");
         send(fileio::IOLST, block, "cls");
         send(fileio::IOLST, block, "red");
       },
       moduleFailure("iolst", 147, "", "Error during DIR.LST read", true), 147, nullptr},
      // "dsn = " shows the 43-character name of the last open, although the
      // reads have long overwritten it in the block.
      {"IoqvfReadFailureShowsNameOfLastOpen",
       [](const ScratchFolder& f) {
         writeFile(f.at("C/FILES/ONE/QVFILES.BBS"), "first source\r\n");
         writeFile(f.at("C/FILES/TWO/QVFILES.BBS"), "1\r\n2\r\n3\r\n4\r\nfifth without end");
       },
       [] {
         auto block = blockNamed<ListingSourceBlock>("C:\\FILES\\ONE\\QVFILES.BBS");
         send(fileio::IOQVF, block, "opn");
         send(fileio::IOQVF, block, "red");
         send(fileio::IOQVF, block, "red");
         send(fileio::IOQVF, block, "cls");
         nameFile(block, "C:\\FILES\\TWO\\QVFILES.BBS");
         send(fileio::IOQVF, block, "opn");
         for (int line = 1; line <= 5; ++line) send(fileio::IOQVF, block, "red");
       },
       moduleFailure("ioqvf", 18,
                     "dsn = " + std::string("C:\\FILES\\TWO\\QVFILES.BBS") + repeat(' ', 43 - 24),
                     "Error during QVFILES.BBS read", true),
       18, nullptr},
      {"IodirRedIsRefused", noFiles,
       [] {
         auto block = blockNamed<DirectoryFileBlock>("DIR1");
         send(fileio::IODIR, block, "opi");
         send(fileio::IODIR, block, "red");
       },
       moduleFailure("iodir", 147, "", "Error during DIR read", true), 147, nullptr},
  };
}

// Every failed write says "Error during first write", the first of a file or
// any later one. A write to a file open for input is "9" and 148.
std::vector<AbortCase> writeFailureCases() {
  return {
      {"IodatWrtToReader",
       [](const ScratchFolder& f) { writeFile(f.at("PCBOARD.DAT"), "setting\r\n"); },
       [] {
         auto block = blockNamed<BoardSettingsBlock>("PCBOARD.DAT");
         send(fileio::IODAT, block, "opn");
         send(fileio::IODAT, block, "red");
         send(fileio::IODAT, block, "wrt");
       },
       moduleFailure("iodat", 148, "", "Error during first write", false), 148,
       [](const ScratchFolder& f) { EXPECT_EQ(readFile(f.at("PCBOARD.DAT")), "setting\r\n"); }},
      {"IoqvfWrtToReaderHasNoDsnLine",
       [](const ScratchFolder& f) { writeFile(f.at("QVFILES.BBS"), "entry\r\n"); },
       [] {
         auto block = blockNamed<ListingSourceBlock>("QVFILES.BBS");
         send(fileio::IOQVF, block, "opn");
         send(fileio::IOQVF, block, "red");
         send(fileio::IOQVF, block, "wrt");
       },
       moduleFailure("ioqvf", 148, "", "Error during first write", false), 148, nullptr},
      {"IodirWrtWithoutOpen", noFiles,
       [] {
         auto block = blockNamed<DirectoryFileBlock>("DIR1");
         writeLine(block, "nowhere to go");
       },
       moduleFailure("iodir", 148, "", "Error during first write", false), 148, nullptr},
      // "opo" lets "not found" pass and leaves no file open behind it.
      {"IodirOpoInMissingFolderPassesThenWrtFails", noFiles,
       [] {
         auto block = blockNamed<DirectoryFileBlock>("C:\\NOWHERE\\DIR1");
         send(fileio::IODIR, block, "opo");
         writeLine(block, "heading");
       },
       moduleFailure("iodir", 148, "", "Error during first write", false), 148, nullptr},
      // The disk takes no byte. The lines fill the service's buffer; the
      // write that has to hand it on fails with no room, "9" and 7.
      {"IodirLaterWriteIntoFullDiskSaysFirstWrite", noFiles,
       [] {
         auto block = blockNamed<DirectoryFileBlock>("FULL.DIR");
         send(fileio::IODIR, block, "opi");
         testing_support::failHostCall(testing_support::HostCall::kWrite, ENOSPC, 1, 10000);
         const int progress = ::open("progress", O_WRONLY | O_CREAT | O_TRUNC, 0644);
         for (int line = 1; line <= 5000; ++line) {
           char count[9];
           std::snprintf(count, sizeof count, "%8d", line);
           if (::pwrite(progress, count, 8, 0) != 8) return;
           writeLine(block, repeat('x', 78));
         }
       },
       moduleFailure("iodir", 7, "", "Error during first write", false), 7,
       [](const ScratchFolder& f) {
         EXPECT_GT(std::stoi(readFile(f.at("progress"))), 1) << "failed at a later line";
       }},
  };
}

// Close failures: 42 slashes and no extra line of any module.
std::vector<AbortCase> closeAndDeleteCases() {
  return {
      {"IocnfCloseBeforeOpenHasNoDatasetLine", noFiles,
       [] {
         auto block = blockNamed<ConfigurationBlock>("");
         send(fileio::IOCNF, block, "cls");
       },
       moduleFailure("iocnf", 142, "", "Error during close", false), 142, nullptr},
      {"IoqvfSecondCloseHasNoDsnLine",
       [](const ScratchFolder& f) { writeFile(f.at("QVFILES.BBS"), ""); },
       [] {
         auto block = blockNamed<ListingSourceBlock>("QVFILES.BBS");
         send(fileio::IOQVF, block, "opn");
         send(fileio::IOQVF, block, "cls");
         send(fileio::IOQVF, block, "cls");
       },
       moduleFailure("ioqvf", 142, "", "Error during close", false), 142, nullptr},
      // The buffered line reaches the host only at the close, which fails.
      {"IodirCloseIntoFullDisk", noFiles,
       [] {
         auto block = blockNamed<DirectoryFileBlock>("FULL.DIR");
         send(fileio::IODIR, block, "opi");
         writeLine(block, "heading");
         testing_support::failHostCall(testing_support::HostCall::kWrite, ENOSPC);
         send(fileio::IODIR, block, "cls");
       },
       moduleFailure("iodir", 7, "", "Error during close", false), 7, nullptr},
      // Deleting a missing file prints nothing; the run goes on.
      {"IodirDelOfMissingFileIsSilent", noFiles,
       [] {
         auto block = blockNamed<DirectoryFileBlock>("DIR1");
         send(fileio::IODIR, block, "del");
         send(fileio::IODIR, block, "opi");
         send(fileio::IODIR, block, "cls");
       },
       "", 0, [](const ScratchFolder& f) { EXPECT_EQ(readFile(f.at("DIR1")), ""); }},
      // A folder where the DIR listing file should be is refused, "9" and 37.
      {"IodirDelOfFolderFails",
       [](const ScratchFolder& f) { testing_support::makeFolders(f.at("DIR1")); },
       [] {
         auto block = blockNamed<DirectoryFileBlock>("DIR1");
         send(fileio::IODIR, block, "del");
       },
       moduleFailure("iodir", 37, "", "Error during delete of the data file", false), 37, nullptr},
      {"IodirDopOfFolderFailsAtDelete",
       [](const ScratchFolder& f) { testing_support::makeFolders(f.at("DIR1")); },
       [] {
         auto block = blockNamed<DirectoryFileBlock>("DIR1");
         send(fileio::IODIR, block, "dop");
       },
       moduleFailure("iodir", 37, "", "Error during delete of the data file", false), 37, nullptr},
  };
}

// Names the case in test listings in place of a dump of its bytes.
void PrintTo(const AbortCase& c, std::ostream* out) {
  *out << c.name;
}

// The number in the status line is the value of the second byte, not the
// digit it spells: a status "30" shows 048.
std::vector<AbortCase> statusNumberCases() {
  return {
      {"CharacterZeroShowsAs048", noFiles,
       [] {
         fileio::ModuleSettings settings{};
         settings.banner = "********  iodat  ********";
         settings.binaryLabel = "   (Binary = ";
         settings.readFailureLine = "Error during PCBOARD.DAT read";
         fileio::serviceFailureAbort(settings, textfile::FileStatus{{'3', '0'}},
                                     textfile::FailedStep::kRead, nullptr, 0, 30,
                                     textfile::FileDescription{}, textfile::kNoHandle);
       },
       serviceFailure("iodat", '3', '0', "", "Error during PCBOARD.DAT read", true), 30, nullptr},
  };
}

class AbortBlock : public ::testing::TestWithParam<AbortCase> {};

TEST_P(AbortBlock, ConsoleBytesAndExitStatus) {
  const AbortCase& c = GetParam();
  ScratchFolder folder;
  c.setUp(folder);
  ASSERT_FALSE(HasFatalFailure());
  const testing_support::ChildResult child = testing_support::runInChild(
      [&] {
        c.requests();
        textfile::consoleFlush();
      },
      folder.path());
  EXPECT_EQ(child.signal, 0);
  EXPECT_EQ(child.console, c.console);
  EXPECT_EQ(child.exitStatus, c.exitStatus);
  if (c.check) c.check(folder);
}

std::string caseName(const ::testing::TestParamInfo<AbortCase>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(InvalidRequest, AbortBlock, ::testing::ValuesIn(invalidRequestCases()),
                         caseName);
INSTANTIATE_TEST_SUITE_P(OpenFailure, AbortBlock, ::testing::ValuesIn(openFailureCases()),
                         caseName);
INSTANTIATE_TEST_SUITE_P(ReadFailure, AbortBlock, ::testing::ValuesIn(readFailureCases()),
                         caseName);
INSTANTIATE_TEST_SUITE_P(WriteFailure, AbortBlock, ::testing::ValuesIn(writeFailureCases()),
                         caseName);
INSTANTIATE_TEST_SUITE_P(StatusNumber, AbortBlock, ::testing::ValuesIn(statusNumberCases()),
                         caseName);
INSTANTIATE_TEST_SUITE_P(CloseAndDelete, AbortBlock, ::testing::ValuesIn(closeAndDeleteCases()),
                         caseName);

}  // namespace
