// End-to-end tests of the list and extract-file tasks: the built program reads
// packages made by PackageWriter and byte by byte; the tests compare its lines
// and exit status, then what it wrote.

#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tools/ZoZazuDade/task_test_support.h"
#include "tools/ZoZazuDade/tool_runner.h"

namespace zzd::test_support {
namespace {

class ListTaskTest : public ScratchDirTest {};

TEST_F(ListTaskTest, PrintsOneLinePerItemInNameOrder) {
  WritePackage(Path("in.qvlib"), {Dir("z"), File("a/b", "x"), Dir("a"), File("a.txt", ""),
                                  File("B", "1"), Dir("a/b2")});

  ToolResult result = RunTool({"-l", "-i", Path("in.qvlib")});

  ASSERT_TRUE(result.banner_ok) << result.output;
  EXPECT_EQ(result.exit_status, 0);
  // Unsigned byte order: upper case first, and "a.txt" before "a/b" ('.' < '/').
  EXPECT_EQ(result.after_banner, "[f]: B\n[d]: a\n[f]: a.txt\n[f]: a/b\n[d]: a/b2\n[d]: z\n");
}

TEST_F(ListTaskTest, EmptyPackagePrintsNothing) {
  WritePackage(Path("in.qvlib"), {});

  ToolResult result = RunTool({"-l", "-i", Path("in.qvlib")});

  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.after_banner, "");
}

TEST_F(ListTaskTest, PackageThatDoesNotLoadFails) {
  WriteFileBytes(Path("garbage.qvlib"), std::string(300, '\0'));
  const std::vector<std::vector<std::string>> command_lines = {
      {"-l"},  // no input at all
      {"-l", "-i", Path("missing.qvlib")},
      {"-l", "-i", Path("garbage.qvlib")},
      {"-l", "-i", scratch()},
  };
  for (const auto& args : command_lines) {
    SCOPED_TRACE(args.back());
    ToolResult result = RunTool(args, scratch());

    EXPECT_EQ(result.exit_status, 255);
    EXPECT_EQ(result.after_banner, "Load failed\n");
  }
}

#ifndef _WIN32
// POSIX only: names are bytes there, and print as they are.
TEST_F(ListTaskTest, NamesPrintAsTheirBytes) {
  // Like any "%ws" print, a name prints up to its first NUL.
  WritePackage(Path("in.qvlib"),
               {File("caf\xc3\xa9", "1"), File("bad\xff\xfe", "2"), Dir("\xe6\x97\xa5"),
                File("\xed\xa0\x80", "3"), File(std::string("nul\0after", 9), "4")});

  ToolResult result = RunTool({"-l", "-i", Path("in.qvlib")});

  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.after_banner,
            "[f]: bad\xff\xfe\n[f]: caf\xc3\xa9\n[f]: nul\n[d]: \xe6\x97\xa5\n[f]: \xed\xa0\x80\n");
}
#else
// Windows only: names print in the ANSI code page of the locale, and a name that
// the code page cannot hold shows nothing (the C runtime gives up on it). The suite
// runs this under code page 1252 and once more under 936 (Wine takes the code page
// from the locale variables). A name typed in the code page finds its item, and the
// stored message stays code page 936 bytes under both.
TEST_F(ListTaskTest, ConsoleShowsNamesInTheAnsiCodePageOfTheLocale) {
  const std::string cafe = "caf\xc3\xa9";
  const std::string chinese = "\xe4\xb8\xad\xe6\x96\x87";  // U+4E2D U+6587
  WritePackage(Path("in.qvlib"), {File(cafe, "1"), Dir(chinese), File(chinese + "/x", "xyz"),
                                  File(std::string("nul\0after", 9), "4")});
  std::string printed_cafe;
  std::string printed_chinese;
  switch (::GetACP()) {
    case 1252:
      printed_cafe = "caf\xe9";
      break;
    case 936:
      printed_cafe = "caf\xa8\xa6";
      printed_chinese = "\xd6\xd0\xce\xc4";
      break;
    default:
      FAIL() << "no sample for ANSI code page " << ::GetACP();
  }
  ASSERT_EQ(host::ConsoleText(cafe), printed_cafe);
  ASSERT_EQ(host::ConsoleText(chinese), printed_chinese);

  ToolResult list = RunTool({"-l", "-i", Path("in.qvlib")});

  EXPECT_EQ(list.exit_status, 0);
  EXPECT_EQ(list.after_banner, "[f]: " + printed_cafe + "\n[f]: nul\n[d]: " + printed_chinese +
                                   "\n[f]: " + host::ConsoleText(chinese + "/x") + "\n");
  EXPECT_TRUE(list.crlf_lines);

  if (::GetACP() == 936) {
    ToolResult found = RunTool({"-x", "-i", Path("in.qvlib"), "-n", chinese + "/x"});
    EXPECT_EQ(found.exit_status, 0);
    EXPECT_EQ(found.after_banner, printed_chinese + "/x\nsize: 3\nExtract success\n");
  }
  ToolResult rejected = RunTool({"-e", "-i", Path("in.qvlib"), "-h"});
  EXPECT_NE(rejected.after_banner.find(
                "\xc3\xbb\xd3\xd0\xd6\xb8\xb6\xa8\xd3\xd0\xd0\xa7\xb5\xc4\xb2\xce\xca\xfd\n"),
            std::string::npos);
}
#endif

TEST_F(ListTaskTest, ScrambledContainerListsLikeABareImage) {
  std::string image =
      HandImage({{"d", kItemTypeDirectory, ""}, {"d/f", kItemTypeFile, "bytes"}}).EncodeAsText();
  WriteFileBytes(Path("bare.qvlib"), image);
  WriteFileBytes(Path("scrambled.qvlib"), HandContainer(image, PackageWriter::kContainerKey));
  WriteFileBytes(Path("plain.qvlib"), HandContainer(image, 0));
  for (const char* name : {"bare.qvlib", "scrambled.qvlib", "plain.qvlib"}) {
    SCOPED_TRACE(name);
    ToolResult result = RunTool({"-l", "-i", Path(name)});

    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.after_banner, "[d]: d\n[f]: d/f\n");
  }
}

TEST_F(ListTaskTest, DamagedRecordEndsTheListWithAReportAndOtherTypesPrintNothing) {
  // Items of other types are read but not printed; the record of e names bytes past
  // "names", and f has a size but no content: both are damaged.
  struct Case {
    const char* what;
    std::vector<HandEntry> entries;
    void (*damage)(HandImage*, std::size_t);
    std::size_t damaged;  // the entry that damage is done to
    std::string expected;
  };
  const Case cases[] = {
      {"name out of range",
       {{"a", kItemTypeDirectory, ""},
        {"b", 3, "odd"},
        {"c", kItemTypeFile, "c"},
        {"d", 0, ""},
        {"e", kItemTypeFile, "e"},
        {"f", kItemTypeFile, "f"}},
       PointNamePastNames,
       4,
       "[d]: a\n[f]: c\nDamaged package: 4 of 6 items read\n"},
      {"size without content",
       {{"d", kItemTypeDirectory, ""},
        {"d/a.txt", kItemTypeFile, "a"},
        {"d/b.txt", kItemTypeFile, "bytes"},
        {"d/c.txt", kItemTypeFile, "c"}},
       DropContentOffset,
       2,
       "[d]: d\n[f]: d/a.txt\nDamaged package: 2 of 4 items read\n"},
      {"damaged first record",
       {{"a", kItemTypeFile, "a"}, {"b", kItemTypeFile, "b"}},
       PointNamePastNames,
       0,
       "Damaged package: 0 of 2 items read\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HandImage image(c.entries);
    c.damage(&image, c.damaged);
    WriteFileBytes(Path("in.qvlib"), image.EncodeAsText());

    ToolResult result = RunTool({"-l", "-i", Path("in.qvlib")});

    EXPECT_EQ(result.exit_status, 255);
    EXPECT_EQ(result.after_banner, c.expected);
  }
}

#ifndef _WIN32
// POSIX only: another process may cut a mapped package short there (Windows refuses
// to cut a mapped file).
TEST_F(ListTaskTest, PackageTruncatedWhileListedEndsWithLoadFailed) {
  // Enough items that their lines fill the output buffer several times: the tool
  // then waits on the pipe part-way through the walk, and the package is cut
  // short under it right then. The items still to come lie past the new end.
  std::vector<PackedItem> items;
  for (int i = 0; i < 30000; ++i) {
    items.push_back(File("item_" + std::to_string(100000 + i) + std::string(80, 'x'), ""));
  }
  WritePackage(Path("in.qvlib"), items);
  ToolSetup setup;
  bool truncated = false;
  setup.on_output = [&](const std::string&) {
    if (!truncated) truncated = truncate(Path("in.qvlib").c_str(), 0) == 0;
  };

  ToolResult result = RunToolWith({"-l", "-i", Path("in.qvlib")}, setup);

  ASSERT_TRUE(truncated);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exit_status, 255);
  EXPECT_TRUE(result.after_banner.ends_with("\nLoad failed\n")) << result.after_banner.size();
  EXPECT_LT(result.after_banner.size(), 30000u * 95);  // not every item was listed
}
#endif

// One extract-file command line against the package of the fixture.
struct ExtractFileCase {
  const char* description;
  std::vector<std::string> options;  // after "-x -i <package>"; "@" starts a scratch path
  std::string expected;              // everything after the banner; "@" as in options
  int exit_status;
  std::optional<std::string> written;  // content expected at the -o path
};

class ExtractFileTaskTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    WritePackage(Path("in.qvlib"), {Dir("a"), File("a/b", "12345"), File("a/empty", ""),
                                    File("caf\xc3\xa9", "accent")});
  }
  // Replaces "@" and the path after it (up to a line feed) with that path below the
  // scratch directory, in the host's form.
  std::string Expand(const std::string& text) const {
    std::string expanded = text;
    for (std::size_t at = expanded.find('@'); at != std::string::npos;
         at = expanded.find('@', at)) {
      const std::size_t end = std::min(expanded.find('\n', at), expanded.size());
      const std::string path = Path(expanded.substr(at + 1, end - at - 1));
      expanded.replace(at, end - at, path);
      at += path.size();
    }
    return expanded;
  }
};

TEST_F(ExtractFileTaskTest, LooksUpTheExactNameAndWritesOrDescribesTheItem) {
  WriteFileBytes(Path("existing"), "a longer earlier content");
  std::filesystem::create_directories(Path("somedir"));
  const ExtractFileCase cases[] = {
      {"file to a path whose directories are missing",
       {"-n", "a/b", "-o", "@new/deep/f"},
       "Extract success\n",
       0,
       "12345"},
      {"file over an existing longer file",
       {"-n", "a/b", "-o", "@existing"},
       "Extract success\n",
       0,
       "12345"},
      {"empty file", {"-n", "a/empty", "-o", "@e"}, "Extract success\n", 0, ""},
      {"file without -o", {"-n", "a/b"}, "a/b\nsize: 5\nExtract success\n", 0, std::nullopt},
      {"empty file without -o",
       {"-n", "a/empty"},
       "a/empty\nsize: 0\nExtract success\n",
       0,
       std::nullopt},
      {"directory with -o writes nothing",
       {"-n", "a", "-o", "@dirout"},
       "[d]: a\nExtract success\n",
       0,
       std::nullopt},
      {"directory without -o", {"-n", "a"}, "[d]: a\nExtract success\n", 0, std::nullopt},
      {"precomposed key",
       {"-n", "caf\xc3\xa9"},
       host::ConsoleText("caf\xc3\xa9") + "\nsize: 6\nExtract success\n",
       0,
       std::nullopt},
      {"decomposed key", {"-n", "cafe\xcc\x81"}, "Not found\n", 255, std::nullopt},
      {"missing name", {"-n", "a/c", "-o", "@x"}, "Not found\n", 255, std::nullopt},
      {"no -n looks up the empty name", {"-o", "@x"}, "Not found\n", 255, std::nullopt},
      {"backslash separator", {"-n", "a\\b"}, "Not found\n", 255, std::nullopt},
      {"proper prefix of a name", {"-n", "a/"}, "Not found\n", 255, std::nullopt},
      {"name extended", {"-n", "a/bc"}, "Not found\n", 255, std::nullopt},
      {"leading separator", {"-n", "/a/b"}, "Not found\n", 255, std::nullopt},
      {"output is a directory",
       {"-n", "a/b", "-o", "@somedir"},
       "write failed: @somedir\n",
       255,
       std::nullopt},
  };
  for (const ExtractFileCase& c : cases) {
    SCOPED_TRACE(c.description);
    std::vector<std::string> args = {"-x", "-i", Path("in.qvlib")};
    std::string output_path;
    for (std::size_t i = 0; i < c.options.size(); ++i) {
      args.push_back(Expand(c.options[i]));
      if (c.options[i] == "-o") output_path = Expand(c.options[i + 1]);
    }
    const TreeSnapshot before = SnapshotTree(scratch());

    ToolResult result = RunTool(args);

    EXPECT_EQ(result.exit_status, c.exit_status);
    EXPECT_EQ(result.after_banner, Expand(c.expected));
    TreeSnapshot after = SnapshotTree(scratch());
    if (c.written) {
      std::string bytes;
      ASSERT_TRUE(ReadFileBytes(output_path, &bytes));
      EXPECT_EQ(bytes, *c.written);
    } else {
      EXPECT_EQ(after, before);
    }
  }
}

TEST_F(ExtractFileTaskTest, RelativeOutputIsResolvedAgainstTheCurrentDirectory) {
  ToolResult result = RunTool({"-x", "-i", "in.qvlib", "-n", "a/b", "-o", "rel/f"}, scratch());

  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.after_banner, "Extract success\n");
  std::string bytes;
  ASSERT_TRUE(ReadFileBytes(Path("rel/f"), &bytes));
  EXPECT_EQ(bytes, "12345");
}

TEST_F(ExtractFileTaskTest, OutputMayBeThePackageItself) {
  ToolResult result = RunTool({"-x", "-i", Path("in.qvlib"), "-n", "a/b", "-o", Path("in.qvlib")});

  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.after_banner, "Extract success\n");
  std::string bytes;
  ASSERT_TRUE(ReadFileBytes(Path("in.qvlib"), &bytes));
  EXPECT_EQ(bytes, "12345");
}

TEST_F(ExtractFileTaskTest, PackageThatDoesNotLoadFails) {
  const std::vector<std::vector<std::string>> command_lines = {
      {"-x", "-n", "a/b"},  // no input at all
      {"-x", "-i", Path("missing.qvlib"), "-n", "a/b", "-o", Path("out")},
  };
  for (const auto& args : command_lines) {
    SCOPED_TRACE(args[2]);
    ToolResult result = RunTool(args, scratch());

    EXPECT_EQ(result.exit_status, 255);
    EXPECT_EQ(result.after_banner, "Load failed\n");
    EXPECT_FALSE(std::filesystem::exists(Path("out")));
  }
}

TEST_F(ExtractFileTaskTest, FindsItemsOfContainersAndHandMadeImages) {
  HandImage image({{"d", kItemTypeDirectory, ""},
                   {"d/b.txt", kItemTypeFile, "sized"},
                   {"d/f", kItemTypeFile, "bytes"},
                   {"d/odd", 5, "odd"},
                   {"d/z", kItemTypeFile, "broken"}});
  DropContentOffset(&image, 1);
  PointNamePastNames(&image, 4);
  WriteFileBytes(Path("hand.qvlib"),
                 HandContainer(image.EncodeAsText(), PackageWriter::kContainerKey));
  const ExtractFileCase cases[] = {
      {"file", {"-n", "d/f", "-o", "@f"}, "Extract success\n", 0, "bytes"},
      {"directory", {"-n", "d"}, "[d]: d\nExtract success\n", 0, std::nullopt},
      // An item of another type is found, but neither printed nor written.
      {"other type", {"-n", "d/odd", "-o", "@odd"}, "Extract success\n", 0, std::nullopt},
      {"damaged record", {"-n", "d/z"}, "Not found\n", 255, std::nullopt},
      // A size but no content: read from a null pointer, this once ended the run.
      {"size without content", {"-n", "d/b.txt", "-o", "@out"}, "Not found\n", 255, std::nullopt},
      {"size without content, no -o", {"-n", "d/b.txt"}, "Not found\n", 255, std::nullopt},
  };
  for (const ExtractFileCase& c : cases) {
    SCOPED_TRACE(c.description);
    std::vector<std::string> args = {"-x", "-i", Path("hand.qvlib")};
    for (const std::string& option : c.options) args.push_back(Expand(option));
    const TreeSnapshot before = SnapshotTree(scratch());

    ToolResult result = RunTool(args);

    EXPECT_EQ(result.exit_status, c.exit_status);
    EXPECT_EQ(result.after_banner, Expand(c.expected));
    if (c.written) {
      std::string bytes;
      ASSERT_TRUE(ReadFileBytes(Path("f"), &bytes));
      EXPECT_EQ(bytes, *c.written);
    } else {
      EXPECT_EQ(SnapshotTree(scratch()), before);
    }
  }
}

}  // namespace
}  // namespace zzd::test_support
