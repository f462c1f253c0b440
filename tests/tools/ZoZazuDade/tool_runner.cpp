/*
 * Runs the tool as a child process and collects what it wrote and how it ended in a ToolResult,
 * with one implementation for Windows and one for POSIX. A run builds the arguments and an
 * environment with a fixed locale, makes the pipes, starts the child, closes the child's pipe ends
 * on its own side, reads until end of file and only then waits for the exit. That order matters: a
 * pipe end left open here would keep the reads from ending, and waiting first could block on a
 * full pipe. Captured standard output then goes through SplitBanner, which both platforms share,
 * as they do the two file helpers.
 */
#include "tools/ZoZazuDade/tool_runner.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <thread>

#ifndef _WIN32
#include "platform/unprivileged_user.h"

// POSIX leaves it to the program to declare this variable.
extern char** environ;
#endif

namespace zzd::test_support {

#ifdef _WIN32
namespace {

// Quotes one argument so that the C runtime's parser gives it back unchanged:
// backslashes count only before a quote, where they are doubled.
std::wstring QuoteArgument(const std::wstring& argument) {
  std::wstring quoted = L"\"";
  // Backslashes are counted rather than copied at once, because how many to write depends on the
  // character that follows them.
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Before a quote the run is doubled and one more is added to escape the quote: one backslash
    // and a quote become three backslashes and a quote. Before another character the run is
    // written as it was.
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(2 * backslashes, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

// The tool beside this test program's build tree: its path relative to the
// directory that holds the test executable.
std::wstring ToolPath() {
  std::wstring module(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, module.data(), static_cast<DWORD>(module.size()));
    // A result equal to the buffer size means the path was cut off, so the buffer is doubled and
    // the call repeated. A shorter result is the length without the terminator.
    if (length < module.size()) {
      module.resize(length);
      break;
    }
    module.resize(module.size() * 2);
  }
  const std::filesystem::path directory = std::filesystem::path(module).parent_path();
  return (directory / host::FsPath(ZZD_TOOL_RELATIVE_PATH)).lexically_normal().native();
}

bool StartsWithName(const wchar_t* entry, const wchar_t* name) {
  const std::size_t length = std::wcslen(name);
  // The "=" check keeps a longer name with the same beginning from matching: LC_ALLX=1 is not
  // LC_ALL. It is read only after the name has matched, so the index is at most that of the
  // terminator. Case is ignored, as Windows does for variable names.
  return ::_wcsnicmp(entry, name, length) == 0 && entry[length] == L'=';
}

}  // namespace

std::string ToolProgramPath() { return host::Utf8Of(ToolPath()); }

// Captures standard output alone; standard error goes where the test program's own goes. If the
// pipe or the process cannot be made, the result comes back as it was initialised.
ToolResult RunTool(const std::vector<std::string>& args, const std::string& cwd,
                   bool posixly_correct, const std::vector<std::string>& environment) {
  ToolResult result;
  const std::wstring program = ToolPath();
  std::wstring command_line = QuoteArgument(program);
  for (const std::string& argument : args) {
    command_line += L' ';
    command_line += QuoteArgument(host::WideOfUtf8(argument));
  }

  // The environment block: NAME=value texts, each ended by a NUL, then one more.
  std::vector<std::wstring> variables;
  wchar_t* strings = ::GetEnvironmentStringsW();
  // The block is a row of NUL-terminated texts ended by an empty one, so each step skips a text
  // and its terminator.
  for (const wchar_t* e = strings; *e != L'\0'; e += std::wcslen(e) + 1) {
    if (StartsWithName(e, L"POSIXLY_CORRECT") || StartsWithName(e, L"LC_ALL")) continue;
    variables.emplace_back(e);
  }
  ::FreeEnvironmentStringsW(strings);
  if (posixly_correct) variables.emplace_back(L"POSIXLY_CORRECT=1");
  bool locale_given = false;
  for (const std::string& e : environment) {
    variables.push_back(host::WideOfUtf8(e));
    // An LC_ALL entry from the caller suppresses the default below, so the block does not hold two
    // values for it.
    locale_given = locale_given || e.rfind("LC_ALL=", 0) == 0;
  }
  if (!locale_given) variables.emplace_back(L"LC_ALL=C");
  std::wstring block;
  for (const std::wstring& variable : variables) {
    block += variable;
    block.push_back(L'\0');
  }
  block.push_back(L'\0');

  // The pipe ends are created inheritable so that the child can use its own; the read end is then
  // taken out of inheritance, since it belongs to this process.
  SECURITY_ATTRIBUTES inherit = {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!::CreatePipe(&read_end, &write_end, &inherit, 0)) return result;
  ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  // Reading from NUL gives end of file at once, so a tool that reads its input does not wait for a
  // keyboard.
  HANDLE null_input = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    &inherit, OPEN_EXISTING, 0, nullptr);

  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null_input;
  startup.hStdOutput = write_end;
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process = {};
  const std::wstring directory = host::WideOfUtf8(cwd);
  // CreateProcessW may write into the command line, hence the modifiable buffer. Handles must be
  // inherited for the standard handles above to take effect, and the flag tells the system that
  // the environment block is wide text.
  const BOOL started = ::CreateProcessW(
      program.c_str(), command_line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
      block.data(), cwd.empty() ? nullptr : directory.c_str(), &startup, &process);
  ::CloseHandle(write_end);
  if (null_input != INVALID_HANDLE_VALUE) ::CloseHandle(null_input);
  if (!started) {
    ::CloseHandle(read_end);
    return result;
  }
  std::string raw;
  char buffer[65536];
  DWORD got = 0;
  // The loop ends when ReadFile fails because the last write handle is gone. This depends on
  // write_end having been closed here right after the start.
  while (::ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    raw.append(buffer, got);
  }
  ::CloseHandle(read_end);
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  if (::GetExitCodeProcess(process.hProcess, &code)) {
    result.host_exit_code = code;
    // The low eight bits match what POSIX reports: a process that exits with -1 has the code
    // 0xFFFFFFFF here and the status 255. host_exit_code keeps the full value.
    result.exit_status = static_cast<int>(code & 0xFF);
  }
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);

  // Every "\n" the tool printed reached the pipe as "\r\n".
  std::size_t line_feeds = 0;
  std::size_t crlf = 0;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\n') continue;
    ++line_feeds;
    if (i > 0 && raw[i - 1] == '\r') ++crlf;
  }
  // One bare line feed makes this false: for "a\r\nb\n" there are two line feeds but one pair.
  // Output without line feeds counts as true.
  result.crlf_lines = line_feeds == crlf;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // Only a carriage return directly before a line feed is dropped; one standing elsewhere stays
    // visible to the tests.
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    result.output.push_back(raw[i]);
  }
  result.banner_ok = SplitBanner(result.output, &result.after_banner);
  return result;
}

namespace {

// "\r\n" as "\n", as the C runtime of Windows writes every line feed.
std::string WithoutCarriageReturns(const std::string& raw) {
  std::string text;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // One carriage return is removed per line feed: "a\r\r\nb" becomes "a\r\nb".
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    text.push_back(raw[i]);
  }
  return text;
}

// Appends to sink until the pipe reports its end, which comes only after this process has closed
// its own copy of the write end.
void DrainPipe(HANDLE pipe, std::string* sink) {
  char buffer[65536];
  DWORD got = 0;
  while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0)
    sink->append(buffer, got);
}

}  // namespace

// Feeds input and captures both outputs apart. raw_output keeps the exact bytes for packages and
// item data, while output and error are meant for comparing text.
ToolResult RunToolPiped(const std::vector<std::string>& args, const std::string& input,
                        const std::string& cwd) {
  ToolResult result;
  const std::wstring program = ToolPath();
  std::wstring command_line = QuoteArgument(program);
  for (const std::string& argument : args) {
    command_line += L' ';
    command_line += QuoteArgument(host::WideOfUtf8(argument));
  }
  std::vector<std::wstring> variables;
  wchar_t* strings = ::GetEnvironmentStringsW();
  for (const wchar_t* e = strings; *e != L'\0'; e += std::wcslen(e) + 1) {
    if (StartsWithName(e, L"POSIXLY_CORRECT") || StartsWithName(e, L"LC_ALL")) continue;
    variables.emplace_back(e);
  }
  ::FreeEnvironmentStringsW(strings);
  // This function takes no extra entries, so the locale is fixed without a check.
  variables.emplace_back(L"LC_ALL=C");
  std::wstring block;
  for (const std::wstring& variable : variables) {
    block += variable;
    block.push_back(L'\0');
  }
  block.push_back(L'\0');

  SECURITY_ATTRIBUTES inherit = {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE in_read = nullptr, in_write = nullptr, out_read = nullptr, out_write = nullptr,
         err_read = nullptr, err_write = nullptr;
  if (!::CreatePipe(&in_read, &in_write, &inherit, 0)) return result;
  if (!::CreatePipe(&out_read, &out_write, &inherit, 0)) return result;
  if (!::CreatePipe(&err_read, &err_write, &inherit, 0)) return result;
  // If the child inherited in_write, its standard input would stay open after the feeder closes
  // this process's copy, and a tool reading to the end would wait forever.
  for (HANDLE own : {in_write, out_read, err_read})
    ::SetHandleInformation(own, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in_read;
  startup.hStdOutput = out_write;
  startup.hStdError = err_write;
  PROCESS_INFORMATION process = {};
  const std::wstring directory = host::WideOfUtf8(cwd);
  const BOOL started = ::CreateProcessW(
      program.c_str(), command_line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
      block.data(), cwd.empty() ? nullptr : directory.c_str(), &startup, &process);
  // The child's ends are closed whether or not it started, as they are of no use here and would
  // hold back the end of file.
  for (HANDLE theirs : {in_read, out_write, err_write}) ::CloseHandle(theirs);
  if (!started) {
    for (HANDLE own : {in_write, out_read, err_read}) ::CloseHandle(own);
    return result;
  }
  // The input is fed and standard error drained on threads of their own, so that
  // the tool never waits on a full pipe.
  std::thread feeder([&] {
    // Closing the handle after the loop is what gives the tool its end of file. With empty input
    // the loop does not run and the end comes at once.
    std::size_t at = 0;
    while (at < input.size()) {
      DWORD put = 0;
      // WriteFile takes a 32-bit count, so the input goes in pieces of at most 1048576 bytes;
      // 2500000 bytes need at least three writes.
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(input.size() - at, 1 << 20));
      // A write fails once the tool has closed its input; the remaining bytes are then dropped and
      // the run carries on.
      if (!::WriteFile(in_write, input.data() + at, chunk, &put, nullptr) || put == 0) break;
      at += put;
    }
    ::CloseHandle(in_write);
  });
  std::string raw_error;
  // raw_error belongs to this thread until the join below, and raw_output to the calling thread,
  // so the two readers share no string.
  std::thread error_reader([&] { DrainPipe(err_read, &raw_error); });
  DrainPipe(out_read, &result.raw_output);
  // Both joins must come before the error text is used and before err_read is closed.
  feeder.join();
  error_reader.join();
  ::CloseHandle(out_read);
  ::CloseHandle(err_read);
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  if (::GetExitCodeProcess(process.hProcess, &code)) {
    result.host_exit_code = code;
    result.exit_status = static_cast<int>(code & 0xFF);
  }
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  result.output = WithoutCarriageReturns(result.raw_output);
  result.error = WithoutCarriageReturns(raw_error);
  result.banner_ok = SplitBanner(result.output, &result.after_banner);
  return result;
}
#else
std::string ToolProgramPath() { return ZZD_TOOL_PATH; }

namespace {

// The environment a run of the tool gets: this process's, with POSIXLY_CORRECT
// removed, or set to "1" when asked for, then the extra entries. The locale is
// pinned to LC_ALL=C unless an extra entry sets LC_ALL, so that the output does
// not depend on the locale the tests happen to run under.
std::vector<std::string> ToolEnvironment(bool posixly_correct,
                                         const std::vector<std::string>& extra = {}) {
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    // The "=" belongs to the compared prefix, so variables whose names merely begin the same way
    // are kept.
    if (std::strncmp(*e, "POSIXLY_CORRECT=", 16) == 0) continue;
    if (std::strncmp(*e, "LC_ALL=", 7) == 0) continue;
    environment.emplace_back(*e);
  }
  if (posixly_correct) environment.emplace_back("POSIXLY_CORRECT=1");
  bool locale_given = false;
  for (const std::string& e : extra) {
    environment.push_back(e);
    locale_given = locale_given || e.rfind("LC_ALL=", 0) == 0;
  }
  if (!locale_given) environment.emplace_back("LC_ALL=C");
  return environment;
}

// Pointers to the texts, ended by a null, as execve takes them; valid while texts
// lives unchanged.
std::vector<char*> NullTerminated(std::vector<std::string>& texts) {
  // The pointers aim into the strings themselves. Adding to or changing texts afterwards could
  // move the characters and leave the pointers dangling.
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

// Captures standard output alone; standard error is left as the test program has it. Failure to
// make the pipe or the child returns the result as initialised.
ToolResult RunTool(const std::vector<std::string>& args, const std::string& cwd,
                   bool posixly_correct, const std::vector<std::string>& environment) {
  ToolResult result;
  std::vector<std::string> env_strings = ToolEnvironment(posixly_correct, environment);
  std::string program = ZZD_TOOL_PATH;
  std::vector<std::string> arg_copies(args);
  arg_copies.insert(arg_copies.begin(), program);
  // Both pointer arrays are made before the fork, so the child has nothing to allocate between
  // fork and execve.
  std::vector<char*> argv = NullTerminated(arg_copies);
  std::vector<char*> envp = NullTerminated(env_strings);

  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return result;
  pid_t pid = fork();
  if (pid < 0) return result;
  if (pid == 0) {
    dup2(pipe_fds[1], STDOUT_FILENO);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    int null_fd = open("/dev/null", O_RDONLY);
    // An empty input gives the tool end of file at once instead of the test program's own standard
    // input.
    if (null_fd >= 0) dup2(null_fd, STDIN_FILENO);
    // A failed setup step ends the child with 127, the status shells use for a command they cannot
    // find. _exit is used so that the child does not flush stdio buffers or run exit handlers
    // copied from the test program.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // While this copy of the write end is open, read cannot report end of file.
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
  // The wait comes after the output has been read to its end, because a tool blocked on a full
  // pipe would not exit.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  result.host_exit_code = result.exit_status;
  result.banner_ok = SplitBanner(result.output, &result.after_banner);
  return result;
}

namespace {

// Lowers one resource limit of the calling process; false when refused.
bool LowerLimit(int resource, std::uint64_t bytes) {
  rlimit limit;
  if (getrlimit(resource, &limit) != 0) return false;
  // Only the soft limit changes, and the hard one is written back as read. Limits survive execve,
  // so what is set in the child applies to the tool.
  limit.rlim_cur = static_cast<rlim_t>(bytes);
  return setrlimit(resource, &limit) == 0;
}

}  // namespace

// Runs the tool under the conditions in setup. They are applied in the child between fork and
// exec, so limits, user and working directory of the test program stay as they are.
ToolResult RunToolWith(const std::vector<std::string>& args, const ToolSetup& setup) {
  ToolResult result;
  std::vector<std::string> env_strings = ToolEnvironment(false);
  std::vector<char*> envp = NullTerminated(env_strings);
  std::string program = ZZD_TOOL_PATH;
  std::vector<std::string> arg_copies(args);
  arg_copies.insert(arg_copies.begin(), program);
  std::vector<char*> argv = NullTerminated(arg_copies);

  // Standard output is captured only when setup names no other target; otherwise result.output
  // stays empty.
  const bool capture_stdout = setup.stdout_fd < 0 && setup.stdout_path.empty();
  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  if ((capture_stdout && pipe(out_pipe) != 0) || pipe(err_pipe) != 0) return result;
  pid_t pid = fork();
  if (pid < 0) return result;
  if (pid == 0) {
    int out_fd = setup.stdout_fd;
    if (capture_stdout) out_fd = out_pipe[1];
    // A path takes precedence over a descriptor. It is opened without O_CREAT, so it has to exist
    // already.
    if (!setup.stdout_path.empty()) out_fd = open(setup.stdout_path.c_str(), O_WRONLY);
    if (out_fd < 0 || dup2(out_fd, STDOUT_FILENO) < 0 || dup2(err_pipe[1], STDERR_FILENO) < 0) {
      _exit(127);
    }
    for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) {
      // Entries of -1 stand for a pipe that was not made. Numbers up to 2 are skipped as well,
      // since they are now the standard streams.
      if (fd > STDERR_FILENO) close(fd);
    }
    int null_fd = open("/dev/null", O_RDONLY);
    if (null_fd >= 0) dup2(null_fd, STDIN_FILENO);
    // The program is opened while still root: the build tree may be out of the
    // unprivileged user's reach, though the program itself is executable by all.
    int program_fd = -1;
    if (setup.unprivileged && RunningAsRoot()) {
      // O_CLOEXEC closes this descriptor in the tool once it has started.
      program_fd = open(program.c_str(), O_RDONLY | O_CLOEXEC);
      if (program_fd < 0 || !DropToUnprivilegedUser()) _exit(127);
    }
    // This comes after the change of user, so the directory must be reachable with the rights the
    // tool will have.
    if (!setup.cwd.empty() && chdir(setup.cwd.c_str()) != 0) _exit(127);
    // The limits are lowered last, so the setup steps above are not bound by them. Zero means that
    // no limit was asked for.
    if (setup.memory_limit != 0 && !LowerLimit(RLIMIT_AS, setup.memory_limit)) _exit(127);
    if (setup.file_size_limit != 0 && !LowerLimit(RLIMIT_FSIZE, setup.file_size_limit)) {
      _exit(127);
    }
    if (program_fd >= 0) {
      // Runs the file through its open descriptor, so the path is not looked up again with the
      // lowered rights.
      fexecve(program_fd, argv.data(), envp.data());
    } else {
      execve(program.c_str(), argv.data(), envp.data());
    }
    _exit(127);
  }
  if (capture_stdout) close(out_pipe[1]);
  close(err_pipe[1]);
  // Called in the test process as soon as the child exists; nothing waits for the tool itself to
  // have begun.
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
      // A hang-up also sets revents, without POLLIN being needed; the read below then returns 0
      // and closes the entry.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
        // The callback gets all output so far, not just the new piece: reads of "ab" and "cd" give
        // it "ab" and then "abcd".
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
  // Exit and signal exclude each other, so a killed tool sets signal and leaves exit_status as
  // initialised.
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.banner_ok = SplitBanner(result.output, &result.after_banner);
  return result;
}

// One poll loop does here what the Windows version does with threads: it writes the input and
// reads both outputs as each becomes ready.
ToolResult RunToolPiped(const std::vector<std::string>& args, const std::string& input,
                        const std::string& cwd) {
  ToolResult result;
  std::vector<std::string> env_strings = ToolEnvironment(false);
  std::vector<char*> envp = NullTerminated(env_strings);
  std::string program = ZZD_TOOL_PATH;
  std::vector<std::string> arg_copies(args);
  arg_copies.insert(arg_copies.begin(), program);
  std::vector<char*> argv = NullTerminated(arg_copies);

  // A tool that stops reading its input early must not end this process.
  ::signal(SIGPIPE, SIG_IGN);
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return result;
  pid_t pid = fork();
  if (pid < 0) return result;
  if (pid == 0) {
    if (dup2(in_pipe[0], STDIN_FILENO) < 0 || dup2(out_pipe[1], STDOUT_FILENO) < 0 ||
        dup2(err_pipe[1], STDERR_FILENO) < 0) {
      _exit(127);
    }
    // The child must drop its copy of in_pipe[1] above all: while it is open, the tool's own
    // standard input cannot reach its end.
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) {
      close(fd);
    }
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  // POLLOUT promises room for some bytes, not for the whole rest. A blocking write could stall
  // here while the tool itself waits for its output to be read.
  fcntl(in_pipe[1], F_SETFL, fcntl(in_pipe[1], F_GETFL) | O_NONBLOCK);
  // The input is fed while both outputs are drained, so that no side waits on a
  // full pipe. A tool that stops reading early closes its end: the rest is dropped.
  std::size_t fed = 0;
  int in_fd = in_pipe[1];
  // With nothing to write, the pipe is closed before the loop, and the tool sees end of file at
  // once.
  if (input.empty()) {
    close(in_fd);
    in_fd = -1;
  }
  pollfd fds[3] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}, {in_fd, POLLOUT, 0}};
  std::string* sinks[2] = {&result.raw_output, &result.error};
  char buffer[65536];
  // The loop runs until both outputs have ended, whether or not all input was taken.
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    // in_fd turns to -1 once feeding is over, and poll then passes over this entry.
    fds[2].fd = in_fd;
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (in_fd >= 0 && fds[2].revents != 0) {
      const ssize_t n = write(in_fd, input.data() + fed, input.size() - fed);
      // A write may take only a part: if 65536 of 100000 bytes are taken, the next one offers the
      // remaining 34464.
      if (n > 0) fed += static_cast<std::size_t>(n);
      // A full pipe or an interruption is tried again later. Other errors, such as a reader that
      // has gone, end the feeding; so does the last byte, and the close then tells the tool that
      // the input is complete.
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || fed == input.size()) {
        close(in_fd);
        in_fd = -1;
      }
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
      }
    }
  }
  // Reached with an open descriptor when the outputs ended before the input was used up.
  if (in_fd >= 0) close(in_fd);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.host_exit_code = result.exit_status;
  // No line-end translation takes place here, so the text and the raw bytes are the same.
  result.output = result.raw_output;
  result.banner_ok = SplitBanner(result.output, &result.after_banner);
  return result;
}

#endif  // !_WIN32

namespace {

// Matches shape against text at *at and advances past it. In shape, '9' stands for
// a digit and '_' for a space or a digit; every other character stands for itself.
bool MatchShape(const std::string& text, std::size_t* at, std::string_view shape) {
  // The subtraction relies on *at not being past the end of text, or it would wrap around. On a
  // mismatch *at is left where it was.
  if (text.size() - *at < shape.size()) return false;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[*at + i]);
    const bool digit = c >= '0' && c <= '9';
    // The shape " _9 9999" accepts both "  4 2013" and " 11 2013", since a day below ten is padded
    // with a space.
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
  // When less text is left than the literal needs, the shorter piece compares unequal, so no
  // length check is needed. *at may equal the size of text but not exceed it.
  if (text.compare(*at, literal.size(), literal) != 0) return false;
  *at += literal.size();
  return true;
}

// Matches one of names (three letters each) at *at and advances past it.
bool MatchName(const std::string& text, std::size_t* at, std::string_view names) {
  // Steps of three keep the comparison on whole names, so letters that straddle two of them, such
  // as "anF", do not match.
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

// The banner must stand at the very start of text. Returns false and leaves *rest untouched when
// it does not match; otherwise *rest gets what follows the blank line, which may be empty.
bool SplitBanner(const std::string& text, std::string* rest) {
  // Build date as the compiler records it ("Dec  4 2013"), time hh:mm:ss, and the
  // source timestamp ("Mon Nov 11 15:43:06 2013"). Matched by hand rather than with
  // std::regex, whose inlined code trips g++ 12's -Wmaybe-uninitialized under -O2.
  std::size_t at = 0;
  // The parts are tried from left to right and share at, so each starts where the one before it
  // ended, and the first mismatch stops the chain.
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

// Returns false, with *out unchanged, when the file cannot be opened. An empty file gives true and
// an empty string. Binary mode keeps Windows from translating line ends.
bool ReadFileBytes(const std::string& path, std::string* out) {
  std::ifstream in(host::FsPath(path), std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  *out = buffer.str();
  return true;
}

// Creates missing parent directories and replaces an existing file. The ASSERT macros need a void
// function, and a failure returns from this function only, not from its caller.
void WriteFileBytes(const std::string& path, const std::string& bytes) {
  const std::filesystem::path p = host::FsPath(path);
  // A bare file name has no parent, and there is then no directory to create.
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  ASSERT_TRUE(out) << path;
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out) << path;
}

}  // namespace zzd::test_support
