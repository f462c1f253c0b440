// A fresh, empty directory for each test that touches the disk, removed after it.
// The helpers work through the standard library on the host's own names, so that
// the tests check the platform layer against the file system, not against itself.
#ifndef ZZD_TESTS_PLATFORM_SCRATCH_DIR_H_
#define ZZD_TESTS_PLATFORM_SCRATCH_DIR_H_

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "host_test_support.h"

namespace zzd {

class ScratchDirTest : public testing::Test {
 protected:
  void SetUp() override {
    root_ = host::MakeScratchDirectory("zzd_platform_");
    ASSERT_FALSE(root_.empty());
    for (const char c : root_) {
      ASSERT_LT(static_cast<unsigned char>(c), 0x80) << "scratch path must be ASCII: " << root_;
    }
  }

  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  // The host path of a name below the scratch directory ("" is the root); '/' in
  // the name becomes the host separator.
  std::string Path(const std::string& relative) const {
    return relative.empty() ? root_ : root_ + host::kSeparator + host::Slashes(relative);
  }

  // The same path as a wide string; byte for byte, so only for ASCII names.
  std::wstring WidePath(const std::string& relative) const {
    const std::string narrow = Path(relative);
    return std::wstring(narrow.begin(), narrow.end());
  }

  void MakeFile(const std::string& relative, const std::string& content) const {
    std::ofstream out(host::FsPath(Path(relative)), std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    ASSERT_TRUE(out.good()) << relative;
  }

  void MakeDir(const std::string& relative) const {
    std::error_code error;
    ASSERT_TRUE(std::filesystem::create_directory(host::FsPath(Path(relative)), error))
        << relative << ": " << error.message();
  }

  void MakeLink(const std::string& target, const std::string& relative) const {
    std::error_code error;
    std::filesystem::create_symlink(host::FsPath(target), host::FsPath(Path(relative)), error);
    ASSERT_FALSE(error) << relative << ": " << error.message();
  }

  std::string Contents(const std::string& relative) const {
    std::ifstream in(host::FsPath(Path(relative)), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Whether anything (a dangling link included) exists under the name.
  bool Exists(const std::string& relative) const {
    std::error_code ignored;
    return std::filesystem::exists(
        std::filesystem::symlink_status(host::FsPath(Path(relative)), ignored));
  }

  bool IsDir(const std::string& relative) const {
    std::error_code ignored;
    return std::filesystem::is_directory(
        std::filesystem::symlink_status(host::FsPath(Path(relative)), ignored));
  }

  std::string root_;
};

}  // namespace zzd

#endif  // ZZD_TESTS_PLATFORM_SCRATCH_DIR_H_
