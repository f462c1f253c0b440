// A fresh, empty directory for each test that touches the disk, removed after it.
// The helpers work on the host's own narrow names so that the tests check the
// platform layer against the file system, not against itself.
#ifndef ZZD_TESTS_PLATFORM_SCRATCH_DIR_H_
#define ZZD_TESTS_PLATFORM_SCRATCH_DIR_H_

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

namespace zzd {

class ScratchDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "zzd_platform_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    // The canonical form, so that it compares equal to what getcwd reports.
    root_ = std::filesystem::canonical(pattern).string();
    for (const char c : root_) {
      ASSERT_LT(static_cast<unsigned char>(c), 0x80) << "scratch path must be ASCII: " << root_;
    }
  }

  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  // The narrow host path of a name below the scratch directory ("" is the root).
  std::string Path(const std::string& relative) const {
    return relative.empty() ? root_ : root_ + "/" + relative;
  }

  // The same path as a wide string; byte for byte, so only for ASCII names.
  std::wstring WidePath(const std::string& relative) const {
    const std::string narrow = Path(relative);
    return std::wstring(narrow.begin(), narrow.end());
  }

  void MakeFile(const std::string& relative, const std::string& content) const {
    std::ofstream out(Path(relative), std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    ASSERT_TRUE(out.good()) << relative;
  }

  void MakeDir(const std::string& relative) const {
    ASSERT_EQ(::mkdir(Path(relative).c_str(), 0777), 0) << relative;
  }

  void MakeLink(const std::string& target, const std::string& relative) const {
    ASSERT_EQ(::symlink(target.c_str(), Path(relative).c_str()), 0) << relative;
  }

  std::string Contents(const std::string& relative) const {
    std::ifstream in(Path(relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Whether anything (a dangling link included) exists under the name.
  bool Exists(const std::string& relative) const {
    struct stat info;
    return ::lstat(Path(relative).c_str(), &info) == 0;
  }

  bool IsDir(const std::string& relative) const {
    struct stat info;
    return ::lstat(Path(relative).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  }

  std::string root_;
};

}  // namespace zzd

#endif  // ZZD_TESTS_PLATFORM_SCRATCH_DIR_H_
