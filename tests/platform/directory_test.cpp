#include "platform/directory.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/text.h"
#include "platform/unprivileged_user.h"
#include "support/scratch_dir.h"

namespace zzd {
namespace {

using Names = std::vector<std::wstring>;

Names Sorted(Names names) {
  std::sort(names.begin(), names.end());
  return names;
}

class ListDirectoryTest : public test_support::ScratchDirTest {};

TEST_F(ListDirectoryTest, UnlistablePathLeavesListsUnchanged) {
  MakeFile("file", "x");
  for (const char* name : {"missing", "file"}) {
    Names files = {L"earlier"};
    Names subdirectories = {L"older"};
    EXPECT_FALSE(ListDirectory(WidePath(name), files, subdirectories)) << name;
    EXPECT_EQ(files, Names{L"earlier"}) << name;
    EXPECT_EQ(subdirectories, Names{L"older"}) << name;
  }
}

TEST_F(ListDirectoryTest, EmptyDirectoryListsNothing) {
  MakeDir("empty");
  Names files, subdirectories;
  EXPECT_TRUE(ListDirectory(WidePath("empty"), files, subdirectories));
  EXPECT_TRUE(files.empty());
  EXPECT_TRUE(subdirectories.empty());
}

TEST_F(ListDirectoryTest, MixedDirectorySplitsFilesFromSubdirectories) {
  MakeFile("plain.txt", "1");
  MakeFile("noextension", "2");
  MakeFile(".hidden", "3");
  MakeDir("sub");
  MakeDir(".hidden_dir");
  MakeDir("sub/not_listed");  // listing does not descend
  Names files, subdirectories;
  EXPECT_TRUE(ListDirectory(WidePath(""), files, subdirectories));
  EXPECT_EQ(Sorted(files), (Names{L".hidden", L"noextension", L"plain.txt"}));
  EXPECT_EQ(Sorted(subdirectories), (Names{L".hidden_dir", L"sub"}));
}

#ifndef _WIN32
// POSIX only: links, and names that are bytes.
TEST_F(ListDirectoryTest, LinksCountAsWhatTheyLeadTo) {
  MakeDir("dir");
  MakeFile("file", "x");
  MakeDir("walk");
  MakeLink(Path("dir"), "walk/dir_link");
  MakeLink(Path("file"), "walk/file_link");
  MakeLink(Path("missing"), "walk/dangling");
  Names files, subdirectories;
  ListDirectory(WidePath("walk"), files, subdirectories);
  EXPECT_EQ(Sorted(files), (Names{L"dangling", L"file_link"}));
  EXPECT_EQ(subdirectories, Names{L"dir_link"});
}

TEST_F(ListDirectoryTest, NameThatIsNotUtf8IsListedLosslessly) {
  const std::string name = "\xFF\xFE-l\xE9gacy";
  MakeFile(name, "x");
  Names files, subdirectories;
  ListDirectory(WidePath(""), files, subdirectories);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(WideToUtf8(files[0]), name);
}
#else
// Windows only: hidden and system files are listed like any other, and a name
// outside the ANSI code page comes back as the host holds it.
TEST_F(ListDirectoryTest, HiddenSystemAndNonAnsiNamesAreListed) {
  MakeFile("hidden", "1");
  MakeFile("system", "2");
  ASSERT_TRUE(::SetFileAttributesW(WidePath("hidden").c_str(), FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(::SetFileAttributesW(WidePath("system").c_str(), FILE_ATTRIBUTE_SYSTEM));
  const std::string wide_name = "\xE4\xB8\xAD\xE6\x96\x87\xF0\x9F\x98\x80";
  MakeFile(wide_name, "3");
  Names files, subdirectories;
  ListDirectory(WidePath(""), files, subdirectories);
  EXPECT_EQ(Sorted(files), Sorted({L"hidden", L"system", Utf8ToWide(wide_name)}));
  EXPECT_TRUE(subdirectories.empty());
}
#endif

TEST_F(ListDirectoryTest, NewNamesFollowThoseAlreadyListed) {
  MakeDir("d");
  MakeFile("d/f", "");
  MakeDir("d/s");
  Names files = {L"first", L"second"};
  Names subdirectories = {L"kept"};
  ListDirectory(WidePath("d"), files, subdirectories);
  EXPECT_EQ(files, (Names{L"first", L"second", L"f"}));
  EXPECT_EQ(subdirectories, (Names{L"kept", L"s"}));
}

TEST_F(ListDirectoryTest, TrailingSeparatorOnDirectoryIsAccepted) {
  MakeDir("d");
  MakeFile("d/f", "");
  Names files, subdirectories;
  ListDirectory(WidePath("d/"), files, subdirectories);
  EXPECT_EQ(files, Names{L"f"});
}

#ifndef _WIN32
// POSIX only: the host's limit on a path's length (Windows collapses "." before it
// counts), and permissions.
TEST_F(ListDirectoryTest, DirectoryPastTheHostsPathLimitCannotBeListed) {
  // A path is refused as a whole once it is longer than the host accepts, also
  // when every directory on it exists.
  std::wstring path = WidePath("");
  while (path.size() < 5000) path += L"/.";
  Names files, subdirectories;
  EXPECT_FALSE(ListDirectory(path, files, subdirectories));
  EXPECT_TRUE(ListDirectory(path.substr(0, 2000), files, subdirectories));
}

#ifndef _WIN32
// POSIX only: permission bits; root, who passes them, lists as an unprivileged user.
TEST_F(ListDirectoryTest, DirectoryWithoutReadPermissionCannotBeListed) {
  MakeDir("locked");
  MakeFile("locked/f", "");
  MakeDir("locked/sub");
  ASSERT_EQ(::chmod(Path("locked").c_str(), 0300), 0);
  const int outcome = RunAsUnprivilegedUser(Path(""), [&] {
    Names files, subdirectories;
    const bool listed = ListDirectory(WidePath("locked"), files, subdirectories);
    return (listed ? 1 : 0) | (files.empty() && subdirectories.empty() ? 0 : 2);
  });
  EXPECT_EQ(outcome, 0) << "1: listed, 2: names came back";
  ::chmod(Path("locked").c_str(), 0700);
}
#endif  // !_WIN32

#endif

class WriteWholeFileTest : public test_support::ScratchDirTest {
 protected:
  static const std::uint8_t* Bytes(const std::string& text) {
    return reinterpret_cast<const std::uint8_t*>(text.data());
  }
  static std::uint32_t Length(const std::string& text) {
    return static_cast<std::uint32_t>(text.size());
  }
};

TEST_F(WriteWholeFileTest, WritesTheWholeBuffer) {
  std::string content(300000, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + i / 251);
  EXPECT_TRUE(WriteWholeFile(WidePath("f"), Bytes(content), Length(content)));
  EXPECT_EQ(Contents("f"), content);
}

TEST_F(WriteWholeFileTest, ZeroBytesCreateOrEmptyAFile) {
  MakeFile("existing", "old content");
  EXPECT_TRUE(WriteWholeFile(WidePath("new"), nullptr, 0));
  EXPECT_TRUE(WriteWholeFile(WidePath("existing"), nullptr, 0));
  EXPECT_TRUE(Exists("new"));
  EXPECT_EQ(Contents("new"), "");
  EXPECT_EQ(Contents("existing"), "");
}

TEST_F(WriteWholeFileTest, OverLongerFileLeavesExactlyTheNewBytes) {
  MakeFile("f", std::string(1000, 'o'));
  const std::string content = "short";
  EXPECT_TRUE(WriteWholeFile(WidePath("f"), Bytes(content), Length(content)));
  EXPECT_EQ(Contents("f"), "short");
}

TEST_F(WriteWholeFileTest, MissingDirectoryFailsAndCreatesNothing) {
  const std::string content = "x";
  EXPECT_FALSE(WriteWholeFile(WidePath("missing/f"), Bytes(content), Length(content)));
  EXPECT_FALSE(Exists("missing"));
}

TEST_F(WriteWholeFileTest, OntoDirectoryFailsAndLeavesIt) {
  MakeDir("d");
  MakeFile("d/inside", "kept");
  const std::string content = "x";
  EXPECT_FALSE(WriteWholeFile(WidePath("d"), Bytes(content), Length(content)));
  EXPECT_TRUE(IsDir("d"));
  EXPECT_EQ(Contents("d/inside"), "kept");
}

#ifndef _WIN32
// POSIX only: a device that fails every write.
TEST_F(WriteWholeFileTest, FailedWriteToFullDeviceIsReported) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  const std::string content = "cannot be stored";
  EXPECT_FALSE(WriteWholeFile(L"/dev/full", Bytes(content), Length(content)));
}

#endif  // !_WIN32

TEST_F(WriteWholeFileTest, NullBufferWithLengthFailsWithoutTouchingFile) {
  MakeFile("f", "old");
  EXPECT_FALSE(WriteWholeFile(WidePath("f"), nullptr, 4));
  EXPECT_EQ(Contents("f"), "old");
}

#ifndef _WIN32
// POSIX only: with a file size limit, the host stores the first part of the buffer and refuses
// the rest: the loop must continue after the short write, report the refusal, and
// leave the part that was written. Runs in a child so the limit stays there.
TEST_F(WriteWholeFileTest, WriteCutShortByHostFailsAndKeepsPartialFile) {
  constexpr rlim_t kLimit = 10;
  const std::string content(100, 'p');
  const std::wstring path = WidePath("partial");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit = {kLimit, kLimit};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
    ::_exit(WriteWholeFile(path, Bytes(content), Length(content)) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << "0: reported success, 2: no limit";
  EXPECT_EQ(Contents("partial"), std::string(kLimit, 'p'));
}
#endif  // !_WIN32

}  // namespace
}  // namespace zzd
