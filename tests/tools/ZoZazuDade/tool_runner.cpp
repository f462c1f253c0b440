#include "tools/ZoZazuDade/tool_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

#include "platform/unprivileged_user.h"

extern char** environ;

namespace zzd::testing {

ToolResult RunTool(const std::vector<std::string>& args, const std::string& cwd,
                   bool posixly_correct, const std::vector<std::string>& environment) {
  ToolResult result;
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "POSIXLY_CORRECT=", 16) == 0) continue;
    if (std::strncmp(*e, "LC_ALL=", 7) == 0) continue;
    env_strings.emplace_back(*e);
  }
  if (posixly_correct) env_strings.emplace_back("POSIXLY_CORRECT=1");
  bool locale_given = false;
  for (const std::string& e : environment) {
    env_strings.push_back(e);
    locale_given = locale_given || e.rfind("LC_ALL=", 0) == 0;
  }
  if (!locale_given) env_strings.emplace_back("LC_ALL=C");

  std::vector<char*> argv;
  std::string program = ZZD_TOOL_PATH;
  argv.push_back(program.data());
  std::vector<std::string> arg_copies(args);
  for (auto& a : arg_copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);

  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return result;
  pid_t pid = fork();
  if (pid < 0) return result;
  if (pid == 0) {
    dup2(pipe_fds[1], STDOUT_FILENO);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    int null_fd = open("/dev/null", O_RDONLY);
    if (null_fd >= 0) dup2(null_fd, STDIN_FILENO);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(pipe_fds[1]);
  char buffer[65536];
  for (;;) {
    ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
    if (n > 0) {
      result.output.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(pipe_fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  result.banner_ok = SplitBanner(result.output, &result.after_banner);
  return result;
}

namespace {

// Lowers one resource limit of the calling process; false when refused.
bool LowerLimit(int resource, std::uint64_t bytes) {
  rlimit limit;
  if (getrlimit(resource, &limit) != 0) return false;
  limit.rlim_cur = static_cast<rlim_t>(bytes);
  return setrlimit(resource, &limit) == 0;
}

}  // namespace

ToolResult RunToolWith(const std::vector<std::string>& args, const ToolSetup& setup) {
  ToolResult result;
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "POSIXLY_CORRECT=", 16) == 0) continue;
    if (std::strncmp(*e, "LC_ALL=", 7) == 0) continue;
    env_strings.emplace_back(*e);
  }
  env_strings.emplace_back("LC_ALL=C");
  std::vector<char*> envp;
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = ZZD_TOOL_PATH;
  std::vector<std::string> arg_copies(args);
  std::vector<char*> argv = {program.data()};
  for (auto& a : arg_copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  const bool capture_stdout = setup.stdout_fd < 0 && setup.stdout_path.empty();
  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  if ((capture_stdout && pipe(out_pipe) != 0) || pipe(err_pipe) != 0) return result;
  pid_t pid = fork();
  if (pid < 0) return result;
  if (pid == 0) {
    int out_fd = setup.stdout_fd;
    if (capture_stdout) out_fd = out_pipe[1];
    if (!setup.stdout_path.empty()) out_fd = open(setup.stdout_path.c_str(), O_WRONLY);
    if (out_fd < 0 || dup2(out_fd, STDOUT_FILENO) < 0 || dup2(err_pipe[1], STDERR_FILENO) < 0) {
      _exit(127);
    }
    for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) {
      if (fd > STDERR_FILENO) close(fd);
    }
    int null_fd = open("/dev/null", O_RDONLY);
    if (null_fd >= 0) dup2(null_fd, STDIN_FILENO);
    // The program is opened while still root: the build tree may be out of the
    // unprivileged user's reach, though the program itself is executable by all.
    int program_fd = -1;
    if (setup.unprivileged && RunningAsRoot()) {
      program_fd = open(program.c_str(), O_RDONLY | O_CLOEXEC);
      if (program_fd < 0 || !DropToUnprivilegedUser()) _exit(127);
    }
    if (!setup.cwd.empty() && chdir(setup.cwd.c_str()) != 0) _exit(127);
    if (setup.memory_limit != 0 && !LowerLimit(RLIMIT_AS, setup.memory_limit)) _exit(127);
    if (setup.file_size_limit != 0 && !LowerLimit(RLIMIT_FSIZE, setup.file_size_limit)) {
      _exit(127);
    }
    if (program_fd >= 0) {
      fexecve(program_fd, argv.data(), envp.data());
    } else {
      execve(program.c_str(), argv.data(), envp.data());
    }
    _exit(127);
  }
  if (capture_stdout) close(out_pipe[1]);
  close(err_pipe[1]);
  if (setup.on_started) setup.on_started();

  // Both pipes are drained together, so that the tool never waits on a full one.
  pollfd fds[2] = {{capture_stdout ? out_pipe[0] : -1, POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.output, &result.error};
  char buffer[65536];
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
        if (i == 0 && setup.on_output) setup.on_output(result.output);
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
      }
    }
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.banner_ok = SplitBanner(result.output, &result.after_banner);
  return result;
}

namespace {

// Matches shape against text at *at and advances past it. In shape, '9' stands for
// a digit and '_' for a space or a digit; every other character stands for itself.
bool MatchShape(const std::string& text, std::size_t* at, std::string_view shape) {
  if (text.size() - *at < shape.size()) return false;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[*at + i]);
    const bool digit = c >= '0' && c <= '9';
    const bool ok = shape[i] == '9'   ? digit
                    : shape[i] == '_' ? digit || c == ' '
                                      : c == static_cast<unsigned char>(shape[i]);
    if (!ok) return false;
  }
  *at += shape.size();
  return true;
}

// Matches literal text at *at and advances past it.
bool MatchText(const std::string& text, std::size_t* at, std::string_view literal) {
  if (text.compare(*at, literal.size(), literal) != 0) return false;
  *at += literal.size();
  return true;
}

// Matches one of names (three letters each) at *at and advances past it.
bool MatchName(const std::string& text, std::size_t* at, std::string_view names) {
  for (std::size_t i = 0; i + 3 <= names.size(); i += 3) {
    if (text.compare(*at, 3, names.substr(i, 3)) == 0) {
      *at += 3;
      return true;
    }
  }
  return false;
}

constexpr std::string_view kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
constexpr std::string_view kWeekdays = "SunMonTueWedThuFriSat";

}  // namespace

bool SplitBanner(const std::string& text, std::string* rest) {
  // Build date as the compiler records it ("Dec  4 2013"), time hh:mm:ss, and the
  // source timestamp ("Mon Nov 11 15:43:06 2013"). Matched by hand rather than with
  // std::regex, whose inlined code trips g++ 12's -Wmaybe-uninitialized under -O2.
  std::size_t at = 0;
  const bool ok = MatchText(text, &at, "******\n* zo_zazu_dade Version:\n*   Build :    ") &&
                  MatchName(text, &at, kMonths) && MatchShape(text, &at, " _9 9999  99:99:99\n") &&
                  MatchText(text, &at, "*   Timestamp: ") && MatchName(text, &at, kWeekdays) &&
                  MatchText(text, &at, " ") && MatchName(text, &at, kMonths) &&
                  MatchShape(text, &at, " _9 99:99:99 9999\n") &&
                  MatchText(text, &at, "******\n\n");
  if (!ok) return false;
  *rest = text.substr(at);
  return true;
}

bool ReadFileBytes(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  *out = buffer.str();
  return true;
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::filesystem::path p(path);
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  ASSERT_TRUE(out) << path;
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out) << path;
}

void ScratchTest::SetUp() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zzd_e2e_XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  scratch_ = pattern;
}

void ScratchTest::TearDown() {
  if (scratch_.empty()) return;
  std::error_code ignored;
  // Tests may leave read-only directories behind; make them writable first.
  for (auto it = std::filesystem::recursive_directory_iterator(
           scratch_, std::filesystem::directory_options::none, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  std::filesystem::remove_all(scratch_, ignored);
}

}  // namespace zzd::testing
