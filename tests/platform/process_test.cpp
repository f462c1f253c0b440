#include "platform/process.h"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#ifdef __linux__
#include <sched.h>
#endif

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/scratch_dir.h"

namespace zzd {
namespace {

class ProcessTest : public test_support::ScratchDirTest {};

#ifdef _WIN32
// Windows only: a console is a terminal; a file, a pipe or the null device (a
// character device too) is not.
TEST_F(ProcessTest, StandardOutputIsATerminalOnlyWhenItIsAConsole) {
  HANDLE saved = ::GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE file = ::CreateFileW(WidePath("out").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE null_device = ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  ASSERT_NE(null_device, INVALID_HANDLE_VALUE);
  ::SetStdHandle(STD_OUTPUT_HANDLE, file);
  const bool on_file = StandardOutputIsTerminal();
  ::SetStdHandle(STD_OUTPUT_HANDLE, null_device);
  const bool on_null = StandardOutputIsTerminal();
  ::SetStdHandle(STD_OUTPUT_HANDLE, saved);
  ::CloseHandle(file);
  ::CloseHandle(null_device);
  EXPECT_FALSE(on_file);
  EXPECT_FALSE(on_null);
  LetFileSizeLimitFailWrites();  // nothing to prepare on Windows; must not fail
}
#else
// POSIX only: the file size signal and pseudo-terminals.

// In a child process: lowers the file size limit to 100 bytes, then writes 200.
// Exits 0 when the write was refused with EFBIG, 1 when anything else happened.
int WritePastTheLimitInAChild(const std::string& path, bool let_fail) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_DFL);
    if (let_fail) LetFileSizeLimitFailWrites();
    rlimit limit;
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 100;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(1);
    const std::string bytes(100, 'x');
    if (::write(fd, bytes.data(), bytes.size()) != 100) ::_exit(1);
    const bool refused = ::write(fd, bytes.data(), bytes.size()) < 0 && errno == EFBIG;
    ::_exit(refused ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

TEST_F(ProcessTest, WritePastTheFileSizeLimitFailsInsteadOfEndingTheProcess) {
  const int plain = WritePastTheLimitInAChild(Path("plain"), false);
  EXPECT_TRUE(WIFSIGNALED(plain) && WTERMSIG(plain) == SIGXFSZ);

  const int prepared = WritePastTheLimitInAChild(Path("prepared"), true);
  EXPECT_TRUE(WIFEXITED(prepared) && WEXITSTATUS(prepared) == 0);
}

TEST_F(ProcessTest, StandardOutputIsATerminalOnlyWhenItIs) {
  const int saved = ::dup(STDOUT_FILENO);
  ASSERT_GE(saved, 0);
  const int file = ::open(Path("out").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(file, 0);
  ::fflush(stdout);
  ::dup2(file, STDOUT_FILENO);
  const bool on_file = StandardOutputIsTerminal();
  bool on_terminal = true;
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0) {
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    if (terminal >= 0) {
      ::dup2(terminal, STDOUT_FILENO);
      on_terminal = StandardOutputIsTerminal();
      ::close(terminal);
    }
  }
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  ::close(file);
  if (master >= 0) ::close(master);
  EXPECT_FALSE(on_file);
  EXPECT_TRUE(on_terminal);
}

#endif  // _WIN32

#ifdef __linux__
// Linux only: the count follows the affinity mask, which a thread of its own narrows
// here to one processor, then to two where the machine has them.
TEST_F(ProcessTest, UsableCoreCountIsTheNumberOfProcessorsAllowed) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(::sched_getaffinity(0, sizeof(allowed), &allowed), 0);
  EXPECT_EQ(UsableCoreCount(), static_cast<unsigned>(CPU_COUNT(&allowed)));
  std::vector<int> processors;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) processors.push_back(cpu);
  }
  for (std::size_t keep = 1; keep <= 2 && keep <= processors.size(); ++keep) {
    unsigned seen = 0;
    std::thread narrowed([&] {
      cpu_set_t few;
      CPU_ZERO(&few);
      for (std::size_t i = 0; i < keep; ++i) CPU_SET(processors[i], &few);
      if (::sched_setaffinity(0, sizeof(few), &few) == 0) seen = UsableCoreCount();
    });
    narrowed.join();
    EXPECT_EQ(seen, keep);
  }
}
#endif  // __linux__

}  // namespace
}  // namespace zzd
