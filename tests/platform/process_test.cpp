#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "platform/scratch_dir.h"

namespace zzd {
namespace {

class ProcessTest : public ScratchDirTest {};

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

}  // namespace
}  // namespace zzd
