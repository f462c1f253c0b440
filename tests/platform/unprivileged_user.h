// Root passes every permission check, so a test of what a user may not do runs
// that step as an unprivileged user when the test process is root: in a forked
// child that has given up root for good, on files handed over to that user.
#ifndef ZZD_TESTS_PLATFORM_UNPRIVILEGED_USER_H_
#define ZZD_TESTS_PLATFORM_UNPRIVILEGED_USER_H_

#ifndef _WIN32
// POSIX only: users, groups and owners of files.

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

namespace zzd {

// The user and group the child becomes ("nobody" and "nogroup" on most hosts).
inline constexpr uid_t kUnprivilegedUid = 65534;
inline constexpr gid_t kUnprivilegedGid = 65534;

inline bool RunningAsRoot() { return ::geteuid() == 0; }

// Gives up the calling process's supplementary groups, then its group, then its
// user for the unprivileged ones (only root may change the first two, so the user
// goes last). False when the host refuses a step or root can be taken back.
inline bool DropToUnprivilegedUser() {
  if (::setgroups(0, nullptr) != 0 || ::setgid(kUnprivilegedGid) != 0 ||
      ::setuid(kUnprivilegedUid) != 0) {
    return false;
  }
  return ::setuid(0) != 0 && ::geteuid() == kUnprivilegedUid && ::getegid() == kUnprivilegedGid;
}

// Makes the unprivileged user the owner of path and of everything below it (links
// themselves, not what they lead to), so that it meets the same permissions there
// as the test's own user would. Modes are left as they are. Only root may do this.
inline void HandTreeToUnprivilegedUser(const std::string& path) {
  const auto hand = [](const std::filesystem::path& name) {
    ASSERT_EQ(::lchown(name.c_str(), kUnprivilegedUid, kUnprivilegedGid), 0) << name;
  };
  hand(path);
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(path, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    hand(it->path());
  }
  ASSERT_FALSE(error) << path << ": " << error.message();
}

// The value step returns (0 to 99; a larger one or a negative one comes back as
// 99). A process that is not root runs step itself. Root first hands the tree over
// to the unprivileged user, then runs step in a forked child that drops to that
// user and checks that it may list, enter and write the tree's top, so that a step
// cannot fail only because the test's own files are out of its reach. Returns -1,
// with a failure of the test, when the child could not do so or did not end with
// a value.
inline int RunAsUnprivilegedUser(const std::string& tree, const std::function<int()>& step) {
  if (!RunningAsRoot()) return step();
  HandTreeToUnprivilegedUser(tree);
  if (testing::Test::HasFatalFailure()) return -1;
  constexpr int kNotDropped = 100;
  constexpr int kUnreachable = 101;
  const pid_t child = ::fork();
  if (child < 0) {
    ADD_FAILURE() << "fork failed";
    return -1;
  }
  if (child == 0) {
    if (!DropToUnprivilegedUser()) ::_exit(kNotDropped);
    if (::access(tree.c_str(), R_OK | W_OK | X_OK) != 0) ::_exit(kUnreachable);
    const int value = step();
    ::_exit(value >= 0 && value < kNotDropped ? value : kNotDropped - 1);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status)) {
    ADD_FAILURE() << "the unprivileged child did not exit: status " << status;
    return -1;
  }
  const int value = WEXITSTATUS(status);
  if (value == kNotDropped) ADD_FAILURE() << "could not drop to uid/gid " << kUnprivilegedUid;
  if (value == kUnreachable) {
    ADD_FAILURE() << tree << " is out of reach of uid " << kUnprivilegedUid
                  << " (are its parents searchable by all?)";
  }
  return value < kNotDropped ? value : -1;
}

}  // namespace zzd

#endif  // !_WIN32

#endif  // ZZD_TESTS_PLATFORM_UNPRIVILEGED_USER_H_
