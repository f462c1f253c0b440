// The reasons that the host file services keep with their failures, and reading
// a stream of unknown length up to a limit.
#include "platform/host_error.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/host_file.h"
#include "platform/text.h"
#include "support/scratch_dir.h"

namespace zzd {
namespace {

// "No such file": ENOENT on POSIX and ERROR_FILE_NOT_FOUND on Windows, both 2.
constexpr std::uint32_t kNoSuchFileCode = 2;

class HostErrorTest : public test_support::ScratchDirTest {};

TEST_F(HostErrorTest, FailedOpensKeepTheirReasons) {
  MakeFile("file", "content");
  MakeDir("directory");

  RecordHostError(HostError{});
  EXPECT_FALSE(FileOpenRead(WidePath("missing")).is_open());
  const HostError missing = LastHostError();
  EXPECT_EQ(missing.kind, HostError::Kind::kHost);
  EXPECT_EQ(missing.code, kNoSuchFileCode);

  EXPECT_FALSE(FileOpenRead(WidePath("directory")).is_open());
  EXPECT_EQ(LastHostError().kind, HostError::Kind::kIsDirectory);

  EXPECT_FALSE(FileOpenRead(WidePath("file") + std::wstring(1, L'\0') + L"x").is_open());
  EXPECT_EQ(LastHostError().kind, HostError::Kind::kUnusableName);

  // A success leaves the last failure as it was.
  HostFile file = FileOpenRead(WidePath("file"));
  ASSERT_TRUE(file.is_open());
  EXPECT_EQ(LastHostError().kind, HostError::Kind::kUnusableName);

  // A read that meets the end of the file early says so.
  char buffer[16];
  EXPECT_FALSE(FileReadFully(file.handle(), buffer, sizeof buffer));
  EXPECT_EQ(LastHostError().kind, HostError::Kind::kEndedEarly);
  file.Close();
}

TEST_F(HostErrorTest, TextsAreTheHostsOwnWithoutAClosingPeriod) {
  const std::wstring host = HostErrorText(HostError{HostError::Kind::kHost, kNoSuchFileCode});
  ASSERT_FALSE(host.empty());
  EXPECT_NE(host.back(), L'.');
  EXPECT_NE(host.back(), L'\n');
  EXPECT_NE(host.back(), L'\r');
  // Another code, another text.
  EXPECT_NE(host, HostErrorText(HostError{HostError::Kind::kHost, kNoSuchFileCode + 3}));
  EXPECT_EQ(HostErrorText(HostError::Own(HostError::Kind::kIsDirectory)), L"is a directory");
  EXPECT_EQ(HostErrorText(HostError::Own(HostError::Kind::kNotRegularFile)), L"not a regular file");
}

TEST_F(HostErrorTest, ReadToEndStopsOnePastTheLimit) {
  const std::string bytes = "0123456789";
  MakeFile("ten", bytes);
  MakeFile("empty", "");
  // Past the first block, so that the block grows on the way.
  std::string big(200000, 'b');
  big.back() = 'e';
  MakeFile("big", big);
  struct Case {
    const char* name;
    std::uint64_t limit;
    bool ok;
    std::uint64_t size;
    std::string content;
  };
  const Case cases[] = {
      {"ten", 100, true, 10, bytes},
      {"ten", 10, true, 10, bytes},  // exactly the limit is accepted
      {"ten", 9, false, 10, ""},     // one past: refused, size limit + 1
      {"ten", 0, false, 1, ""},
      {"empty", 0, true, 0, ""},
      {"big", 200000, true, 200000, big},
      {"big", 199999, false, 200000, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " within " + std::to_string(c.limit));
    HostFile file = FileOpenRead(WidePath(c.name));
    ASSERT_TRUE(file.is_open());
    HeapArray<std::uint8_t> block;
    std::uint64_t size = 12345;
    EXPECT_EQ(FileReadToEnd(file.handle(), c.limit, &block, &size), c.ok);
    file.Close();
    EXPECT_EQ(size, c.size);
    if (c.ok && c.size > 0) {
      ASSERT_GE(block.size(), size);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(block.data()), static_cast<std::size_t>(size)),
                c.content);
    } else {
      EXPECT_TRUE(block.empty());
      EXPECT_EQ(block.data(), nullptr);
    }
  }
}

}  // namespace
}  // namespace zzd
