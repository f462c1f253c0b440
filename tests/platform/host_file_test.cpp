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
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/text.h"
#include "support/scratch_dir.h"

namespace zzd {
namespace {

using namespace std::string_literals;

class HostFileTest : public test_support::ScratchDirTest {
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
    DirectorySearch search;
    if (!search.Start(directory, &entry)) return entries;
    do {
      entries[entry.name] = entry.is_directory;
    } while (search.Next(&entry));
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
    HostFile file = FileOpenRead(WidePath(name));
    ASSERT_TRUE(file.is_open()) << name;
    EXPECT_EQ(ReadAll(file.handle(), 64), "content") << name;
    file.Close();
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
    const HostFile file = FileOpenRead(std::wstring(path.begin(), path.end()));
    EXPECT_FALSE(file.is_open()) << path;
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
  EXPECT_FALSE(FileOpenRead(WidePath("sock")).is_open());
  ::close(listener);
}

#endif  // !_WIN32

TEST_F(HostFileTest, CreateTruncatesExistingFile) {
  MakeFile("file", "a much longer old content");
  HostFile file = FileCreate(WidePath("file"));
  ASSERT_TRUE(file.is_open());
  EXPECT_TRUE(WriteAll(file.handle(), "new"));
  file.Close();
  EXPECT_EQ(Contents("file"), "new");
}

#ifndef _WIN32
// POSIX only: the mode of a new file.
TEST_F(HostFileTest, CreateUsesMode0666LessUmask) {
  const mode_t previous = ::umask(027);
  HostFile file = FileCreate(WidePath("file"));
  ::umask(previous);
  ASSERT_TRUE(file.is_open());
  file.Close();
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
    const HostFile file = FileCreate(WidePath(name));
    EXPECT_FALSE(file.is_open()) << name;
  }
  EXPECT_TRUE(IsDir("dir"));
  EXPECT_FALSE(Exists("missing"));
}

TEST_F(HostFileTest, PathWithEmbeddedNulNamesNothing) {
  MakeFile("a", "kept");
  const std::wstring path = WidePath("a") + L"\0b"s;
  EXPECT_FALSE(FileCreate(path).is_open());
  EXPECT_FALSE(FileOpenRead(path).is_open());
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
  HostFile created = FileCreate(wide);
  ASSERT_TRUE(created.is_open());
  EXPECT_TRUE(WriteAll(created.handle(), "bytes"));
  created.Close();
  EXPECT_EQ(Contents(name), "bytes");

  // The name as a directory search reports it reaches the same file again.
  const std::wstring listed_name = Utf8ToWide(name);
  ASSERT_EQ(SearchAll(WidePath("")).count(listed_name), 1u);
  EXPECT_EQ(WideToUtf8(listed_name), name);
  HostFile reopened = FileOpenRead(WidePath("") + L"/" + listed_name);
  ASSERT_TRUE(reopened.is_open());
  EXPECT_EQ(ReadAll(reopened.handle(), 16), "bytes");
  reopened.Close();
}

#else
// Windows only: a name outside every ANSI code page, with a character beyond the
// basic plane, reaches the host intact.
TEST_F(HostFileTest, NameOutsideTheAnsiCodePageReachesTheHost) {
  const std::string name = "\xE4\xB8\xAD\xD0\x96-\xF0\x9F\x98\x80";  // U+4E2D U+0416 U+1F600
  const std::wstring wide = WidePath("") + L"\\" + Utf8ToWide(name);
  HostFile created = FileCreate(wide);
  ASSERT_TRUE(created.is_open());
  EXPECT_TRUE(WriteAll(created.handle(), "bytes"));
  created.Close();
  EXPECT_EQ(Contents(name), "bytes");
  ASSERT_EQ(SearchAll(WidePath("")).count(Utf8ToWide(name)), 1u);
}

// Windows only: the host's sharing modes. Readers share the file with each other;
// a file being read cannot be created anew, nor opened while it is being written.
TEST_F(HostFileTest, ReadersShareAndWritersDoNot) {
  MakeFile("file", "content");
  HostFile first = FileOpenRead(WidePath("file"));
  HostFile second = FileOpenRead(WidePath("file"));
  ASSERT_TRUE(first.is_open());
  EXPECT_TRUE(second.is_open());
  EXPECT_FALSE(FileCreate(WidePath("file")).is_open());
  first.Close();
  second.Close();
  EXPECT_EQ(Contents("file"), "content");

  HostFile writer = FileCreate(WidePath("file"));
  ASSERT_TRUE(writer.is_open());
  EXPECT_FALSE(FileOpenRead(WidePath("file")).is_open());
  writer.Close();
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
    HostFile file = FileOpenRead(WidePath(name));
    ASSERT_TRUE(file.is_open()) << name;
    std::uint64_t size = 1;
    EXPECT_TRUE(FileSize(file.handle(), &size)) << name;
    EXPECT_EQ(size, expected) << name;
    file.Close();
  }
}

// The size by path, without opening: of files of every size, through a link, and
// no answer for what is not there.
TEST_F(HostFileTest, PathFileSizeGivesTheSizeWithoutOpening) {
  MakeFile("empty", "");
  MakeFile("small", std::string(12345, 'z'));
  const std::uint64_t large = (5ull << 30) + 7;
  MakeFile("large", "");
  std::filesystem::resize_file(Path("large"), large);
  std::vector<std::pair<std::string, std::uint64_t>> cases = {
      {"empty", 0}, {"small", 12345}, {"large", large}};
#ifndef _WIN32
  // POSIX only: links, and a file that its own user may not read, whose size is
  // known all the same.
  MakeLink(Path("small"), "link");
  MakeLink(Path("link"), "link_to_link");
  MakeFile("locked", "12345678");
  ASSERT_EQ(chmod(Path("locked").c_str(), 0), 0);
  cases.insert(cases.end(), {{"link", 12345}, {"link_to_link", 12345}, {"locked", 8}});
#endif
  for (const auto& [name, expected] : cases) {
    std::uint64_t size = 1;
    EXPECT_TRUE(PathFileSize(WidePath(name), &size)) << name;
    EXPECT_EQ(size, expected) << name;
  }
  std::vector<std::wstring> missing = {WidePath("missing"), WidePath("missing/below"),
                                       WidePath("small/below"), WidePath("small") + L"\0x"s};
#ifndef _WIN32
  MakeLink(Path("missing"), "dangling");
  missing.push_back(WidePath("dangling"));
#endif
  for (const std::wstring& path : missing) {
    std::uint64_t size = 7;
    EXPECT_FALSE(PathFileSize(path, &size)) << std::string(path.begin(), path.end());
  }
  // What a directory's size is depends on the host; it is only asked.
  MakeDir("dir");
  std::uint64_t size = 0;
  PathFileSize(WidePath("dir"), &size);
}

// A name's status beside its directory is the status of the joined path: sizes,
// kinds, links, and no answer for what is not there or a directory not held.
TEST_F(HostFileTest, DirectoryLookupsAgreeWithTheWholePath) {
  MakeDir("dir");
  MakeDir("dir/sub");
  MakeFile("dir/small", std::string(321, 'q'));
  MakeFile("dir/empty", "");
  std::vector<std::string> names = {"small", "empty", "sub", "missing"};
#ifndef _WIN32
  MakeLink(Path("dir/small"), "dir/link");
  MakeLink(Path("dir/missing"), "dir/dangling");
  ASSERT_EQ(::mkfifo(Path("dir/fifo").c_str(), 0600), 0);
  names.insert(names.end(), {"link", "dangling", "fifo"});
#endif
  DirectoryLookups lookups;
  std::uint64_t size = 5;
  bool regular = true;
  EXPECT_FALSE(lookups.FileStatus(L"small", &size, &regular));  // nothing held yet
  ASSERT_TRUE(lookups.Open(WidePath("dir")));
  for (const std::string& name : names) {
    std::uint64_t by_path_size = 1;
    bool by_path_regular = false;
    const bool by_path = PathFileStatus(WidePath("dir/" + name), &by_path_size, &by_path_regular);
    std::uint64_t beside_size = 2;
    bool beside_regular = !by_path_regular;
    const std::wstring wide(name.begin(), name.end());
    EXPECT_EQ(lookups.FileStatus(wide, &beside_size, &beside_regular), by_path) << name;
    if (!by_path) continue;
    EXPECT_EQ(beside_regular, by_path_regular) << name;
    if (by_path_regular) {
      EXPECT_EQ(beside_size, by_path_size) << name;
    }
  }
  EXPECT_FALSE(lookups.Open(WidePath("missing")));
  EXPECT_FALSE(lookups.FileStatus(L"small", &size, &regular));  // the old one let go
  ASSERT_TRUE(lookups.Open(WidePath("dir/sub")));
  EXPECT_FALSE(lookups.FileStatus(L"small", &size, &regular));
}

TEST_F(HostFileTest, ReadsReturnFewerBytesAtTheEndThenZero) {
  MakeFile("file", "0123456789abcdefghij");
  HostFile file = FileOpenRead(WidePath("file"));
  ASSERT_TRUE(file.is_open());
  char buffer[7];
  std::vector<std::uint32_t> counts;
  std::string all;
  std::uint32_t done = 0;
  do {
    ASSERT_TRUE(FileRead(file.handle(), buffer, sizeof(buffer), &done));
    counts.push_back(done);
    all.append(buffer, done);
  } while (done > 0);
  file.Close();
  EXPECT_EQ(counts, (std::vector<std::uint32_t>{7, 7, 6, 0}));
  EXPECT_EQ(all, "0123456789abcdefghij");
}

TEST_F(HostFileTest, ReadOnWriteHandleFails) {
  HostFile file = FileCreate(WidePath("file"));
  ASSERT_TRUE(file.is_open());
  char byte;
  std::uint32_t done = 9;
  EXPECT_FALSE(FileRead(file.handle(), &byte, 1, &done));
  EXPECT_EQ(done, 0u);
  file.Close();
}

TEST_F(HostFileTest, SeekPlacesNextWriteAndNextRead) {
  HostFile out = FileCreate(WidePath("file"));
  ASSERT_TRUE(out.is_open());
  ASSERT_TRUE(WriteAll(out.handle(), "abcdef"));
  ASSERT_TRUE(FileSeek(out.handle(), 2));
  ASSERT_TRUE(WriteAll(out.handle(), "XY"));
  // Past the end: the gap reads as zero bytes.
  ASSERT_TRUE(FileSeek(out.handle(), 8));
  ASSERT_TRUE(WriteAll(out.handle(), "!"));
  out.Close();
  EXPECT_EQ(Contents("file"), "abXYef\0\0!"s);

  HostFile in = FileOpenRead(WidePath("file"));
  ASSERT_TRUE(in.is_open());
  ASSERT_TRUE(FileSeek(in.handle(), 4));
  EXPECT_EQ(ReadAll(in.handle(), 2), "ef\0\0!"s);
  in.Close();
}

TEST_F(HostFileTest, SeekBeyondFourGibibytes) {
  const std::uint64_t size = (4ull << 30) + 3;
  // Writing past the end leaves a gap that the host keeps sparse.
  HostFile out = FileCreate(WidePath("large"));
  ASSERT_TRUE(out.is_open());
  ASSERT_TRUE(FileSeek(out.handle(), size - 1));
  ASSERT_TRUE(WriteAll(out.handle(), "Q"));
  out.Close();

  HostFile in = FileOpenRead(WidePath("large"));
  ASSERT_TRUE(in.is_open());
  ASSERT_TRUE(FileSeek(in.handle(), size - 2));
  EXPECT_EQ(ReadAll(in.handle(), 8), "\0Q"s);
  in.Close();
}

TEST_F(HostFileTest, MapShowsWholeFileAndOutlivesHandle) {
  const std::string content = "mapped bytes\0with a NUL"s;
  MakeFile("file", content);
  HostFile file = FileOpenRead(WidePath("file"));
  ASSERT_TRUE(file.is_open());
  FileContents view;
  ASSERT_TRUE(view.Map(file.handle(), content.size()));
  file.Close();
  ASSERT_NE(view.data(), nullptr);
  EXPECT_TRUE(view.mapped());
  EXPECT_EQ(view.size(), content.size());
  EXPECT_EQ(view.writable(), nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(view.data()), content.size()), content);
}

TEST_F(HostFileTest, MapOfSizeZeroHoldsNothing) {
  MakeFile("empty", "");
  HostFile file = FileOpenRead(WidePath("empty"));
  ASSERT_TRUE(file.is_open());
  FileContents view;
  EXPECT_FALSE(view.Map(file.handle(), 0));
  EXPECT_EQ(view.data(), nullptr);
  EXPECT_EQ(view.size(), 0u);
  EXPECT_FALSE(view.mapped());
}

TEST_F(HostFileTest, MapOfBadHandleHoldsNothing) {
  FileContents view;
  EXPECT_FALSE(view.Map(kInvalidFile, 16));
  EXPECT_EQ(view.data(), nullptr);
}

// A heap block in place of a view: writable, always intact, and given up on a
// later Map that fails, on Reset and on a move.
TEST_F(HostFileTest, ContentsHoldAWritableBlockUntilReplaced) {
  FileContents contents;
  ASSERT_TRUE(contents.Allocate(5));
  EXPECT_FALSE(contents.mapped());
  EXPECT_TRUE(contents.Intact());
  ASSERT_NE(contents.writable(), nullptr);
  EXPECT_EQ(contents.writable(), contents.data());
  EXPECT_EQ(contents.size(), 5u);
  std::memcpy(contents.writable(), "bytes", 5);

  FileContents moved = std::move(contents);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(moved.data()), moved.size()), "bytes");
  EXPECT_EQ(contents.data(), nullptr);  // NOLINT(bugprone-use-after-move): it holds nothing now

  EXPECT_FALSE(moved.Map(kInvalidFile, 16));
  EXPECT_EQ(moved.data(), nullptr);
  ASSERT_TRUE(moved.Allocate(3));
  moved.Reset();
  EXPECT_EQ(moved.size(), 0u);
}

#ifndef _WIN32
// POSIX only: another process may cut a mapped file short there.
TEST_F(HostFileTest, ViewOfAFileCutShortReadsZerosInsteadOfEndingTheProcess) {
  // Three pages and a bit; the file is cut back to one page and a half while
  // mapped, so the later pages no longer have a file under them.
  const long page = ::sysconf(_SC_PAGESIZE);
  ASSERT_GT(page, 0);
  const std::size_t size = static_cast<std::size_t>(page) * 3 + 100;
  MakeFile("file", std::string(size, 'x'));
  MakeFile("other", std::string(size, 'o'));
  HostFile file = FileOpenRead(WidePath("file"));
  HostFile other_file = FileOpenRead(WidePath("other"));
  FileContents contents;
  FileContents other_contents;
  ASSERT_TRUE(contents.Map(file.handle(), size));
  ASSERT_TRUE(other_contents.Map(other_file.handle(), size));
  file.Close();
  other_file.Close();
  const std::uint8_t* view = contents.data();
  const std::uint8_t* other = other_contents.data();
  EXPECT_EQ(view[size - 1], 'x');
  EXPECT_TRUE(contents.Intact());

  ASSERT_EQ(::truncate(Path("file").c_str(), page + page / 2), 0);

  EXPECT_EQ(view[0], 'x');  // still backed by the file
  EXPECT_TRUE(contents.Intact());
  std::size_t zeros = 0;
  for (std::size_t i = 0; i < size; ++i) zeros += view[i] == 0 ? 1 : 0;
  EXPECT_FALSE(contents.Intact());
  EXPECT_FALSE(FileViewIntact(view));
  EXPECT_GE(zeros, size - static_cast<std::size_t>(page) * 2);
  EXPECT_EQ(view[0], 'x');
  // Another view is not affected.
  EXPECT_TRUE(other_contents.Intact());
  EXPECT_EQ(other[size - 1], 'o');
  contents.Reset();
  other_contents.Reset();
  // Memory that is no view of a file is always intact.
  EXPECT_TRUE(FileViewIntact(nullptr));
  EXPECT_TRUE(contents.Intact());
}
#else
// Windows only: no file can be replaced or cut short while a view of it is mapped,
// so a view stays whole.
TEST_F(HostFileTest, MappedFileCannotBeReplacedWhileItsViewLives) {
  MakeFile("file", "mapped content");
  HostFile file = FileOpenRead(WidePath("file"));
  ASSERT_TRUE(file.is_open());
  FileContents view;
  ASSERT_TRUE(view.Map(file.handle(), 14));
  file.Close();
  EXPECT_FALSE(FileCreate(WidePath("file")).is_open());
  EXPECT_TRUE(view.Intact());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(view.data()), 14), "mapped content");
  view.Reset();
  EXPECT_TRUE(FileViewIntact(nullptr));
}
#endif

TEST_F(HostFileTest, CloseReportsSuccess) {
  HostFile file = FileCreate(WidePath("f"));
  ASSERT_TRUE(file.is_open());
  EXPECT_TRUE(WriteAll(file.handle(), "bytes"));
  EXPECT_TRUE(file.Close());
  EXPECT_FALSE(file.is_open());
  EXPECT_TRUE(file.Close());  // nothing left to close
  EXPECT_TRUE(FileClose(kInvalidFile));
}

TEST_F(HostFileTest, MovedFileKeepsItsHandle) {
  HostFile file = FileCreate(WidePath("f"));
  ASSERT_TRUE(file.is_open());
  const FileHandle handle = file.handle();
  HostFile moved = std::move(file);
  EXPECT_FALSE(file.is_open());  // NOLINT(bugprone-use-after-move): it holds nothing now
  EXPECT_EQ(moved.handle(), handle);
  EXPECT_TRUE(WriteAll(moved.handle(), "bytes"));
  EXPECT_TRUE(moved.Close());
  EXPECT_EQ(Contents("f"), "bytes");
}

TEST_F(HostFileTest, PathKindFollowsLinks) {
  MakeFile("file", "x");
  MakeDir("dir");
  std::vector<std::pair<std::string, PathKind>> cases = {
      {"file", PathKind::kRegularFile},
      {"dir", PathKind::kDirectory},
      {"missing", PathKind::kMissing},
      {"file/below", PathKind::kMissing},
  };
#ifdef _WIN32
  cases.push_back({"NUL", PathKind::kOther});  // Windows only: a device in every directory
#else
  // POSIX only: links and FIFOs.
  MakeLink(Path("file"), "to_file");
  MakeLink(Path("dir"), "to_dir");
  MakeLink(Path("missing"), "dangling");
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  cases.insert(cases.end(), {{"to_file", PathKind::kRegularFile},
                             {"to_dir", PathKind::kDirectory},
                             {"fifo", PathKind::kOther},
                             {"dangling", PathKind::kMissing}});
  EXPECT_EQ(GetPathKind(L"/dev/null"), PathKind::kOther);
#endif
  for (const auto& [name, kind] : cases) EXPECT_EQ(GetPathKind(WidePath(name)), kind) << name;
}

#ifdef _WIN32
// Windows only: a path without links is its own target.
TEST_F(HostFileTest, FinalLinkTargetOfAPlainPathIsThePath) {
  MakeFile("file", "x");
  EXPECT_EQ(FinalLinkTarget(WidePath("file")), WidePath("file"));
  EXPECT_EQ(FinalLinkTarget(WidePath("missing")), WidePath("missing"));
  EXPECT_EQ(FinalLinkTarget(L"a\0b"s), L"");
}
#else
// POSIX only: links.
TEST_F(HostFileTest, FinalLinkTargetFollowsTheWholeChain) {
  MakeFile("file", "x");
  MakeDir("sub");
  MakeLink("../file", "sub/up");         // relative to the link's own directory
  MakeLink(Path("sub/up"), "absolute");  // a link to a link
  MakeLink("nowhere", "sub/dangling");   // its end need not exist
  MakeLink("loop_b", "loop_a");
  MakeLink("loop_a", "loop_b");
  EXPECT_EQ(FinalLinkTarget(WidePath("file")), WidePath("file"));
  EXPECT_EQ(FinalLinkTarget(WidePath("missing")), WidePath("missing"));
  EXPECT_EQ(FinalLinkTarget(WidePath("sub/up")), WidePath("sub/../file"));
  EXPECT_EQ(FinalLinkTarget(WidePath("absolute")), WidePath("sub/../file"));
  EXPECT_EQ(FinalLinkTarget(WidePath("sub/dangling")), WidePath("sub/nowhere"));
  EXPECT_EQ(FinalLinkTarget(WidePath("loop_a")), L"");
}
#endif

TEST_F(HostFileTest, CreateReplacementMakesNewNamesInTheSameDirectory) {
  MakeDir("d");
  MakeFile("d/old", "old");
#ifndef _WIN32
  ASSERT_EQ(::chmod(Path("d/old").c_str(), 0604), 0);
#endif
  std::wstring first;
  std::wstring second;
  HostFile a = FileCreateReplacement(WidePath("d/old"), &first);
  HostFile b = FileCreateReplacement(WidePath("d/new"), &second);
  ASSERT_TRUE(a.is_open());
  ASSERT_TRUE(b.is_open());
  EXPECT_TRUE(WriteAll(a.handle(), "first"));
  a.Close();
  b.Close();
  EXPECT_NE(first, second);
  EXPECT_EQ(first.substr(0, WidePath("d/").size()), WidePath("d/"));
  EXPECT_EQ(second.substr(0, WidePath("d/").size()), WidePath("d/"));
  EXPECT_EQ(Contents("d/old"), "old");
  const std::string first_path(first.begin(), first.end());
  std::ifstream in(first_path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "first");
#ifndef _WIN32
  // POSIX only: the mode of the file it is to replace; otherwise that of FileCreate.
  struct stat info;
  ASSERT_EQ(::stat(first_path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0604u);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ASSERT_EQ(::stat(std::string(second.begin(), second.end()).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0666u & ~mask);
#endif

  std::wstring none;
  EXPECT_FALSE(FileCreateReplacement(WidePath("missing/f"), &none).is_open());
}

TEST_F(HostFileTest, ReplaceMovesAFileOverAnother) {
  MakeFile("new", "new bytes");
  MakeFile("old", "old bytes");
  EXPECT_TRUE(FileReplace(WidePath("new"), WidePath("old")));
  EXPECT_EQ(Contents("old"), "new bytes");
  EXPECT_FALSE(Exists("new"));
  EXPECT_FALSE(FileReplace(WidePath("new"), WidePath("old")));
  EXPECT_EQ(Contents("old"), "new bytes");
#ifdef _WIN32
  // Windows only: a file being read cannot be replaced; both stay as they were.
  MakeFile("newer", "newer bytes");
  HostFile reader = FileOpenRead(WidePath("old"));
  ASSERT_TRUE(reader.is_open());
  EXPECT_FALSE(FileReplace(WidePath("newer"), WidePath("old")));
  reader.Close();
  EXPECT_EQ(Contents("old"), "new bytes");
  EXPECT_EQ(Contents("newer"), "newer bytes");
#endif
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
  for (const std::wstring& path : {WidePath("missing"), WidePath("file"), std::wstring()}) {
    DirectorySearch search;
    EXPECT_FALSE(search.Start(path, &entry));
    bool failed = false;
    EXPECT_FALSE(search.Next(&entry, &failed));
    EXPECT_TRUE(failed);
  }
}

TEST_F(HostFileTest, DirSearchStartsOnce) {
  MakeFile("file", "");
  DirEntry entry;
  DirectorySearch search;
  ASSERT_TRUE(search.Start(WidePath(""), &entry));
  bool saw_file = entry.name == L"file";
  // A second start is refused and leaves the first listing going on.
  EXPECT_FALSE(search.Start(WidePath(""), &entry));
  while (search.Next(&entry)) saw_file = saw_file || entry.name == L"file";
  EXPECT_TRUE(saw_file);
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

TEST_F(HostFileTest, MakeDirectoryTellsAMissingParentFromOtherFailures) {
  MakeFile("file", "x");
  std::vector<std::pair<std::wstring, bool>> cases = {
      {WidePath("missing/child"), true},
      {WidePath("missing/deeper/child"), true},
      {WidePath("file"), false},        // exists
      {WidePath("file/child"), false},  // a file in the way
      {L"", false},
  };
#ifndef _WIN32
  // POSIX only: the path's length counts before "." collapses.
  std::wstring too_long = WidePath("");
  while (too_long.size() < 5000) too_long += L"/.";
  cases.push_back({too_long + L"/x", false});
#endif
  for (const auto& [path, parent_missing] : cases) {
    bool missing = !parent_missing;
    EXPECT_FALSE(MakeDirectory(path, &missing));
    EXPECT_EQ(missing, parent_missing) << std::string(path.begin(), path.begin() + 60);
  }
  bool missing = true;
  EXPECT_TRUE(MakeDirectory(WidePath("made"), &missing));
  EXPECT_FALSE(missing);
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
