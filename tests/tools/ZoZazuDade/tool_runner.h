// Runs the built zo_zazu_dade program for end-to-end tests; each test gets a fresh
// scratch directory from ScratchDirTest (support/scratch_dir.h).
#ifndef ZZD_TESTS_TOOLS_ZOZAZUDADE_TOOL_RUNNER_H_
#define ZZD_TESTS_TOOLS_ZOZAZUDADE_TOOL_RUNNER_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "support/scratch_dir.h"

namespace zzd::test_support {

struct ToolResult {
  // The low eight bits of the process's exit code, as a POSIX shell sees them (255
  // for a task's -1); -1 if it did not exit. On Windows, host_exit_code holds the
  // whole code (0xFFFFFFFF for a task's -1).
  int exit_status = -1;
  long long host_exit_code = -1;
  // Everything written to standard output, banner included. The C runtime of
  // Windows ends each line with "\r\n"; output holds it as "\n" (crlf_lines tells).
  std::string output;
  bool crlf_lines = false;   // Windows: every line feed came as "\r\n"
  std::string after_banner;  // output with the banner removed; empty if banner_ok is false
  bool banner_ok = false;    // output starts with a well-formed banner
  std::string error;         // everything written to standard error (RunToolWith, RunToolPiped)
  std::string raw_output;    // standard output byte for byte (RunToolPiped only)
  int signal = 0;            // the signal that ended the process, 0 if it exited
};

// How RunToolWith runs the tool, beyond its arguments.
struct ToolSetup {
  std::string cwd;                    // the current one when empty
  int stdout_fd = -1;                 // when >= 0: the tool's standard output, not captured
  std::string stdout_path;            // when set: opened for writing as standard output
  std::uint64_t memory_limit = 0;     // address space limit (RLIMIT_AS) in bytes; 0: none
  std::uint64_t file_size_limit = 0;  // file size limit (RLIMIT_FSIZE) in bytes; 0: none
  // When set and the tests run as root: the tool runs as the unprivileged user (see
  // platform/unprivileged_user.h), which must be able to reach the files it is given.
  bool unprivileged = false;
  // Called once the tool runs, before its output is read.
  std::function<void()> on_started;
  // Called after each piece of captured standard output, with all of it so far.
  std::function<void(const std::string&)> on_output;
};

// Runs the tool with these arguments (argv[0] is added) in directory cwd (the
// current one when empty). POSIXLY_CORRECT is removed from the environment unless
// posixly_correct is set, in which case it is set to "1"; the NAME=value texts of
// environment are added. LC_ALL is C unless environment sets it, so that the output
// does not depend on the locale of whoever runs the tests. Standard input is the
// null device. Arguments are UTF-8 text (on POSIX: the host's bytes); Windows hands
// them over in its ANSI code page.
ToolResult RunTool(const std::vector<std::string>& args, const std::string& cwd = "",
                   bool posixly_correct = false, const std::vector<std::string>& environment = {});

// Runs the tool as RunTool does, on both hosts, with standard input a pipe that
// carries input's bytes, and standard error captured too. raw_output holds
// standard output as the bytes that came; output and error have "\r\n" as "\n"
// on Windows.
ToolResult RunToolPiped(const std::vector<std::string>& args, const std::string& input,
                        const std::string& cwd = "");

// The program's path as RunTool hands it over, and as the tool sees its argv[0].
std::string ToolProgramPath();

#ifndef _WIN32
// POSIX only. As RunTool (POSIXLY_CORRECT removed, LC_ALL C), with the setup's redirections,
// limits and hooks; standard error is captured too.
ToolResult RunToolWith(const std::vector<std::string>& args, const ToolSetup& setup);
#endif

// True when text starts with the five banner prints; *rest receives what follows.
bool SplitBanner(const std::string& text, std::string* rest);

// Reads a whole file into a string; false when it cannot be read.
bool ReadFileBytes(const std::string& path, std::string* out);
// Writes a whole file, creating parent directories; fails the test on error.
void WriteFileBytes(const std::string& path, const std::string& bytes);

}  // namespace zzd::test_support

#endif  // ZZD_TESTS_TOOLS_ZOZAZUDADE_TOOL_RUNNER_H_
