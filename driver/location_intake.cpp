// Board location intake: line 31 of zazeduv.cnf locates PCBOARD.DAT (step
// 0020-PROCESS), and line 31 of PCBOARD.DAT locates CNAMES (the first half
// of step 0040-PROCESS). A location is the text in front of the first space
// of the line's 80 characters.
#include <cstring>

#include "driver/driver_fields.h"

namespace driver {
namespace {

using fileio::kClose;
using fileio::kOpen;

// The location intake shared by both steps: open the file (its name view,
// if any, already set), read up to line 31, close it, and take the location
// from line 31. Each failure stops the run with the step's own lines.
// fileName is the file's name as the board gives it, for standard error.
template <auto Module, class Block>
void takeLocation(Block& block, std::array<char, kSettingsLineWidth>& line,
                  std::string_view stepLine, std::string_view shortFileLine,
                  std::string_view noSpaceLine, std::string_view fileName, const char* shortWhy,
                  const char* noSpaceWhy) {
  RunFields& f = runFields;
  callModule<Module>(kOpen, block);
  for (std::size_t i = 0; i < kLocationLine; ++i)
    readSettingsLine<Module>(block, line, kLocationWidth);
  if (f.inputEof == kYes) abortRun(stepLine, shortFileLine, "settings file", fileName, shortWhy);
  std::memcpy(f.locationField.data(), line.data(), kLocationWidth);
  callModule<Module>(kClose, block);
  if (!extractLocation(f.locationField.data(), f.locationLength)) {
    abortRun(stepLine, noSpaceLine, "settings file", fileName, noSpaceWhy);
  }
}

}  // namespace

bool extractLocation(const char* line, std::uint16_t& length) {
  const std::size_t space = firstSpace(line, kLocationWidth);
  if (space == kLocationWidth) return false;
  length = static_cast<std::uint16_t>(space);
  return true;
}

void step0020Process() {
  // "CNAMES" in the problem line is the board's own text, kept letter for
  // letter although line 31 of zazeduv.cnf locates PCBOARD.DAT.
  takeLocation<fileio::IOCNF>(
      runFields.configurationBlock, runFields.configurationLine, "0020-PROCESS error",
      "Premature EOF on ZAZEDUV.CNF", "No space at end of CNAMES file definition", "zazeduv.cnf",
      "it ends before line 31, which locates PCBOARD.DAT",
      "line 31 holds no space in its 80 characters; the location of PCBOARD.DAT must be "
      "followed by a space");
}

void takeCnamesLocation() {
  RunFields& f = runFields;
  f.inputEof = kNo;
  fileio::setNameView(f.boardSettingsBlock, f.locationField.data(), f.locationLength);
  // The name is kept as the intake had it: the location overwrites the field.
  const std::array<char, kLocationWidth> boardSettingsName = f.locationField;
  const std::uint16_t boardSettingsNameLength = f.locationLength;
  // "PCBOAR0D" is the board's own text, kept letter for letter.
  takeLocation<fileio::IODAT>(
      f.boardSettingsBlock, f.boardSettingsLine, "0040-PROCESS error",
      "Premature EOF on PCBOARD.DAT", "No space at end of PCBOAR0D file definition",
      nameIn(boardSettingsName, boardSettingsNameLength),
      "it ends before line 31, which locates CNAMES",
      "line 31 holds no space in its 80 characters; the location of CNAMES must be followed by "
      "a space");
}

}  // namespace driver
