// End-to-end tests of pack at its edges: exclusion patterns that would make a
// backtracking matcher hang or overflow its stack, several patterns at once, and
// inputs and outputs that are not what a plain run expects.

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "tools/ZoZazuDade/task_test_support.h"
#include "tools/ZoZazuDade/tool_runner.h"

namespace zzd::testing {
namespace {

// Far beyond what any of these runs needs, even under Wine or a sanitizer: a run
// still going then has hung, and the whole test program ends with a message
// rather than waiting for ever.
constexpr std::chrono::minutes kHangGuard(3);

ToolResult RunGuarded(const std::vector<std::string>& args) {
  auto run = std::async(std::launch::async, [args] { return RunTool(args); });
  if (run.wait_for(kHangGuard) != std::future_status::ready) {
    std::fprintf(stderr, "hang guard: the tool did not end within %d minutes\n",
                 static_cast<int>(kHangGuard.count()));
    std::fflush(stderr);
    std::_Exit(1);
  }
  return run.get();
}

class PackEdgesTest : public ScratchTest {
 protected:
  void MakeDirectory(const std::string& relative) {
    std::filesystem::create_directories(host::FsPath(At(relative)));
  }
  bool Exists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(host::FsPath(path), error);
  }
};

struct HostileCase {
  const char* pattern;
  std::string tree_file;  // relative, with '/'
  bool excluded;          // whether the pattern leaves that file out
};

// Each pattern costs a backtracking matcher time exponential in the path (or a
// stack as deep as the path); here each run simply ends, with the right verdict.
TEST_F(PackEdgesTest, HostilePatternsEndWithTheRightVerdict) {
  std::string deep;
  for (int level = 0; level < 24; ++level) deep += "d/";
  std::vector<HostileCase> cases = {
      {"(.*/)*build", deep + "build", true},
      {"(.*/)*build", deep + "built", false},
      {"(a*)*b", std::string(28, 'a'), false},
  };
#ifndef _WIN32
  // POSIX only: a relative path of 4,000 bytes; Windows forms none over 260
  // characters.
  std::string long_path;
  for (int level = 0; level < 20; ++level) long_path += std::string(199, 'x') + "/";
  cases.push_back({"((((((x|/))))))*q", long_path + "x", false});
  cases.push_back({"((((((x|/))))))*", long_path + "x", true});
#endif
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.pattern);
    std::filesystem::remove_all(host::FsPath(At("tree")));
    WriteFileBytes(At("tree/" + c.tree_file), "bytes");
    WriteFileBytes(At("tree/kept"), "k");
    std::string pattern = c.pattern;
    if (host::kWindows) {
      for (std::size_t at = 0; (at = pattern.find('/', at)) != std::string::npos; at += 2) {
        pattern.replace(at, 1, "\\\\");
      }
    }
    const std::string package = At("out.qvlib");
    std::filesystem::remove(host::FsPath(package));

    ToolResult result = RunGuarded({"-c", "-i", At("tree"), "-o", package, "--exclude", pattern});

    EXPECT_EQ(result.exit_status, 0) << result.output;
    bool packed = false;
    bool kept = false;
    for (const PackedItem& item : ReadPackage(package)) {
      packed = packed || item.name == c.tree_file;
      kept = kept || item.name == "kept";
    }
    EXPECT_EQ(packed, !c.excluded);
    EXPECT_TRUE(kept);
  }
}

TEST_F(PackEdgesTest, APathIsLeftOutWhenAnyOfSeveralPatternsMatchesIt) {
  WriteFileBytes(At("tree/a.gz"), "gz");
  WriteFileBytes(At("tree/python3.11/x.py"), "py");
  WriteFileBytes(At("tree/keep.txt"), "k");
  WriteFileBytes(At("tree/sub/b.gz"), "gz");
  const std::string package = At("out.qvlib");
  const std::string any_dir = host::kWindows ? "(.*\\\\)?" : "(.*/)?";

  ToolResult result = RunTool({"-c", "-i", At("tree"), "-o", package, "--exclude",
                               any_dir + ".*\\.gz", "--exclude=python3.*"});

  EXPECT_EQ(result.exit_status, 0) << result.output;
  std::vector<std::string> names;
  for (const PackedItem& item : ReadPackage(package)) names.push_back(item.name);
  EXPECT_EQ(names, (std::vector<std::string>{"keep.txt", "sub"}));
}

TEST_F(PackEdgesTest, PatternNoLinearEngineCanRunIsRefusedBeforeTheWalk) {
  WriteFileBytes(At("tree/a.txt"), "a");
  for (const char* pattern : {"(a)\\1", "a(?=b)", "(?!x).*", "a{2}", "x{1001}"}) {
    SCOPED_TRACE(pattern);
    const bool accepted = std::string(pattern) == "a{2}";
    ToolResult result = RunTool(
        {"-c", "-i", At("tree"), "-o", At("out.qvlib"), "--exclude=ok", "--exclude", pattern});

    if (accepted) {
      EXPECT_EQ(result.exit_status, 0);
      EXPECT_TRUE(Exists(At("out.qvlib")));
      std::filesystem::remove(host::FsPath(At("out.qvlib")));
      continue;
    }
    EXPECT_EQ(result.exit_status, 255);
    EXPECT_EQ(result.after_banner, std::string("Bad exclude pattern: ") + pattern + "\n");
    EXPECT_FALSE(Exists(At("out.qvlib")));
  }
}

#ifndef _WIN32
// POSIX only: standard error is captured by RunToolWith alone.
TEST_F(PackEdgesTest, RefusedPatternGivesItsReasonOnStandardError) {
  WriteFileBytes(At("tree/a.txt"), "a");
  ToolSetup setup;
  ToolResult result =
      RunToolWith({"-c", "-i", At("tree"), "-o", At("out.qvlib"), "--exclude=(a)\\1"}, setup);

  EXPECT_EQ(result.exit_status, 255);
  EXPECT_EQ(result.after_banner, "Bad exclude pattern: (a)\\1\n");
  EXPECT_EQ(result.error, "zo_zazu_dade: --exclude=(a)\\1: backreferences are not supported\n");
}
#endif  // !_WIN32

}  // namespace
}  // namespace zzd::testing
