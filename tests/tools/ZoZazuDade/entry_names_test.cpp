// Entry names in parts sort as the whole names do, and an entry is split into its
// directory's name and its leaf only when both its name and its line are the
// directory's joined with the leaf.
#include "tools/ZoZazuDade/entry_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "index_image/image_builder.h"
#include "platform/text.h"

namespace zzd {
namespace {

// Every way the walk may hold a name: whole, or split at any '/' after its directory part.
std::vector<EntryNameParts> PartsOf(const std::string& name) {
  std::vector<EntryNameParts> parts = {{{}, name}};
  for (std::size_t at = 1; at < name.size(); ++at) {
    if (name[at] == '/') {
      parts.push_back(
          {std::string_view(name).substr(0, at), std::string_view(name).substr(at + 1)});
    }
  }
  return parts;
}

int Sign(int value) { return (value > 0) - (value < 0); }

TEST(EntryNamesTest, NamesInPartsCompareAndStartAsTheWholeNames) {
  // '-' and '.' sort before '/', bytes above 0x7F after every ASCII byte, and a
  // proper prefix (with or without the separator after it) first.
  const std::vector<std::string> names = {
      "a",       "a-b",    "a.b", "a/b", "a/b/c",         "a/b-c",
      "a/b.c/d", "ab",     "a/",  "a//", "\x7f",          "\xff",
      "a/\xff",  "a/\x7f", "b/a", "b",   "caf\xc3\xa9/x", "a/b/c/d/e/f/g/h/i"};
  for (const std::string& a : names) {
    for (const std::string& b : names) {
      const int expected = NameOrder()(a, b) ? -1 : NameOrder()(b, a) ? 1 : 0;
      for (const EntryNameParts& left : PartsOf(a)) {
        for (const EntryNameParts& right : PartsOf(b)) {
          EXPECT_EQ(Sign(CompareNames(left, right)), expected)
              << "'" << left.directory << "' + '" << left.leaf << "' against '" << right.directory
              << "' + '" << right.leaf << "'";
        }
      }
    }
    for (const EntryNameParts& a_parts : PartsOf(a)) {
      ASSERT_EQ(a_parts.size(), a.size());
      for (std::size_t n = 0; n <= a.size() + 2; ++n) {
        std::string start(n, '\0');
        start.resize(a_parts.CopyStart(start.data(), n));
        EXPECT_EQ(start, a.substr(0, n))
            << "'" << a_parts.directory << "' + '" << a_parts.leaf << "'";
      }
    }
  }
}

TEST(EntryNamesTest, NamesInPartsGiveTheWholeNamesBytesFromAnyOffset) {
  for (const std::string name : {"a", "a/b", "ab/cd/ef", "caf\xc3\xa9/x"}) {
    for (const EntryNameParts& parts : PartsOf(name)) {
      for (std::size_t offset = 0; offset <= name.size() + 1; ++offset) {
        for (std::size_t n = 0; n <= name.size() + 1; ++n) {
          std::string bytes(n, '\0');
          bytes.resize(parts.CopyAt(offset, bytes.data(), n));
          EXPECT_EQ(bytes, offset <= name.size() ? name.substr(offset, n) : std::string())
              << "'" << parts.directory << "' + '" << parts.leaf << "' from " << offset;
        }
      }
    }
  }
}

TEST(EntryNamesTest, SplitOnlyWhenNameAndLineAreTheDirectoryJoinedWithTheLeaf) {
  struct Case {
    const char* what;
    std::wstring directory;  // the directory's line; its name is its UTF-8 form
    std::wstring leaf;
    std::wstring line;  // the entry's line; its name is its UTF-8 form
    bool splits;
  };
  // A lone surrogate converts to U+FFFD, which does not convert back to it.
  const std::wstring lone = std::wstring(L"x") + static_cast<wchar_t>(0xD800) + L"y";
  const std::wstring not_utf8 = Utf8ToWide("bad\x80name");
  const Case cases[] = {
      {"in the root", L"", L"caf\u00e9.txt", L"caf\u00e9.txt", true},
      {"nested", L"d/e", L"x.txt", L"d/e/x.txt", true},
      {"bytes that are not UTF-8, as the host decodes them", L"d", not_utf8, L"d/" + not_utf8,
       true},
      {"a leaf that does not survive its conversion", L"d", lone, L"d/" + lone, false},
      {"in the root, the same", L"", lone, lone, false},
      {"a line the host made otherwise", L"d", L"x", L"D/x", false},
      {"a line with another separator", L"d", L"x", L"d\\x", false},
      {"a line with more than the leaf", L"d", L"x", L"d/x/y", false},
      {"in the root, a line with more than the leaf", L"", L"x", L"e/x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string directory_name = WideToUtf8(c.directory);
    const std::string name = WideToUtf8(c.line);
    std::string_view leaf_name = "untouched";
    ASSERT_EQ(
        SplitIntoDirectoryAndLeaf(directory_name, c.directory, c.leaf, name, c.line, &leaf_name),
        c.splits);
    if (c.splits) {
      EXPECT_EQ(leaf_name, WideToUtf8(c.leaf));
      // The parts joined are the whole name again.
      const EntryNameParts parts{directory_name, leaf_name};
      std::string whole(parts.size(), '\0');
      parts.CopyStart(whole.data(), whole.size());
      EXPECT_EQ(whole, name);
    } else {
      EXPECT_EQ(leaf_name, "untouched");
    }
  }
  // A name that is not the directory's name and '/', whatever the line says.
  std::string_view leaf_name;
  EXPECT_FALSE(SplitIntoDirectoryAndLeaf("d", L"d", L"x", "e/x", L"d/x", &leaf_name));
  EXPECT_FALSE(SplitIntoDirectoryAndLeaf("d", L"d", L"x", "d-x", L"d/x", &leaf_name));
  EXPECT_FALSE(SplitIntoDirectoryAndLeaf("d", L"d", L"x", "d", L"d/x", &leaf_name));
  EXPECT_TRUE(SplitIntoDirectoryAndLeaf("d", L"d", L"x", "d/x", L"d/x", &leaf_name));
}

}  // namespace
}  // namespace zzd
