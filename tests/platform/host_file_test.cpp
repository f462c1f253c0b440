#include "platform/host_file.h"

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/scratch_dir.h"
#include "platform/text.h"

namespace zzd {
namespace {

using namespace std::string_literals;

class HostFileTest : public ScratchDirTest {
 protected:
  // Reads the whole file through the handle, in requests of `chunk` bytes.
  static std::string ReadAll(FileHandle file, std::uint32_t chunk) {
    std::string all;
    std::vector<char> buffer(chunk);
    std::uint32_t done = 0;
    while (FileRead(file, buffer.data(), chunk, &done) && done > 0) all.append(buffer.data(), done);
    return all;
  }

  static bool WriteAll(FileHandle file, const std::string& bytes) {
    std::uint32_t done = 0;
    return FileWrite(file, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &done) &&
           done == bytes.size();
  }

  // Every entry of a directory search, name to is_directory.
  static std::map<std::wstring, bool> SearchAll(const std::wstring& directory) {
    std::map<std::wstring, bool> entries;
    DirEntry entry;
    const DirSearch search = DirSearchFirst(directory, &entry);
    if (search == nullptr) return entries;
    do {
      entries[entry.name] = entry.is_directory;
    } while (DirSearchNext(search, &entry));
    DirSearchClose(search);
    return entries;
  }
};

TEST_F(HostFileTest, OpenReadOpensRegularFileAndLinkToIt) {
  MakeFile("file", "content");
  std::vector<std::string> names = {"file"};
  if (!host::kWindows) {
    MakeLink(Path("file"), "link");
    names.push_back("link");
  }
  for (const std::string& name : names) {
    const FileHandle file = FileOpenRead(WidePath(name));
    ASSERT_NE(file, kInvalidFile) << name;
    EXPECT_EQ(ReadAll(file, 64), "content") << name;
    FileClose(file);
  }
}

TEST_F(HostFileTest, OpenReadRefusesWhatIsNotARegularFile) {
  MakeDir("dir");
  std::vector<std::string> paths = {Path("missing"), Path("dir"), ""};
#ifdef _WIN32
  // Windows only: devices open like files on the host.
  paths.insert(paths.end(), {"NUL", "CON", Path("nul"), Path("dir") + "\\COM1.txt"});
#else
  // POSIX only: links, FIFOs and device files.
  MakeLink(Path("missing"), "dangling");
  MakeLink(Path("dir"), "dir_link");
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0666), 0);
  // A FIFO with no writer would block an ordinary open forever.
  paths.insert(paths.end(), {Path("dangling"), Path("dir_link"), Path("fifo"), "/dev/null"});
#endif
  for (const std::string& path : paths) {
    const FileHandle file = FileOpenRead(std::wstring(path.begin(), path.end()));
    EXPECT_EQ(file, kInvalidFile) << path;
    FileClose(file);
  }
}

#ifndef _WIN32
// POSIX only: sockets and file modes.
TEST_F(HostFileTest, OpenReadRefusesSocket) {
  const std::string path = Path("sock");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof(address.sun_path));
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  EXPECT_EQ(FileOpenRead(WidePath("sock")), kInvalidFile);
  ::close(listener);
}

#endif  // !_WIN32

TEST_F(HostFileTest, CreateTruncatesExistingFile) {
  MakeFile("file", "a much longer old content");
  const FileHandle file = FileCreate(WidePath("file"));
  ASSERT_NE(file, kInvalidFile);
  EXPECT_TRUE(WriteAll(file, "new"));
  FileClose(file);
  EXPECT_EQ(Contents("file"), "new");
}

#ifndef _WIN32
// POSIX only: the mode of a new file.
TEST_F(HostFileTest, CreateUsesMode0666LessUmask) {
  const mode_t previous = ::umask(027);
  const FileHandle file = FileCreate(WidePath("file"));
  ::umask(previous);
  ASSERT_NE(file, kInvalidFile);
  FileClose(file);
  struct stat info;
  ASSERT_EQ(::stat(Path("file").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

#endif  // !_WIN32

TEST_F(HostFileTest, CreateFailsOnDirectoryMissingParentAndUnreadFifo) {
  MakeDir("dir");
  std::vector<std::string> names = {"dir", "missing/file"};
#ifndef _WIN32
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0666), 0);
  names.push_back("fifo");
#endif
  for (const std::string& name : names) {
    const FileHandle file = FileCreate(WidePath(name));
    EXPECT_EQ(file, kInvalidFile) << name;
    FileClose(file);
  }
  EXPECT_TRUE(IsDir("dir"));
  EXPECT_FALSE(Exists("missing"));
}

TEST_F(HostFileTest, PathWithEmbeddedNulNamesNothing) {
  MakeFile("a", "kept");
  const std::wstring path = WidePath("a") + L"\0b"s;
  EXPECT_EQ(FileCreate(path), kInvalidFile);
  EXPECT_EQ(FileOpenRead(path), kInvalidFile);
  EXPECT_FALSE(FileDelete(path));
  EXPECT_FALSE(MakeDirectory(WidePath("d") + L"\0x"s));
  EXPECT_EQ(Contents("a"), "kept");
  EXPECT_FALSE(Exists("d"));
}

#ifndef _WIN32
// POSIX only: names are bytes there, and need not be UTF-8.
TEST_F(HostFileTest, NameThatIsNotUtf8KeepsItsBytesOnDisk) {
  const std::string name = "caf\xE9-\xFF\xC3\xA9";
  const std::wstring wide = WidePath("") + L"/" + Utf8ToWide(name);
  const FileHandle created = FileCreate(wide);
  ASSERT_NE(created, kInvalidFile);
  EXPECT_TRUE(WriteAll(created, "bytes"));
  FileClose(created);
  EXPECT_EQ(Contents(name), "bytes");

  // The name as a directory search reports it reaches the same file again.
  const std::wstring listed_name = Utf8ToWide(name);
  ASSERT_EQ(SearchAll(WidePath("")).count(listed_name), 1u);
  EXPECT_EQ(WideToUtf8(listed_name), name);
  const FileHandle reopened = FileOpenRead(WidePath("") + L"/" + listed_name);
  ASSERT_NE(reopened, kInvalidFile);
  EXPECT_EQ(ReadAll(reopened, 16), "bytes");
  FileClose(reopened);
}

#else
// Windows only: a name outside every ANSI code page, with a character beyond the
// basic plane, reaches the host intact.
TEST_F(HostFileTest, NameOutsideTheAnsiCodePageReachesTheHost) {
  const std::string name = "\xE4\xB8\xAD\xD0\x96-\xF0\x9F\x98\x80";  // U+4E2D U+0416 U+1F600
  const std::wstring wide = WidePath("") + L"\\" + Utf8ToWide(name);
  const FileHandle created = FileCreate(wide);
  ASSERT_NE(created, kInvalidFile);
  EXPECT_TRUE(WriteAll(created, "bytes"));
  FileClose(created);
  EXPECT_EQ(Contents(name), "bytes");
  ASSERT_EQ(SearchAll(WidePath("")).count(Utf8ToWide(name)), 1u);
}

// Windows only: the host's sharing modes. Readers share the file with each other;
// a file being read cannot be created anew, nor opened while it is being written.
TEST_F(HostFileTest, ReadersShareAndWritersDoNot) {
  MakeFile("file", "content");
  const FileHandle first = FileOpenRead(WidePath("file"));
  const FileHandle second = FileOpenRead(WidePath("file"));
  ASSERT_NE(first, kInvalidFile);
  EXPECT_NE(second, kInvalidFile);
  EXPECT_EQ(FileCreate(WidePath("file")), kInvalidFile);
  FileClose(first);
  FileClose(second);
  EXPECT_EQ(Contents("file"), "content");

  const FileHandle writer = FileCreate(WidePath("file"));
  ASSERT_NE(writer, kInvalidFile);
  EXPECT_EQ(FileOpenRead(WidePath("file")), kInvalidFile);
  FileClose(writer);
}
#endif

TEST_F(HostFileTest, SizeOfEmptySmallAndSparseFiles) {
  MakeFile("empty", "");
  MakeFile("small", std::string(12345, 'z'));
  // Beyond 32 bits, sparse so that it costs no space.
  const std::uint64_t large = (5ull << 30) + 7;
  MakeFile("large", "");
  std::filesystem::resize_file(Path("large"), large);
  const std::vector<std::pair<std::string, std::uint64_t>> cases = {
      {"empty", 0}, {"small", 12345}, {"large", large}};
  for (const auto& [name, expected] : cases) {
    const FileHandle file = FileOpenRead(WidePath(name));
    ASSERT_NE(file, kInvalidFile) << name;
    std::uint64_t size = 1;
    EXPECT_TRUE(FileSize(file, &size)) << name;
    EXPECT_EQ(size, expected) << name;
    FileClose(file);
  }
}

TEST_F(HostFileTest, ReadsReturnFewerBytesAtTheEndThenZero) {
  MakeFile("file", "0123456789abcdefghij");
  const FileHandle file = FileOpenRead(WidePath("file"));
  ASSERT_NE(file, kInvalidFile);
  char buffer[7];
  std::vector<std::uint32_t> counts;
  std::string all;
  std::uint32_t done = 0;
  do {
    ASSERT_TRUE(FileRead(file, buffer, sizeof(buffer), &done));
    counts.push_back(done);
    all.append(buffer, done);
  } while (done > 0);
  FileClose(file);
  EXPECT_EQ(counts, (std::vector<std::uint32_t>{7, 7, 6, 0}));
  EXPECT_EQ(all, "0123456789abcdefghij");
}

TEST_F(HostFileTest, ReadOnWriteHandleFails) {
  const FileHandle file = FileCreate(WidePath("file"));
  ASSERT_NE(file, kInvalidFile);
  char byte;
  std::uint32_t done = 9;
  EXPECT_FALSE(FileRead(file, &byte, 1, &done));
  EXPECT_EQ(done, 0u);
  FileClose(file);
}

TEST_F(HostFileTest, SeekPlacesNextWriteAndNextRead) {
  const FileHandle out = FileCreate(WidePath("file"));
  ASSERT_NE(out, kInvalidFile);
  ASSERT_TRUE(WriteAll(out, "abcdef"));
  ASSERT_TRUE(FileSeek(out, 2));
  ASSERT_TRUE(WriteAll(out, "XY"));
  // Past the end: the gap reads as zero bytes.
  ASSERT_TRUE(FileSeek(out, 8));
  ASSERT_TRUE(WriteAll(out, "!"));
  FileClose(out);
  EXPECT_EQ(Contents("file"), "abXYef\0\0!"s);

  const FileHandle in = FileOpenRead(WidePath("file"));
  ASSERT_NE(in, kInvalidFile);
  ASSERT_TRUE(FileSeek(in, 4));
  EXPECT_EQ(ReadAll(in, 2), "ef\0\0!"s);
  FileClose(in);
}

TEST_F(HostFileTest, SeekBeyondFourGibibytes) {
  const std::uint64_t size = (4ull << 30) + 3;
  // Writing past the end leaves a gap that the host keeps sparse.
  const FileHandle out = FileCreate(WidePath("large"));
  ASSERT_NE(out, kInvalidFile);
  ASSERT_TRUE(FileSeek(out, size - 1));
  ASSERT_TRUE(WriteAll(out, "Q"));
  FileClose(out);

  const FileHandle in = FileOpenRead(WidePath("large"));
  ASSERT_NE(in, kInvalidFile);
  ASSERT_TRUE(FileSeek(in, size - 2));
  EXPECT_EQ(ReadAll(in, 8), "\0Q"s);
  FileClose(in);
}

TEST_F(HostFileTest, MapShowsWholeFileAndOutlivesHandle) {
  const std::string content = "mapped bytes\0with a NUL"s;
  MakeFile("file", content);
  const FileHandle file = FileOpenRead(WidePath("file"));
  ASSERT_NE(file, kInvalidFile);
  const std::uint8_t* view = FileMapReadOnly(file, content.size());
  FileClose(file);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(view), content.size()), content);
  FileUnmap(view, content.size());
}

TEST_F(HostFileTest, MapOfSizeZeroIsNull) {
  MakeFile("empty", "");
  const FileHandle file = FileOpenRead(WidePath("empty"));
  ASSERT_NE(file, kInvalidFile);
  EXPECT_EQ(FileMapReadOnly(file, 0), nullptr);
  FileClose(file);
  FileUnmap(nullptr, 0);
}

TEST_F(HostFileTest, MapOfBadHandleIsNull) {
  EXPECT_EQ(FileMapReadOnly(kInvalidFile, 16), nullptr);
}

TEST_F(HostFileTest, DeleteRemovesFileOnlyOnce) {
  MakeFile("file", "x");
  EXPECT_TRUE(FileDelete(WidePath("file")));
  EXPECT_FALSE(Exists("file"));
  EXPECT_FALSE(FileDelete(WidePath("file")));
}

#ifndef _WIN32
// POSIX only: links.
TEST_F(HostFileTest, DeleteOfLinkRemovesOnlyTheLink) {
  MakeFile("file", "x");
  MakeLink(Path("file"), "link");
  EXPECT_TRUE(FileDelete(WidePath("link")));
  EXPECT_FALSE(Exists("link"));
  EXPECT_EQ(Contents("file"), "x");
}

#endif  // !_WIN32

TEST_F(HostFileTest, DirSearchReportsEveryEntryAndFollowsLinks) {
  MakeFile("file", "");
  MakeFile(".hidden", "");
  MakeFile("no_dot", "");
  MakeDir("dir");
  std::map<std::wstring, bool> expected = {
      {L"file", false}, {L".hidden", false}, {L"no_dot", false}, {L"dir", true}};
#ifndef _WIN32
  MakeLink(Path("dir"), "dir_link");
  MakeLink(Path("file"), "file_link");
  MakeLink(Path("missing"), "dangling");
  expected.insert({{L"dir_link", true}, {L"file_link", false}, {L"dangling", false}});
#endif
  std::map<std::wstring, bool> entries = SearchAll(WidePath(""));
  entries.erase(L".");
  entries.erase(L"..");
  EXPECT_EQ(entries, expected);
}

TEST_F(HostFileTest, DirSearchFailsOnMissingPathAndFile) {
  MakeFile("file", "");
  DirEntry entry;
  EXPECT_EQ(DirSearchFirst(WidePath("missing"), &entry), nullptr);
  EXPECT_EQ(DirSearchFirst(WidePath("file"), &entry), nullptr);
  EXPECT_EQ(DirSearchFirst(L"", &entry), nullptr);
  EXPECT_FALSE(DirSearchNext(nullptr, &entry));
  DirSearchClose(nullptr);
}

TEST_F(HostFileTest, DirectoryIdIsSameThroughLinksAndDiffersBetweenDirectories) {
  MakeDir("a");
  MakeDir("b");
  DirectoryId a, b, via_dots;
  ASSERT_TRUE(GetDirectoryId(WidePath("a"), &a));
  ASSERT_TRUE(GetDirectoryId(WidePath("b"), &b));
  ASSERT_TRUE(GetDirectoryId(WidePath("b/../a/"), &via_dots));
  EXPECT_EQ(a, via_dots);
#ifndef _WIN32
  MakeLink(Path("a"), "link_to_a");
  DirectoryId via_link;
  ASSERT_TRUE(GetDirectoryId(WidePath("link_to_a"), &via_link));
  EXPECT_EQ(a, via_link);
#endif
  EXPECT_FALSE(a == b);
}

TEST_F(HostFileTest, DirectoryIdOnlyForDirectories) {
  MakeFile("file", "");
  DirectoryId id;
  EXPECT_FALSE(GetDirectoryId(WidePath("file"), &id));
  EXPECT_FALSE(GetDirectoryId(WidePath("missing"), &id));
}

TEST_F(HostFileTest, PathIsDirectoryFollowsLinks) {
  MakeDir("dir");
  MakeFile("file", "");
  EXPECT_TRUE(PathIsDirectory(WidePath("dir")));
#ifndef _WIN32
  MakeLink(Path("dir"), "dir_link");
  EXPECT_TRUE(PathIsDirectory(WidePath("dir_link")));
#endif
  EXPECT_FALSE(PathIsDirectory(WidePath("file")));
  EXPECT_FALSE(PathIsDirectory(WidePath("missing")));
}

TEST_F(HostFileTest, MakeDirectoryCreatesOneLevelOnly) {
  EXPECT_TRUE(MakeDirectory(WidePath("new")));
  EXPECT_TRUE(IsDir("new"));
  EXPECT_FALSE(MakeDirectory(WidePath("new")));
  EXPECT_FALSE(MakeDirectory(WidePath("missing/child")));
  EXPECT_FALSE(Exists("missing"));
}

TEST_F(HostFileTest, CurrentDirectoryIsTheAbsoluteWorkingDirectory) {
  const std::filesystem::path previous = std::filesystem::current_path();
  MakeDir("here");
  std::filesystem::current_path(Path("here"));
  const std::wstring current = CurrentDirectory();
  std::filesystem::current_path(previous);
  EXPECT_EQ(current, WidePath("here"));
}

}  // namespace
}  // namespace zzd
