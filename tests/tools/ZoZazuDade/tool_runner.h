// Runs the built zo_zazu_dade program for end-to-end tests, and gives each test
// a fresh scratch directory.
#ifndef ZZD_TESTS_TOOLS_ZOZAZUDADE_TOOL_RUNNER_H_
#define ZZD_TESTS_TOOLS_ZOZAZUDADE_TOOL_RUNNER_H_

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zzd::testing {

struct ToolResult {
  int exit_status = -1;      // the process's exit code (255 for a task's -1); -1 if it did not exit
  std::string output;        // everything written to standard output, banner included
  std::string after_banner;  // output with the banner removed; empty if banner_ok is false
  bool banner_ok = false;    // output starts with a well-formed banner
};

// Runs the tool with these arguments (argv[0] is added) in directory cwd (the
// current one when empty). POSIXLY_CORRECT is removed from the environment unless
// posixly_correct is set, in which case it is set to "1"; the NAME=value texts of
// environment are added. LC_ALL is C unless environment sets it, so that the output
// does not depend on the locale of whoever runs the tests. Standard input is
// /dev/null.
ToolResult RunTool(const std::vector<std::string>& args, const std::string& cwd = "",
                   bool posixly_correct = false, const std::vector<std::string>& environment = {});

// True when text starts with the five banner prints; *rest receives what follows.
bool SplitBanner(const std::string& text, std::string* rest);

// Reads a whole file into a string; false when it cannot be read.
bool ReadFileBytes(const std::string& path, std::string* out);
// Writes a whole file, creating parent directories; fails the test on error.
void WriteFileBytes(const std::string& path, const std::string& bytes);

// A fixture whose scratch directory is made fresh for each test and removed after.
class ScratchTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Absolute path of the scratch directory, without a trailing '/'.
  const std::string& scratch() const { return scratch_; }
  // scratch() + "/" + relative
  std::string At(const std::string& relative) const { return scratch_ + "/" + relative; }

 private:
  std::string scratch_;
};

}  // namespace zzd::testing

#endif  // ZZD_TESTS_TOOLS_ZOZAZUDADE_TOOL_RUNNER_H_
