// The tests' one scratch-directory fixture: a fresh, empty directory for each test
// that touches the disk, removed after it. The helpers work through the standard
// library on the host's own names, so that the tests check the code under test
// against the file system, not against itself.
#ifndef ZZD_TESTS_SUPPORT_SCRATCH_DIR_H_
#define ZZD_TESTS_SUPPORT_SCRATCH_DIR_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "host_test_support.h"

namespace zzd::test_support {

class ScratchDirTest : public testing::Test {
 protected:
  void SetUp() override {
    scratch_ = host::MakeScratchDirectory("zzd_test_");
    ASSERT_FALSE(scratch_.empty());
    // Tests widen paths a byte at a time (WidePath), which holds for ASCII only.
    for (const char c : scratch_) {
      ASSERT_LT(static_cast<unsigned char>(c), 0x80) << "scratch path must be ASCII: " << scratch_;
    }
  }

  void TearDown() override {
    if (scratch_.empty()) return;
    std::error_code ignored;
    // Tests may leave read-only directories behind; they are made writable first,
    // so that their contents can go.
    for (auto it = std::filesystem::recursive_directory_iterator(
             host::FsPath(scratch_), std::filesystem::directory_options::none, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
      if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
      }
    }
    std::filesystem::remove_all(host::FsPath(scratch_), ignored);
  }

  // Absolute path of the scratch directory in the host's form, without a trailing
  // separator.
  const std::string& scratch() const { return scratch_; }

  // The host path of a name below the scratch directory ("" is the directory
  // itself); '/' in the name becomes the host separator.
  std::string Path(const std::string& relative) const {
    return relative.empty() ? scratch_ : scratch_ + host::kSeparator + host::Slashes(relative);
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

  // The names in the scratch directory, hidden ones included, in sorted order.
  std::vector<std::string> ScratchNames() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(host::FsPath(scratch_))) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string scratch_;
};

}  // namespace zzd::test_support

#endif  // ZZD_TESTS_SUPPORT_SCRATCH_DIR_H_
