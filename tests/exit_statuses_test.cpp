// The exit statuses that the README and the man page list are the ones the
// program can end with (exit_status.h): each status named in their tables
// is a status of the program's own, and each of the program's statuses is
// named there.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "textfile/exit_status.h"

namespace {

// A stop signal's status, 128 + N, as the tables write it.
constexpr int kSignalRow = -1;

std::set<int> programStatuses() {
  std::set<int> statuses;
  for (int status : textfile::kEveryExitStatus) {
    statuses.insert(status == textfile::kSignalStatusBase ? kSignalRow : status);
  }
  return statuses;
}

std::string sourceFile(const std::string& name) {
  std::ifstream in(std::string(ZAZEDUV_SOURCE_DIR) + "/" + name);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The statuses of one cell: "30", "142, 147, 148", "128 + N" or "128+N".
void addStatuses(std::string cell, std::set<int>& statuses) {
  std::erase(cell, ' ');
  std::erase(cell, '"');
  if (cell == "128+N") {
    statuses.insert(kSignalRow);
    return;
  }
  std::istringstream parts(cell);
  std::string part;
  while (std::getline(parts, part, ',')) {
    ASSERT_FALSE(part.empty()) << cell;
    for (char c : part) ASSERT_TRUE(std::isdigit(static_cast<unsigned char>(c))) << cell;
    statuses.insert(std::stoi(part));
  }
}

// The first cells of the table of statuses below the heading, in markdown:
// the first table there whose first column is "status".
std::set<int> readmeTable(const std::string& readme, const std::string& heading) {
  std::set<int> statuses;
  std::size_t at = readme.find("\n" + heading + "\n");
  EXPECT_NE(at, std::string::npos) << heading;
  if (at == std::string::npos) return statuses;
  at = readme.find("\n| status |", at);
  EXPECT_NE(at, std::string::npos) << heading;
  if (at == std::string::npos) return statuses;
  std::istringstream lines(readme.substr(at + 1));
  std::string line;
  std::getline(lines, line);  // the header
  std::getline(lines, line);  // the rule
  while (std::getline(lines, line) && line.starts_with("| ")) {
    addStatuses(line.substr(2, line.find(" |", 2) - 2), statuses);
  }
  return statuses;
}

// The tags of the man page's EXIT STATUS section: the line after each .TP.
std::set<int> manPageStatuses(const std::string& page) {
  std::set<int> statuses;
  const std::size_t start = page.find(".SH \"EXIT STATUS\"\n");
  EXPECT_NE(start, std::string::npos);
  if (start == std::string::npos) return statuses;
  const std::size_t end = page.find("\n.SH ", start + 1);
  std::istringstream lines(page.substr(start, end - start));
  std::string line;
  bool tag = false;
  while (std::getline(lines, line)) {
    if (tag) {
      std::string cell = line.substr(line.find(' ') + 1);
      const std::size_t italic = cell.find(" N");
      if (italic != std::string::npos) cell.erase(italic, 1);
      addStatuses(cell, statuses);
    }
    tag = line.starts_with(".TP");
  }
  return statuses;
}

TEST(ExitStatuses, TheReadmeAndTheManPageListEveryStatusOfTheProgramAndNoOther) {
  const std::set<int> program = programStatuses();
  const std::string readme = sourceFile("README.md");
  EXPECT_EQ(readmeTable(readme, "### Exit status"), program);
  EXPECT_EQ(manPageStatuses(sourceFile("zazeduv.1")), program);
  // The troubleshooting table names only statuses the program has.
  for (int status : readmeTable(readme, "### Troubleshooting")) {
    EXPECT_EQ(program.count(status), 1u) << status;
  }
}

}  // namespace
