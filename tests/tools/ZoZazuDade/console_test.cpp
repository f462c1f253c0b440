// End-to-end tests of the console output: how standard output is buffered, and
// what becomes of a run whose output cannot be written. POSIX only: they need
// pseudo-terminals, pipes that are polled and /dev/full.
#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "tools/ZoZazuDade/task_test_support.h"
#include "tools/ZoZazuDade/tool_runner.h"

namespace zzd::test_support {
namespace {

class ConsoleTest : public ScratchDirTest {};

TEST_F(ConsoleTest, OutputThatCannotBeWrittenFailsTheRun) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no writable /dev/full";
  WritePackage(Path("p.qvlib"), {Dir("d"), File("d/f", "12345")});
  WriteFileBytes(Path("tree/a.txt"), "a");
  const std::string full =
      "write failed: standard output\n"
      "zo_zazu_dade: standard output: No space left on device\n";
  const std::vector<std::pair<std::vector<std::string>, std::string>> command_lines = {
      {{"-l", "-i", Path("p.qvlib")}, full},
      {{"-x", "-i", Path("p.qvlib"), "-n", "d/f"}, full},
      {{"-e", "-i", Path("p.qvlib"), "-o", Path("out")}, full},
      {{"-c", "-i", Path("tree"), "-o", Path("new.qvlib")}, full},
      {{"-h"}, full},
      // Fails anyway: its own reason comes first.
      {{"-l", "-i", Path("missing.qvlib")},
       "zo_zazu_dade: " + Path("missing.qvlib") + ": No such file or directory\n" + full},
  };
  ToolSetup setup;
  setup.stdout_path = "/dev/full";
  for (const auto& [args, error] : command_lines) {
    SCOPED_TRACE(args[0]);

    ToolResult result = RunToolWith(args, setup);

    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exit_status, 255);
    EXPECT_EQ(result.error, error);
  }
}

// Reads from fd until text holds marker or the deadline passes. The terminal may
// hand over one written line in several pieces (its line feed, turned into "\r\n",
// apart from the text before it), so a marker that ends a line must include the
// line's end.
bool ReadUntil(int fd, std::string* text, const std::string& marker,
               std::chrono::steady_clock::time_point deadline) {
  char buffer[4096];
  while (text->find(marker) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    text->append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

TEST_F(ConsoleTest, TerminalSeesEachLineWhileTheTaskStillRuns) {
  // The item goes to a FIFO that nobody reads until the banner has been seen, so
  // the tool waits there part-way through its task; a terminal must have the
  // banner by then. (Fully buffered, it would come only at exit.)
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  WritePackage(Path("p.qvlib"), {File("big", std::string(1 << 20, 'b'))});
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  const int fifo = open(Path("fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fifo, 0);
  std::string seen;
  bool banner_while_running = false;
  std::string item;
  ToolSetup setup;
  setup.stdout_fd = terminal;
  // Each wait has a generous limit of its own: it only keeps a fault from hanging the
  // test, and says nothing about how fast the tool is.
  const auto hang_guard = [] {
    return std::chrono::steady_clock::now() + std::chrono::seconds(60);
  };
  setup.on_started = [&] {
    // The terminal shows each line feed as a carriage return and a line feed.
    banner_while_running = ReadUntil(master, &seen, "******\r\n\r\n", hang_guard());
    // Now let the tool finish: drain the FIFO, then the terminal.
    char buffer[65536];
    for (;;) {
      pollfd p = {fifo, POLLIN, 0};
      if (poll(&p, 1, 20000) <= 0) break;
      const ssize_t n = read(fifo, buffer, sizeof buffer);
      if (n <= 0) break;
      item.append(buffer, static_cast<std::size_t>(n));
    }
    ReadUntil(master, &seen, "Extract success\r\n", hang_guard());
  };

  ToolResult result =
      RunToolWith({"-x", "-i", Path("p.qvlib"), "-n", "big", "-o", Path("fifo")}, setup);
  close(fifo);
  close(terminal);
  close(master);

  EXPECT_TRUE(banner_while_running) << seen;
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(item, std::string(1 << 20, 'b'));
  EXPECT_NE(seen.find("Extract success\r\n"), std::string::npos) << seen;
}

}  // namespace
}  // namespace zzd::test_support

#endif  // !_WIN32
