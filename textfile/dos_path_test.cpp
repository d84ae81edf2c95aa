// Taking a DOS name apart: drive, components and climbs from the name's
// bytes alone, with no disk looked at; and the names that name no file.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "textfile/dos_path.h"
#include "textfile/status.h"

namespace {

using textfile::DosPath;
using textfile::parseDosPath;

// What a parse gives, in one line: "drive|climbs|part/part/..." or the
// status number of a refusal.
std::string partsOf(const std::string& field, std::size_t width, std::size_t length) {
  DosPath path;
  const unsigned char status = parseDosPath(field.data(), static_cast<std::uint16_t>(width),
                                            static_cast<std::uint16_t>(length), path);
  if (status != 0) return "status " + std::to_string(status);
  std::string text = path.drive == 0 ? "-" : std::string(1, path.drive);
  text += '|';
  text += std::to_string(path.climbs);
  text += '|';
  for (std::size_t i = 0; i < path.count; ++i) {
    if (i > 0) text += "/";
    text.append(path.parts[i].text, path.parts[i].length);
  }
  return text;
}

std::string partsOf(const std::string& name) {
  return partsOf(name, name.size(), name.size());
}

struct PathCase {
  std::string name;
  std::string parts;
};

TEST(DosPath, NamesTakenApart) {
  const std::vector<PathCase> cases = {
      // A drive, in either case, either separator, doubled ones as one.
      {"C:\\PCB\\CNAMES", "C|0|PCB/CNAMES"},
      {"c:/pcb\\cnames", "c|0|pcb/cnames"},
      {"C:\\\\PCB\\\\\\CNAMES\\", "C|0|PCB/CNAMES"},
      {"C:PCB\\CNAMES", "C|0|PCB/CNAMES"},
      {"D:", "D|0|"},
      {"D:\\", "D|0|"},
      // Rooted without a drive: drive C; a colon elsewhere is a name's byte.
      {"\\PCB\\CNAMES", "C|0|PCB/CNAMES"},
      {"/CNAMES", "C|0|CNAMES"},
      {"1:CNAMES", "-|0|1:CNAMES"},
      {"PCB\\C:X", "-|0|PCB/C:X"},
      // Relative; trailing spaces dropped, inner ones kept.
      {"CNAMES", "-|0|CNAMES"},
      {"CNAMES   ", "-|0|CNAMES"},
      {"MY DIR\\A B", "-|0|MY DIR/A B"},
      // "." and "..", first to last.
      {".\\CNAMES\\.", "-|0|CNAMES"},
      {"A\\..\\B", "-|0|B"},
      {"A\\B\\..\\..\\C", "-|0|C"},
      {"X\\..", "-|0|"},
      {"..\\..\\X", "-|2|X"},
      {"A\\..\\..\\X", "-|1|X"},
      {"..\\A\\..\\..\\X", "-|2|X"},
      {"...\\X", "-|0|.../X"},
      // ".." at a drive's root stays there.
      {"C:\\..\\X", "C|0|X"},
      {"C:..\\..\\X\\..\\Y", "C|0|Y"},
      {"\\..\\X", "C|0|X"},
  };
  for (const PathCase& c : cases) {
    EXPECT_EQ(partsOf(c.name), c.parts) << c.name;
  }
}

TEST(DosPath, NamesThatNameNoFile) {
  const std::string notFound = "status " + std::to_string(textfile::kNotFound);
  EXPECT_EQ(partsOf(""), notFound);
  EXPECT_EQ(partsOf("    "), notFound);
  EXPECT_EQ(partsOf(std::string("CN\0MES", 6)), notFound);
  // The name's length past its field's width.
  EXPECT_EQ(partsOf("CNAMES", 5, 6), notFound);
  // Only the name's length of the field counts: a NUL or more behind it
  // is not the name's.
  EXPECT_EQ(partsOf(std::string("CNAMES\0XYZ", 10), 10, 6), "-|0|CNAMES");
  EXPECT_EQ(partsOf("CNAMESXYZ", 9, 6), "-|0|CNAMES");
}

TEST(DosPath, ComponentsUpToTheBound) {
  std::string most;
  for (std::size_t i = 0; i < textfile::kMaxDosComponents; ++i) most += "A\\";
  EXPECT_EQ(partsOf(most).substr(0, 6), "-|0|A/");
  EXPECT_EQ(partsOf(most + "B"), "status " + std::to_string(textfile::kHostFailure));
  // The bound counts the components left, not those that ".." undid.
  const std::string undone = partsOf(most + "..\\B");
  EXPECT_EQ(undone.substr(undone.size() - 4), "/A/B");
}

}  // namespace
