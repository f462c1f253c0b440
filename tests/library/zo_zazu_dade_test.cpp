// The C API as an application sees it: only <zo_zazu_dade/zo_zazu_dade.h> and
// the library, on good, damaged, in-memory and descriptor-opened packages, and
// with several threads reading one package.
#include "zo_zazu_dade/zo_zazu_dade.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "index_image/hand_image.h"
#include "package/hand_container.h"
#include "package/package_test_support.h"
#include "zo_zazu_dade/zo_zazu_dade.hpp"

namespace {

using zzd::test_support::Bytes;
using zzd::test_support::HandContainer;
using zzd::test_support::HandEntry;
using zzd::test_support::HandImage;

// Built once, on the first call, and handed out by reference. The order matters to the tests: they
// address entries by position, so "d/x" has to stay at 1 and "f" at 3. Kind 2 marks a directory
// and kind 1 a file, and "e" is there as a file without content.
const std::vector<HandEntry>& SampleEntries() {
  static const std::vector<HandEntry> entries = {
      {"d", 2, ""}, {"d/x", 1, "xyz"}, {"e", 1, ""}, {"f", 1, "hello"}};
  return entries;
}

// One line for each item, its fields separated by spaces, so that whole listings compare as
// strings: "d/x" gives "1 d/x 1 3 xyz". The name is cut by name_length rather than by a
// terminator. A null data pointer shows as "-", which keeps it apart from a pointer to zero bytes.
std::string Show(const zzd_item& item) {
  const std::string content =
      item.data == nullptr
          ? "-"
          : std::string(static_cast<const char*>(item.data), static_cast<std::size_t>(item.size));
  return std::to_string(item.index) + " " + std::string(item.name, item.name_length) + " " +
         std::to_string(item.kind) + " " + std::to_string(item.size) + " " + content;
}

// Every item by position, then the same by name.
std::vector<std::string> Listing(const zzd_package* package) {
  std::vector<std::string> seen;
  zzd_item item;
  // The walk stops at the first status other than ZZD_OK, be it the end or a damaged item. A
  // listing cut short is noticed only because callers compare it with the full expected one.
  for (std::uint32_t i = 0; zzd_item_at(package, i, &item) == ZZD_OK; ++i) {
    seen.push_back(Show(item));
    zzd_item by_name;
    // EXPECT and not ASSERT, because ASSERT needs a function that returns void. The name goes back
    // to the library with its own length, so the lookup does not rely on a terminating NUL.
    EXPECT_EQ(zzd_find_n(package, item.name, item.name_length, &by_name), ZZD_OK);
    EXPECT_EQ(Show(by_name), Show(item));
  }
  return seen;
}

// What Listing must give for SampleEntries, in the fields of Show: index, name, kind, size,
// content. The empty file "e" ends in "-" just like the directory, so its data pointer is expected
// to be null. A change to the entries has to be made here too.
const std::vector<std::string> kSampleListing = {"0 d 2 0 -", "1 d/x 1 3 xyz", "2 e 1 0 -",
                                                 "3 f 1 5 hello"};

using zzd::test_support::CloseDescriptor;
using zzd::test_support::OpenForReading;

class CApiTest : public zzd::test_support::ScratchDirTest {
 protected:
  // Each call takes a new name, p0, p1 and so on, so a later write in the same test never replaces
  // a file that an open package may still be reading.
  std::string Write(const Bytes& bytes) {
    std::string name = "p";
    name += std::to_string(files_++);
    std::string path = Path(name);
    zzd::test_support::WriteBytes(path, bytes);
    return path;
  }
  // Starts at 0 in each test, as GoogleTest builds a new fixture object for each. Its address also
  // serves one test as a pointer that is surely not null.
  int files_ = 0;
};

// Three forms of the same image (bare, and in two containers) times two flags times three sources:
// eighteen opens that must all give the same listing.
TEST_F(CApiTest, GoodPackagesReadTheSameFromEverySource) {
  const Bytes image = HandImage(SampleEntries()).Encode();
  for (const Bytes& bytes : {image, HandContainer(image, 0), HandContainer(image, 0x6B)}) {
    const std::string path = Write(bytes);
    for (const unsigned flags : {0u, ZZD_OPEN_COPY}) {
      zzd_package* package = nullptr;
      zzd_error error;
      ASSERT_EQ(zzd_open(path.c_str(), flags, &package, &error), ZZD_OK) << error.message;
      // The error struct is not initialised above, so a successful open has to fill it in as well.
      EXPECT_EQ(error.code, ZZD_OK);
      EXPECT_EQ(zzd_count(package), 4u);
      EXPECT_EQ(Listing(package), kSampleListing);
      EXPECT_EQ(zzd_intact(package), ZZD_OK);
      zzd_close(package);

      // With flags 0 the package reads the caller's bytes in place, so they must outlive it; the
      // loop's element does.
      ASSERT_EQ(zzd_open_memory(bytes.data(), bytes.size(), flags, &package, &error), ZZD_OK);
      EXPECT_EQ(Listing(package), kSampleListing);
      zzd_close(package);

      const int fd = OpenForReading(path);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(zzd_open_fd(fd, flags, &package, &error), ZZD_OK) << error.message;
      // Closed before the first read on purpose: an open package must not depend on the caller's
      // descriptor.
      CloseDescriptor(fd);
      EXPECT_EQ(Listing(package), kSampleListing);
      zzd_close(package);
    }
  }
}

// Paths reach the host as given: UTF-8 on Windows, converted there; bytes on POSIX.
TEST_F(CApiTest, PathsAreUtf8OnWindowsAndBytesElsewhere) {
  const Bytes image = HandImage(SampleEntries()).Encode();
  // The same name as the wide one further down, spelled as UTF-8 bytes: D0 BF is U+043F and E2 82
  // AC is U+20AC. A change to one spelling needs the same change in the other.
  const std::string utf8 = Path("\xD0\xBF\xD0\xB0\xD0\xBA\xD0\xB5\xD1\x82 \xE2\x82\xAC.qvlib");
  {
    // The inner block ends the stream's life, so what it has buffered is written and the file
    // closed before zzd_open reads it.
    std::ofstream out(zzd::host::FsPath(utf8), std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()),
              static_cast<std::streamsize>(image.size()));
    ASSERT_TRUE(out.good());
  }
  zzd_package* package = nullptr;
  zzd_error error;
  ASSERT_EQ(zzd_open(utf8.c_str(), 0, &package, &error), ZZD_OK) << error.message;
  EXPECT_EQ(Listing(package), kSampleListing);
  zzd_close(package);

  // The scratch directory's path is ASCII; the name is the same in wide units.
  const std::wstring wide = zzd::test_support::Wide(Path("") + zzd::host::kSeparator) +
                            L"\u043F\u0430\u043A\u0435\u0442 \u20AC.qvlib";
  // Not under a host check: the wide entry point has to work on POSIX too.
  ASSERT_EQ(zzd_open_wide(wide.c_str(), ZZD_OPEN_COPY, &package, &error), ZZD_OK) << error.message;
  EXPECT_EQ(zzd_count(package), 4u);
  zzd_close(package);
}

// Host-specific: POSIX names may be any bytes, UTF-8 or not.
#ifndef _WIN32
TEST_F(CApiTest, PathsThatAreNotUtf8OpenOnPosix) {
  const Bytes image = HandImage(SampleEntries()).Encode();
  // FF never occurs in UTF-8, and C3 would need a continuation byte where "(" stands, so no strict
  // decoder accepts this name.
  const std::string bytes = Path("pkg\xFF\xC3(.qvlib");
  zzd::test_support::WriteBytes(bytes, image);
  zzd_package* package = nullptr;
  ASSERT_EQ(zzd_open(bytes.c_str(), 0, &package, nullptr), ZZD_OK);
  EXPECT_EQ(zzd_count(package), 4u);
  zzd_close(package);
  // Differs from the existing file only in the byte after C3. If a conversion swallowed that byte
  // together with the broken sequence, both names would become one and this open would succeed.
  EXPECT_EQ(zzd_open(Path("pkg\xFF\xC3).qvlib").c_str(), 0, &package, nullptr), ZZD_ERR_IO);
}
#endif

// The host's own handle of a file: the descriptor itself on POSIX, the HANDLE
// behind it on Windows.
intptr_t HostHandleOf(int descriptor) {
#ifdef _WIN32
  // The handle still belongs to the descriptor: closing the descriptor closes the handle too, so
  // callers must not close it a second time.
  return ::_get_osfhandle(descriptor);
#else
  return descriptor;
#endif
}

TEST_F(CApiTest, HostHandlesOpenLikeDescriptors) {
  const std::string path = Write(HandContainer(HandImage(SampleEntries()).Encode(), 0x3C));
  const int fd = OpenForReading(path);
  ASSERT_GE(fd, 0);
  zzd_package* package = nullptr;
  zzd_error error;
  ASSERT_EQ(zzd_open_handle(HostHandleOf(fd), 0, &package, &error), ZZD_OK) << error.message;
  // On both hosts this also ends the handle that was passed in, so the listing below shows that
  // the package does not need it any more.
  CloseDescriptor(fd);
  EXPECT_EQ(Listing(package), kSampleListing);
  zzd_close(package);
  // Here package still holds the address of the package closed above, so the null check that
  // follows shows that a failed open clears it.
  EXPECT_EQ(zzd_open_handle(-1, 0, &package, &error), ZZD_ERR_IO);
  EXPECT_EQ(package, nullptr);
}

// Opens one image twice, borrowed and copied, and tells the two apart by address: the content of
// "f" must lie inside the caller's buffer in the first and outside it in the second.
TEST_F(CApiTest, BorrowedMemoryIsReadInPlaceUntilClose) {
  const Bytes image = HandImage(SampleEntries()).Encode();
  zzd_package* borrowed = nullptr;
  zzd_package* copied = nullptr;
  ASSERT_EQ(zzd_open_memory(image.data(), image.size(), 0, &borrowed, nullptr), ZZD_OK);
  ASSERT_EQ(zzd_open_memory(image.data(), image.size(), ZZD_OPEN_COPY, &copied, nullptr), ZZD_OK);
  zzd_item in_place;
  zzd_item in_copy;
  ASSERT_EQ(zzd_find(borrowed, "f", &in_place), ZZD_OK);
  ASSERT_EQ(zzd_find(copied, "f", &in_copy), ZZD_OK);
  const auto* begin = image.data();
  const auto* at = static_cast<const std::uint8_t*>(in_place.data);
  EXPECT_TRUE(at >= begin && at < begin + image.size());
  const auto* copy_at = static_cast<const std::uint8_t*>(in_copy.data);
  EXPECT_FALSE(copy_at >= begin && copy_at < begin + image.size());
  zzd_close(borrowed);
  zzd_close(copied);
}

TEST_F(CApiTest, FailedOpensGiveACodeAndAReason) {
  const HandImage good(SampleEntries());
  HandImage total = good;
  // One more than the real size, with the rest of the image left as it was.
  total.header.total_size += 1;
  Bytes payload_past = HandContainer(good.Encode(), 0);
  // A header that promises one payload byte more than the container holds, written over the header
  // of a good one.
  zzd::ContainerHeader header = zzd::test_support::ContainerHeaderFor(good.Encode().size() + 1);
  header.EncodeTo(payload_past.data());
  Bytes unknown_method = HandContainer(good.Encode(), 0);
  header = zzd::test_support::ContainerHeaderFor(good.Encode().size());
  header.scramble_method = 9;
  header.EncodeTo(unknown_method.data());
  // The offset is what the error must report; where the code is ZZD_ERR_DAMAGED, the message has
  // to name it as well, as in "offset 12".
  const struct {
    const char* what;
    Bytes bytes;
    int code;
    unsigned long long offset;
  } cases[] = {
      {"total size", total.Encode(), ZZD_ERR_DAMAGED, 12},
      {"payload past the end", payload_past, ZZD_ERR_DAMAGED, 40},
      {"unknown scrambling", unknown_method, ZZD_ERR_UNSUPPORTED, 44},
      {"text", zzd::test_support::ToBytes("no package, only some words of text"),
       ZZD_ERR_NOT_PACKAGE, 0},
      {"empty", Bytes(), ZZD_ERR_NOT_PACKAGE, 0},
  };
  // Each case is opened from a file and then from memory, and both must give the same code. An
  // empty vector may have a null data pointer, so the memory open gets the address of an empty
  // literal in that case.
  for (const auto& c : cases) {
    const std::string path = Write(c.bytes);
    // A value that is not null and is never followed, so the null seen afterwards must have been
    // written by the failed open.
    zzd_package* package = reinterpret_cast<zzd_package*>(&files_);
    zzd_error error;
    EXPECT_EQ(zzd_open(path.c_str(), 0, &package, &error), c.code) << c.what;
    EXPECT_EQ(package, nullptr) << c.what;
    EXPECT_EQ(error.code, c.code);
    EXPECT_EQ(error.offset, c.offset) << c.what;
    EXPECT_NE(std::strlen(error.message), 0u);
    if (c.code == ZZD_ERR_DAMAGED) {
      EXPECT_NE(std::string(error.message).find("offset " + std::to_string(c.offset)),
                std::string::npos)
          << error.message;
    }
    // Without a place for the reason, the code alone.
    EXPECT_EQ(zzd_open_memory(c.bytes.empty() ? "" : static_cast<const void*>(c.bytes.data()),
                              c.bytes.size(), 0, &package, nullptr),
              c.code)
        << c.what;
  }

  zzd_package* package = nullptr;
  zzd_error error;
  EXPECT_EQ(zzd_open(Path("missing").c_str(), 0, &package, &error), ZZD_ERR_IO);
  EXPECT_EQ(error.host_code, 2);  // ENOENT, ERROR_FILE_NOT_FOUND
  EXPECT_EQ(zzd_open_fd(-1, 0, &package, &error), ZZD_ERR_IO);
  EXPECT_NE(error.host_code, 0);

  // A scrambled package cannot be mapped read-only; asked for a mapping alone,
  // the open says so.
  const std::string scrambled = Write(HandContainer(good.Encode(), 0x11));
  EXPECT_EQ(zzd_open(scrambled.c_str(), ZZD_OPEN_MAP, &package, &error), ZZD_ERR_UNSUPPORTED);
}

TEST_F(CApiTest, EveryEntryPointRefusesNullAndUnknownArguments) {
  const Bytes image = HandImage(SampleEntries()).Encode();
  zzd_package* package = nullptr;
  zzd_item item;
  EXPECT_EQ(zzd_open(nullptr, 0, &package, nullptr), ZZD_ERR_ARGUMENT);
  EXPECT_EQ(zzd_open_wide(nullptr, 0, &package, nullptr), ZZD_ERR_ARGUMENT);
  EXPECT_EQ(zzd_open_memory(nullptr, 10, 0, &package, nullptr), ZZD_ERR_ARGUMENT);
  EXPECT_EQ(zzd_open_memory(image.data(), image.size(), 0, nullptr, nullptr), ZZD_ERR_ARGUMENT);
  EXPECT_EQ(zzd_open_memory(image.data(), image.size(), ZZD_OPEN_MAP, &package, nullptr),
            ZZD_ERR_ARGUMENT);
  // A bit that is no known flag has to be refused, not ignored.
  EXPECT_EQ(zzd_open_memory(image.data(), image.size(), 0x80, &package, nullptr), ZZD_ERR_ARGUMENT);
  // The count has no status to return, so a null package counts as empty.
  EXPECT_EQ(zzd_count(nullptr), 0u);
  EXPECT_EQ(zzd_item_at(nullptr, 0, &item), ZZD_ERR_ARGUMENT);
  EXPECT_EQ(zzd_find(nullptr, "f", &item), ZZD_ERR_ARGUMENT);
  EXPECT_EQ(zzd_intact(nullptr), ZZD_ERR_ARGUMENT);
  // Must simply return, so callers can close whatever a failed open left them.
  zzd_close(nullptr);

  ASSERT_EQ(zzd_open_memory(image.data(), image.size(), 0, &package, nullptr), ZZD_OK);
  EXPECT_EQ(zzd_item_at(package, 0, nullptr), ZZD_ERR_ARGUMENT);
  EXPECT_EQ(zzd_find(package, nullptr, &item), ZZD_ERR_ARGUMENT);
  EXPECT_EQ(zzd_find_n(package, nullptr, 1, &item), ZZD_ERR_ARGUMENT);
  // With length 0 the null pointer is never an error: it is the empty name, which no entry has.
  // With length 1, just above, it is refused.
  EXPECT_EQ(zzd_find_n(package, nullptr, 0, &item), ZZD_ERR_NOT_FOUND);
  // Four entries take positions 0 to 3, so 4 is the first one out of range.
  EXPECT_EQ(zzd_item_at(package, 4, &item), ZZD_ERR_RANGE);
  EXPECT_EQ(zzd_find(package, "d/", &item), ZZD_ERR_NOT_FOUND);
  // A name with an embedded NUL is a name of its own.
  EXPECT_EQ(zzd_find_n(package, "f\0", 2, &item), ZZD_ERR_NOT_FOUND);
  zzd_close(package);

  // Every code has a text, unknown ones too, and no two known ones share it.
  std::vector<std::string> texts;
  // Relies on the codes being consecutive integers; a code added above ZZD_ERR_RANGE would go
  // unchecked until this bound moves. Each new text is compared with all the earlier ones.
  for (int code = ZZD_OK; code <= ZZD_ERR_RANGE; ++code) {
    texts.push_back(zzd_strerror(code));
    for (std::size_t i = 0; i + 1 < texts.size(); ++i) EXPECT_NE(texts[i], texts.back());
  }
  EXPECT_STREQ(zzd_strerror(-5), "unknown error");
  EXPECT_STRNE(zzd_version(), "");
}

TEST_F(CApiTest, DamagedItemsAnswerDamagedAndTheRestStaysReadable) {
  HandImage image(SampleEntries());
  image.items[1].content_offset = 1000;  // "d/x"
  // The record at position 3 of the name index, not the item itself: only searches by name meet
  // it.
  image.name_index[3].name_length = 5000;
  const Bytes bytes = image.Encode();
  zzd_package* package = nullptr;
  // The open has to succeed in spite of both damaged records; they are answered for only when a
  // call reaches them.
  ASSERT_EQ(zzd_open_memory(bytes.data(), bytes.size(), 0, &package, nullptr), ZZD_OK);
  zzd_item item;
  EXPECT_EQ(zzd_item_at(package, 1, &item), ZZD_ERR_DAMAGED);
  ASSERT_EQ(zzd_item_at(package, 2, &item), ZZD_OK);
  EXPECT_EQ(Show(item), kSampleListing[2]);
  EXPECT_EQ(zzd_find(package, "d/x", &item), ZZD_ERR_DAMAGED);
  // The search meets the damaged name-index record of "f".
  EXPECT_EQ(zzd_find(package, "f", &item), ZZD_ERR_DAMAGED);
  zzd_close(package);
}

TEST_F(CApiTest, ThreadsShareOnePackage) {
  std::vector<HandEntry> entries;
  for (int i = 0; i < 400; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "dir/%03d", i);
    // Length and letter both follow from i, so a mixed-up item shows: entry 57 is eight times "f".
    // The zero-padded numbers keep name order and number order the same, and the check below
    // expects entry i at position i.
    entries.push_back(
        {name, 1,
         std::string(static_cast<std::size_t>(i % 50 + 1), static_cast<char>('a' + i % 26))});
  }
  const std::string path = Write(HandContainer(HandImage(entries).Encode(), 0x42));
  zzd_package* package = nullptr;
  ASSERT_EQ(zzd_open(path.c_str(), 0, &package, nullptr), ZZD_OK);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // The thread number is captured by value because the loop goes on changing it; the package,
    // the entries and the counter are shared by reference and outlive the threads, which are
    // joined below.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 25; ++round) {
        for (int k = 0; k < 400; ++k) {
          // 13 and 400 have no common factor, so k from 0 to 399 reaches every entry once in each
          // round. The other terms shift the start: thread 1 begins with 7, 20, 33 while thread 0
          // begins with 0, 13, 26.
          const int i = (k * 13 + t * 7 + round) % 400;
          zzd_item by_name;
          zzd_item by_index;
          // The order of the conditions matters: the items are read only once both calls have
          // succeeded. Equal data pointers mean that both lookups lead to the same stored bytes,
          // not to a copy for each call.
          if (zzd_find(package, entries[i].name.c_str(), &by_name) != ZZD_OK ||
              zzd_item_at(package, static_cast<std::uint32_t>(i), &by_index) != ZZD_OK ||
              by_name.data != by_index.data ||
              std::string(static_cast<const char*>(by_name.data), by_name.size) !=
                  entries[i].content) {
            ++wrong;
          }
        }
      }
    });
  }
  // All threads must be done before the counter is judged and the package closed, since they read
  // from it to the end.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  zzd_close(package);
}

TEST_F(CApiTest, CppWrapperOpensFindsAndReportsWhy) {
  const std::string path = Write(HandContainer(HandImage(SampleEntries()).Encode(), 5));
  zo_zazu_dade::Error error;
  auto package = zo_zazu_dade::Package::Open(std::filesystem::path(path), &error);
  ASSERT_TRUE(package.has_value()) << error.message;
  EXPECT_EQ(package->Count(), 4u);
  const auto item = package->Find("d/x");
  ASSERT_TRUE(item.has_value());
  EXPECT_EQ(item->bytes(), "xyz");
  EXPECT_TRUE(item->is_file());
  ASSERT_TRUE(package->At(0).has_value());
  EXPECT_TRUE(package->At(0)->is_directory());
  int code = ZZD_OK;
  // The code starts as ZZD_OK, so the value checked next can only come from the failed search.
  EXPECT_FALSE(package->Find("nothing", &code).has_value());
  EXPECT_EQ(code, ZZD_ERR_NOT_FOUND);
  // After the move only the new object is used; it must still reach the open package.
  zo_zazu_dade::Package moved = std::move(*package);
  EXPECT_EQ(moved.Count(), 4u);

  EXPECT_FALSE(zo_zazu_dade::Package::Open(Path("missing"), &error).has_value());
  EXPECT_EQ(error.code, ZZD_ERR_IO);
  EXPECT_FALSE(error.message.empty());
}

}  // namespace
