// End-to-end tests of pack at its edges: exclusion patterns that would make a
// backtracking matcher hang or overflow its stack, several patterns at once, and
// inputs and outputs that are not what a plain run expects.

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/unprivileged_user.h"
#include "tools/ZoZazuDade/task_test_support.h"
#include "tools/ZoZazuDade/tool_runner.h"

namespace zzd::test_support {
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

#ifndef _WIN32
std::string Header(const std::string& input, const std::string& output) {
  return "input:  " + input + "\noutput: " + output + "\n=================\n";
}
#endif

class PackEdgesTest : public ScratchDirTest {
 protected:
  void MakeDirectory(const std::string& relative) {
    std::filesystem::create_directories(host::FsPath(Path(relative)));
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
    std::filesystem::remove_all(host::FsPath(Path("tree")));
    WriteFileBytes(Path("tree/" + c.tree_file), "bytes");
    WriteFileBytes(Path("tree/kept"), "k");
    std::string pattern = c.pattern;
    if (host::kWindows) {
      for (std::size_t at = 0; (at = pattern.find('/', at)) != std::string::npos; at += 2) {
        pattern.replace(at, 1, "\\\\");
      }
    }
    const std::string package = Path("out.qvlib");
    std::filesystem::remove(host::FsPath(package));

    ToolResult result = RunGuarded({"-c", "-i", Path("tree"), "-o", package, "--exclude", pattern});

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
  WriteFileBytes(Path("tree/a.gz"), "gz");
  WriteFileBytes(Path("tree/python3.11/x.py"), "py");
  WriteFileBytes(Path("tree/keep.txt"), "k");
  WriteFileBytes(Path("tree/sub/b.gz"), "gz");
  const std::string package = Path("out.qvlib");
  const std::string any_dir = host::kWindows ? "(.*\\\\)?" : "(.*/)?";

  ToolResult result = RunTool({"-c", "-i", Path("tree"), "-o", package, "--exclude",
                               any_dir + ".*\\.gz", "--exclude=python3.*"});

  EXPECT_EQ(result.exit_status, 0) << result.output;
  std::vector<std::string> names;
  for (const PackedItem& item : ReadPackage(package)) names.push_back(item.name);
  EXPECT_EQ(names, (std::vector<std::string>{"keep.txt", "sub"}));
}

TEST_F(PackEdgesTest, PatternNoLinearEngineCanRunIsRefusedBeforeTheWalk) {
  WriteFileBytes(Path("tree/a.txt"), "a");
  for (const char* pattern : {"(a)\\1", "a(?=b)", "(?!x).*", "a{2}", "x{1001}"}) {
    SCOPED_TRACE(pattern);
    const bool accepted = std::string(pattern) == "a{2}";
    ToolResult result = RunTool(
        {"-c", "-i", Path("tree"), "-o", Path("out.qvlib"), "--exclude=ok", "--exclude", pattern});

    if (accepted) {
      EXPECT_EQ(result.exit_status, 0);
      EXPECT_TRUE(Exists(Path("out.qvlib")));
      std::filesystem::remove(host::FsPath(Path("out.qvlib")));
      continue;
    }
    EXPECT_EQ(result.exit_status, 255);
    EXPECT_EQ(result.after_banner, std::string("Bad exclude pattern: ") + pattern + "\n");
    EXPECT_FALSE(Exists(Path("out.qvlib")));
  }
}

#ifndef _WIN32
// POSIX only: standard error is captured by RunToolWith alone.
TEST_F(PackEdgesTest, RefusedPatternGivesItsReasonOnStandardError) {
  WriteFileBytes(Path("tree/a.txt"), "a");
  ToolSetup setup;
  ToolResult result =
      RunToolWith({"-c", "-i", Path("tree"), "-o", Path("out.qvlib"), "--exclude=(a)\\1"}, setup);

  EXPECT_EQ(result.exit_status, 255);
  EXPECT_EQ(result.after_banner, "Bad exclude pattern: (a)\\1\n");
  EXPECT_EQ(result.error, "zo_zazu_dade: --exclude=(a)\\1: backreferences are not supported\n");
}

TEST_F(PackEdgesTest, InputThatIsNoDirectoryGivesItsReason) {
  WriteFileBytes(Path("file.txt"), "f");
  ToolSetup setup;
  for (const char* input : {"missing", "file.txt"}) {
    SCOPED_TRACE(input);
    ToolResult result = RunToolWith({"-c", "-i", Path(input), "-o", Path("out.qvlib")}, setup);

    EXPECT_EQ(result.exit_status, 255);
    EXPECT_EQ(result.after_banner,
              Header(Path(input), Path("out.qvlib")) + "Add failed: " + Path(input) + "\n");
    EXPECT_EQ(result.error,
              "zo_zazu_dade: " + Path(input) + ": " +
                  (std::string(input) == "missing" ? "no such directory" : "not a directory") +
                  "\n");
    EXPECT_FALSE(Exists(Path("out.qvlib")));
  }
}

TEST_F(PackEdgesTest, OwnOutputInTheTreeIsLeftOutWithALineOnStandardError) {
  WriteFileBytes(Path("tree/a.txt"), "a");
  ToolSetup setup;
  setup.cwd = Path("tree");
  ToolResult first = RunToolWith({"-c", "-i", ".", "-o", "self.qvlib"}, setup);
  ASSERT_EQ(first.exit_status, 0);
  // The first run meets only the temporary file, under its own hidden name.
  EXPECT_NE(first.error.find(": left out: it is the package being written\n"), std::string::npos);
  EXPECT_EQ(first.error.find("self.qvlib"), std::string::npos);

  ToolResult second = RunToolWith({"-c", "-i", ".", "-o", "self.qvlib"}, setup);

  EXPECT_EQ(second.exit_status, 0);
  EXPECT_NE(second.error.find("zo_zazu_dade: self.qvlib: left out: it is the package being "
                              "written\n"),
            std::string::npos);
  EXPECT_EQ(second.after_banner.find("Add: self.qvlib"), std::string::npos);
  EXPECT_EQ(second.after_banner.find("Add: .zzd-"), std::string::npos);
  std::vector<std::string> names;
  for (const PackedItem& item : ReadPackage(Path("tree/self.qvlib"))) names.push_back(item.name);
  EXPECT_EQ(names, std::vector<std::string>{"a.txt"});
}

// A link inside the tree that leads to the output is left out too: the file, not
// its name, is compared.
TEST_F(PackEdgesTest, LinkToTheOwnOutputIsLeftOut) {
  WriteFileBytes(Path("tree/a.txt"), "a");
  WriteFileBytes(Path("out.qvlib"), "old");
  ASSERT_EQ(symlink("../out.qvlib", Path("tree/out.qvlib").c_str()), 0);

  ToolResult result = RunTool({"-c", "-i", Path("tree"), "-o", Path("out.qvlib")});

  EXPECT_EQ(result.exit_status, 0) << result.output;
  std::vector<std::string> names;
  for (const PackedItem& item : ReadPackage(Path("out.qvlib"))) names.push_back(item.name);
  EXPECT_EQ(names, std::vector<std::string>{"a.txt"});
}

// A sparse file larger than any package may be, which takes no room on disk; its
// size alone refuses it, so it is never read (a read would need more memory than
// the limit allows).
TEST_F(PackEdgesTest, FileOverThePackageLimitIsRefusedBeforeItIsRead) {
  WriteFileBytes(Path("tree/a.txt"), "a");
  const std::string big = Path("tree/big.bin");
  WriteFileBytes(big, "");
  ASSERT_EQ(truncate(big.c_str(), off_t{1200} << 20), 0);
  ToolSetup setup;
#if !defined(__SANITIZE_ADDRESS__)
  setup.memory_limit = std::uint64_t{512} << 20;
#endif

  ToolResult result = RunToolWith({"-c", "-i", Path("tree"), "-o", Path("out.qvlib")}, setup);

  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exit_status, 255);
  const std::string tail = "Add failed: big.bin\n";
  ASSERT_GE(result.after_banner.size(), tail.size());
  EXPECT_EQ(result.after_banner.substr(result.after_banner.size() - tail.size()), tail);
  EXPECT_EQ(result.error,
            "zo_zazu_dade: big.bin: file of 1258291200 bytes or more is over the package limit "
            "of 1 GiB\n");
  EXPECT_FALSE(Exists(Path("out.qvlib")));
}

// A writer blocked on opening a FIFO in the tree is released only when a reader
// opens it; pack must not be that reader.
TEST_F(PackEdgesTest, FifoInTheTreeIsRefusedWithoutBeingOpened) {
  WriteFileBytes(Path("tree/a.txt"), "a");
  const std::string fifo = Path("tree/pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    const int fd = open(fifo.c_str(), O_WRONLY);
    _exit(fd >= 0 ? 0 : 1);
  }

  ToolResult result = RunTool({"-c", "-i", Path("tree"), "-o", Path("out.qvlib")});

  EXPECT_EQ(result.exit_status, 255);
  EXPECT_NE(result.after_banner.find("Add failed: pipe\n"), std::string::npos);
  int status = 0;
  EXPECT_EQ(waitpid(writer, &status, WNOHANG), 0) << "the writer was released";
  // Release it now.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  EXPECT_GE(reader, 0);
  waitpid(writer, &status, 0);
  if (reader >= 0) close(reader);
}

// The names of the temporary files in directory.
std::vector<std::string> TemporaryFiles(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(".zzd-", 0) == 0) names.push_back(name);
  }
  return names;
}

// Each signal stops a pack while its lines wait on a full pipe, well into the
// walk: the temporary file goes, the earlier package stays, and the process ends
// by that very signal. SIGPIPE comes from the pipe's reader going away.
TEST_F(PackEdgesTest, SignalDuringPackLeavesNoTemporaryFile) {
  // More lines than the output buffer holds: the tool blocks on the pipe mid-walk.
  for (int i = 0; i < 6000; ++i) {
    WriteFileBytes(Path("tree/" + std::to_string(i) + std::string(200, 'n')), "x");
  }
  std::filesystem::create_directories(Path("out"));
  WriteFileBytes(Path("out/p.qvlib"), "earlier package");
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    SCOPED_TRACE(signal_number);
    int lines[2];
    // Close-on-exec, so that the tool holds no read end of its own.
    ASSERT_EQ(pipe2(lines, O_CLOEXEC), 0);
    ToolSetup setup;
    setup.stdout_fd = lines[1];
    bool blocked = false;
    setup.on_started = [&] {
      close(lines[1]);
      // The temporary file carries the tool's process number.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      pid_t pid = 0;
      while (std::chrono::steady_clock::now() < deadline) {
        int queued = 0;
        const std::vector<std::string> temporary = TemporaryFiles(Path("out"));
        if (!temporary.empty()) pid = std::atoi(temporary[0].c_str() + 5);
        if (pid > 0 && ioctl(lines[0], FIONREAD, &queued) == 0 && queued >= 65536) {
          blocked = true;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      if (signal_number == SIGPIPE) {
        close(lines[0]);
        lines[0] = -1;
      } else if (pid > 0) {
        kill(pid, signal_number);
      }
    };

    ToolResult result = RunToolWith({"-c", "-i", Path("tree"), "-o", Path("out/p.qvlib")}, setup);

    if (lines[0] >= 0) close(lines[0]);
    EXPECT_TRUE(blocked);
    EXPECT_EQ(result.signal, signal_number);
    EXPECT_EQ(TemporaryFiles(Path("out")), std::vector<std::string>{});
    std::string old;
    EXPECT_TRUE(ReadFileBytes(Path("out/p.qvlib"), &old));
    EXPECT_EQ(old, "earlier package");
  }
}

// The package that a run writes into a regular file, for comparing with what it
// writes elsewhere.
std::string PackageBytesOf(const std::string& tree, const std::string& scratch) {
  const std::string package = scratch + "/reference.qvlib";
  EXPECT_EQ(RunTool({"-c", "-i", tree, "-o", package}).exit_status, 0);
  std::string bytes;
  EXPECT_TRUE(ReadFileBytes(package, &bytes));
  std::filesystem::remove(package);
  return bytes;
}

TEST_F(PackEdgesTest, PackageToStandardOutputInAPipeFollowsTheLinesBeforeIt) {
  WriteFileBytes(Path("tree/a.txt"), "alpha");
  WriteFileBytes(Path("tree/d/b.txt"), "beta");
  const std::string expected = PackageBytesOf(Path("tree"), scratch());
  ToolSetup setup;  // standard output is a pipe

  ToolResult result = RunToolWith({"-c", "-i", Path("tree"), "-o", "/dev/stdout"}, setup);

  EXPECT_EQ(result.exit_status, 0) << result.after_banner;
  const std::string lines =
      Header(Path("tree"), "/dev/stdout") + "Add: d\nAdd: d/b.txt\nAdd: a.txt\n===============\n";
  const std::string lines_other_order =
      Header(Path("tree"), "/dev/stdout") + "Add: a.txt\nAdd: d\nAdd: d/b.txt\n===============\n";
  const std::string& before = result.after_banner.rfind(lines, 0) == 0 ? lines : lines_other_order;
  EXPECT_EQ(result.after_banner, before + expected + "Pack success\n");
}

TEST_F(PackEdgesTest, FifoOutputWaitsForItsReader) {
  WriteFileBytes(Path("tree/a.txt"), "alpha");
  const std::string expected = PackageBytesOf(Path("tree"), scratch());
  const std::string fifo = Path("package.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  // The reader comes a moment after the tool has started.
  std::thread reader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ReadFileBytes(fifo, &received);
  });

  ToolResult result = RunTool({"-c", "-i", Path("tree"), "-o", fifo});
  reader.join();

  EXPECT_EQ(result.exit_status, 0) << result.after_banner;
  EXPECT_EQ(received, expected);
}

// POSIX only: permission bits and owners. Root passes every permission check, so
// as root the tool runs as an unprivileged user.
TEST_F(PackEdgesTest, PackageThatCannotBeReplacedIsWrittenInPlace) {
  WriteFileBytes(Path("tree/a.txt"), "alpha");
  const std::string expected = PackageBytesOf(Path("tree"), scratch());
  WriteFileBytes(Path("locked/p.qvlib"), std::string(5000, 'o'));  // longer than the package
  WriteFileBytes(Path("open/p.qvlib"), std::string(5000, 'o'));
  if (RunningAsRoot()) {
    ASSERT_NO_FATAL_FAILURE(HandTreeToUnprivilegedUser(scratch()));
    // The package in open/ belongs to root, which the tool cannot give a new file.
    ASSERT_EQ(chown(Path("open/p.qvlib").c_str(), 0, 0), 0);
    ASSERT_EQ(chmod(Path("open/p.qvlib").c_str(), 0666), 0);
  }
  // The user may write the package in locked/, but not its directory.
  ASSERT_EQ(chmod(Path("locked").c_str(), 0555), 0);
  ToolSetup setup;
  setup.unprivileged = true;
  std::vector<std::string> packages = {Path("locked/p.qvlib")};
  if (RunningAsRoot()) packages.push_back(Path("open/p.qvlib"));
  for (const std::string& package : packages) {
    SCOPED_TRACE(package);
    struct stat before;
    ASSERT_EQ(stat(package.c_str(), &before), 0);

    ToolResult result = RunToolWith({"-c", "-i", Path("tree"), "-o", package}, setup);

    EXPECT_EQ(result.exit_status, 0) << result.after_banner;
    std::string bytes;
    EXPECT_TRUE(ReadFileBytes(package, &bytes));
    EXPECT_EQ(bytes, expected);
    struct stat after;
    ASSERT_EQ(stat(package.c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_ino, before.st_ino);
  }
  chmod(Path("locked").c_str(), 0755);
}

#if !defined(__SANITIZE_ADDRESS__)
// Not under AddressSanitizer, whose shadow memory needs more address space than
// any of these limits. Under a tight limit on memory, thread starts and
// allocations fail; the run still ends with a line and a status, never by abort.
TEST_F(PackEdgesTest, TightMemoryLimitEndsWithAFailureLineNotAnAbort) {
  for (int i = 0; i < 50; ++i) WriteFileBytes(Path("tree/f" + std::to_string(i)), "bytes");
  for (const std::uint64_t kilobytes : {8000u, 12000u, 16000u, 20000u, 24000u}) {
    SCOPED_TRACE(kilobytes);
    ToolSetup setup;
    setup.memory_limit = kilobytes * 1024;

    ToolResult result = RunToolWith({"-c", "-i", Path("tree"), "-o", Path("out.qvlib")}, setup);

    EXPECT_EQ(result.signal, 0);
    if (result.exit_status == 0) {
      EXPECT_EQ(result.output.substr(result.output.size() - 13), "Pack success\n");
      continue;
    }
    EXPECT_EQ(result.exit_status, 255);
    const std::string failed = "Save failed: " + Path("out.qvlib") + "\n";
    ASSERT_GE(result.output.size(), failed.size());
    EXPECT_EQ(result.output.substr(result.output.size() - failed.size()), failed);
    EXPECT_FALSE(Exists(Path("out.qvlib")));
  }
}
#endif

#endif  // !_WIN32

}  // namespace
}  // namespace zzd::test_support
