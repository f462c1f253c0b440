/*
 * Exercises a file replacement that takes effect only on commit: a test opens a path, writes
 * through the handle from file(), then either calls Commit() or lets the object go out of scope.
 * The old content must stay readable until the commit, and stay for good when none comes. Listing
 * the scratch directory afterwards shows whether a working file was left behind. Platform blocks
 * add links, permission bits and devices on POSIX, and the read-only attribute and NUL on Windows.
 */
#include "platform/replacing_file.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/host_file.h"
#include "platform/unprivileged_user.h"
#include "support/scratch_dir.h"

namespace zzd {
namespace {

class ReplacingFileTest : public test_support::ScratchDirTest {
 protected:
  static bool Write(const ReplacingFile& out, const std::string& bytes) {
    // The length is narrowed to 32 bits, so the bytes passed here must stay below 4 GiB.
    return FileWriteFully(out.file(), bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  }

  // Every name in the scratch directory, hidden ones included.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(scratch())) {
      names.push_back(host::Utf8Of(entry.path().filename()));
    }
    // Directory iteration has no specified order; sorting lets the tests compare against a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(ReplacingFileTest, CommitPutsTheNewFileInPlace) {
  MakeFile("old", "old bytes");
  {
    // The inner block destroys the object before the directory is listed, so anything its
    // destructor should remove is gone by then.
    ReplacingFile out;
    ASSERT_TRUE(out.Open(WidePath("old")));
    ASSERT_TRUE(Write(out, "new"));
    EXPECT_EQ(Contents("old"), "old bytes");  // nothing replaced until the commit
    ASSERT_TRUE(out.Commit());
  }
  EXPECT_EQ(Contents("old"), "new");
  {
    ReplacingFile out;
    ASSERT_TRUE(out.Open(WidePath("fresh")));
    // A commit with no write before it still creates the file, with zero bytes.
    ASSERT_TRUE(out.Commit());
  }
  EXPECT_EQ(Contents("fresh"), "");
  EXPECT_EQ(Names(), (std::vector<std::string>{"fresh", "old"}));
}

TEST_F(ReplacingFileTest, UncommittedFileIsRemovedAndTheOldOneStays) {
  MakeFile("old", "old bytes");
  {
    ReplacingFile out;
    ASSERT_TRUE(out.Open(WidePath("old")));
    ASSERT_TRUE(Write(out, "part of a new file"));
  }
  EXPECT_EQ(Contents("old"), "old bytes");
  EXPECT_EQ(Names(), std::vector<std::string>{"old"});
}

#ifndef _WIN32
// POSIX only: links, modes and devices.
TEST_F(ReplacingFileTest, ALinkHasItsTargetReplacedAndKeepsItsMode) {
  MakeDir("real");
  MakeFile("real/package", "old");
  ASSERT_EQ(::chmod(Path("real/package").c_str(), 0600), 0);
  // The link text is relative, so it resolves against the directory that holds the link, not the
  // current one.
  MakeLink("real/package", "link");
  ReplacingFile out;
  ASSERT_TRUE(out.Open(WidePath("link")));
  ASSERT_TRUE(Write(out, "new"));
  ASSERT_TRUE(out.Commit());
  struct stat info;
  // lstat examines the link itself, which shows that the commit did not put a regular file in its
  // place; the later stat follows it.
  ASSERT_EQ(::lstat(Path("link").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(Contents("real/package"), "new");
  ASSERT_EQ(::stat(Path("real/package").c_str(), &info), 0);
  // The mask drops the file type bits, leaving permissions to compare with 0600.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

#ifndef _WIN32
// POSIX only: permission bits; root, who passes them, opens as an unprivileged user.
TEST_F(ReplacingFileTest, FileThatMayNotBeWrittenIsNotReplaced) {
  MakeFile("read_only", "kept");
  ASSERT_EQ(::chmod(Path("read_only").c_str(), 0444), 0);
  const int outcome = RunAsUnprivilegedUser(Path(""), [&] {
    ReplacingFile out;
    return out.Open(WidePath("read_only")) ? 1 : 0;
  });
  EXPECT_EQ(outcome, 0) << "1: opened";
  EXPECT_EQ(Contents("read_only"), "kept");
  EXPECT_EQ(Names(), std::vector<std::string>{"read_only"});
}
#endif  // !_WIN32

TEST_F(ReplacingFileTest, DeviceIsWrittenInPlace) {
  ReplacingFile out;
  ASSERT_TRUE(out.Open(L"/dev/null"));
  ASSERT_TRUE(Write(out, "discarded"));
  EXPECT_TRUE(out.Commit());
  struct stat info;
  ASSERT_EQ(::stat("/dev/null", &info), 0);
  // Still a character device, so the commit did not swap a regular file in under that name.
  EXPECT_TRUE(S_ISCHR(info.st_mode));
}
#else
// Windows only: a read-only file is not replaced, and a device is written in place.
TEST_F(ReplacingFileTest, ReadOnlyFileIsNotReplacedAndADeviceIsWrittenInPlace) {
  MakeFile("read_only", "kept");
  ASSERT_TRUE(::SetFileAttributesW(WidePath("read_only").c_str(), FILE_ATTRIBUTE_READONLY));
  ReplacingFile out;
  EXPECT_FALSE(out.Open(WidePath("read_only")));
  EXPECT_EQ(Contents("read_only"), "kept");
  EXPECT_EQ(Names(), std::vector<std::string>{"read_only"});
  ::SetFileAttributesW(WidePath("read_only").c_str(), FILE_ATTRIBUTE_NORMAL);

  ReplacingFile device;
  ASSERT_TRUE(device.Open(L"NUL"));
  ASSERT_TRUE(Write(device, "discarded"));
  EXPECT_TRUE(device.Commit());
  EXPECT_EQ(Names(), std::vector<std::string>{"read_only"});
}
#endif

TEST_F(ReplacingFileTest, NothingOpensOnADirectoryOrWhereNoFileCanBeMade) {
  MakeDir("dir");
  ReplacingFile out;
  EXPECT_FALSE(out.Open(WidePath("dir")));
  EXPECT_EQ(out.file(), kInvalidFile);
  // After a failed Open there is nothing to put in place, and Commit reports failure.
  EXPECT_FALSE(out.Commit());
  ReplacingFile missing;
  EXPECT_FALSE(missing.Open(WidePath("missing/f")));
  // Neither failed Open left a file behind, nor was the absent parent directory created.
  EXPECT_EQ(Names(), std::vector<std::string>{"dir"});
}

}  // namespace
}  // namespace zzd
