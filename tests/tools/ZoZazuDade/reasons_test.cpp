// End-to-end tests of what the tool says when something fails: the failure line on
// the console, exactly as before, and right after it one line on standard error,
// "zo_zazu_dade: <what>: <reason>". Also --version and --quiet, which change what a
// run prints.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include "platform/unprivileged_user.h"
#endif

#include "index_image/hand_image.h"
#include "platform/host_error.h"
#include "platform/text.h"
#include "tools/ZoZazuDade/task_test_support.h"
#include "tools/ZoZazuDade/tool_runner.h"

namespace zzd::test_support {
namespace {

// The host's own text for an error: strerror's on POSIX, the system's message on
// Windows (as the platform layer words it, without its closing period).
std::string HostText([[maybe_unused]] int posix_code, [[maybe_unused]] unsigned windows_code) {
#ifdef _WIN32
  // The result has to be UTF-8 because it is compared with what the tool prints. Only windows_code
  // is used here and only posix_code in the other branch, so callers pass both codes and name one
  // failure in two numberings.
  return WideToUtf8(HostErrorText(HostError{HostError::Kind::kHost, windows_code}));
#else
  // strerror may reuse its buffer on the next call. Returning a std::string copies the text out at
  // once, so two reasons built in one expression can't overwrite each other.
  return std::strerror(posix_code);
#endif
}

// Builds one complete line of standard error, newline included. The tests compare the whole
// stream, so a run that gives two reasons is expected as two of these joined in order, and a run
// that gives none as an empty string.
std::string Reason(const std::string& what, const std::string& why) {
  return "zo_zazu_dade: " + what + ": " + why + "\n";
}

// "没有指定有效的参数\n" in code page 936.
const std::string kNoValidArgumentsText =
    "\xc3\xbb\xd3\xd0\xd6\xb8\xb6\xa8\xd3\xd0\xd0\xa7\xb5\xc4\xb2\xce\xca\xfd\n";

// The version is joined by adjacent string literals, so ZZD_EXPECTED_VERSION must be defined as a
// quoted string when this is compiled.
constexpr char kVersionLine[] = "zo_zazu_dade " ZZD_EXPECTED_VERSION "\n";

// Windows codes of the failures below.
constexpr unsigned kFileNotFound = 2;
// Used when the directory that should hold the file is missing, where kFileNotFound means the file
// itself is. POSIX reports ENOENT for both, so the two constants are paired with the same errno
// value.
constexpr unsigned kPathNotFound = 3;
constexpr unsigned kAccessDenied = 5;

// Fixture for tables of failing command lines. RunCases fits only runs that print the banner and
// exit with 255; tests of quiet or successful runs call the tool themselves.
class ReasonTest : public ScratchDirTest {
 protected:
  struct Case {
    // Shown by SCOPED_TRACE, so a failed check in the shared loop tells which row it came from.
    const char* what;
    std::vector<std::string> args;
    // Compared in full, so progress lines printed before the failure belong here too, such as
    // "Item Count = 1" and the entry's own line ahead of "write failed".
    std::string console;  // after the banner
    // Compared in full as well: a second reason, or any stray text on standard error, fails the
    // case.
    std::string error;    // all of standard error
  };

  void RunCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      ToolResult result = RunToolPiped(c.args, "");
      // These are EXPECT checks, so one bad row doesn't stop the rows after it from running.
      EXPECT_TRUE(result.banner_ok) << result.output;
      EXPECT_EQ(result.after_banner, c.console);
      EXPECT_EQ(result.error, c.error);
      EXPECT_EQ(result.exit_status, 255);
    }
  }
};

// The console says the same "Load failed" for four different causes, and only the reason line
// tells them apart. A missing file is reported in the host's words; a directory and bytes that are
// no package get the tool's own wording. The reason names the path just as it was given to -i.
TEST_F(ReasonTest, PackagesThatCannotBeLoaded) {
  WriteFileBytes(Path("text.txt"), "not a package at all, only some text");
  WriteFileBytes(Path("empty.qvlib"), "");
  std::filesystem::create_directories(host::FsPath(Path("dir.qvlib")));
  const std::string load_failed = "Load failed\n";
  RunCases({
      {"missing file",
       {"-l", "-i", Path("missing.qvlib")},
       load_failed,
       Reason(Path("missing.qvlib"), HostText(ENOENT, kFileNotFound))},
      {"a directory",
       {"-e", "-i", Path("dir.qvlib"), "-o", Path("out")},
       load_failed,
       Reason(Path("dir.qvlib"), "is a directory")},
      {"a text file",
       {"-x", "-i", Path("text.txt"), "-n", "a"},
       load_failed,
       Reason(Path("text.txt"), "not a package")},
      {"an empty file",
       {"-l", "-i", Path("empty.qvlib")},
       load_failed,
       Reason(Path("empty.qvlib"), "not a package")},
  });
}

TEST_F(ReasonTest, PackageOverTheLimitIsNamedWithItsSize) {
  // A sparse file: its size is tested before anything of it is read.
  WriteFileBytes(Path("huge.qvlib"), "");
  // Growing the empty file sets its length without writing data. One byte over 1 GiB is 1073741824
  // + 1 = 1073741825, the number expected in the message, so this also pins the limit as tight
  // from above.
  std::filesystem::resize_file(host::FsPath(Path("huge.qvlib")), (std::uint64_t{1} << 30) + 1);
  RunCases({
      {"list",
       {"-l", "-i", Path("huge.qvlib")},
       "Load failed\n",
       Reason(Path("huge.qvlib"), "package is 1073741825 bytes, over the limit of 1 GiB")},
  });
}

// Two kinds of damage in images that still load: the console never says "Load failed", because the
// fault is met only when the bad record is used. Listing and extracting name the package in their
// reason, while -x names the entry that was asked for.
TEST_F(ReasonTest, DamagedRecordsAreNamedWithTheirOffsets) {
  HandImage items(
      {{"a", kItemTypeFile, "a"}, {"b", kItemTypeFile, "b"}, {"c", kItemTypeFile, "c"}});
  // Record numbers start at 0, so this damages "b". Entry "a" before it is still printed, then the
  // run stops without reaching "c", which gives "1 of 3 items read".
  DropContentOffset(&items, 1);
  WriteFileBytes(Path("items.qvlib"), items.EncodeAsText());
  // Record 1 starts one encoded record after the start of the items, hence a single kEncodedLength
  // is added. For record 0 of the name index below, the start of that index is itself the offset.
  const std::string item_offset = std::to_string(items.items_at() + ItemRecord::kEncodedLength);
  HandImage index({{"only", kItemTypeFile, "x"}});
  // Only the name index is damaged here. Since -x fails on it although the item itself was left
  // alone, this shows that the lookup by name goes through the index.
  PointNamePastNames(&index, 0);
  WriteFileBytes(Path("index.qvlib"), index.EncodeAsText());
  const std::string damaged_item =
      "damaged package: item record 1 at offset " + item_offset + " points outside its section";
  RunCases({
      {"list",
       {"-l", "-i", Path("items.qvlib")},
       "[f]: a\nDamaged package: 1 of 3 items read\n",
       Reason(Path("items.qvlib"), damaged_item)},
      {"extract",
       {"-e", "-i", Path("items.qvlib"), "-o", Path("out")},
       "Item Count = 3\n[f]: a\nDamaged package: 1 of 3 items read\n",
       Reason(Path("items.qvlib"), damaged_item)},
      {"extract-file of the damaged item",
       {"-x", "-i", Path("items.qvlib"), "-n", "b"},
       "Not found\n",
       Reason("b", damaged_item)},
      {"extract-file through a damaged name index",
       {"-x", "-i", Path("index.qvlib"), "-n", "only"},
       "Not found\n",
       Reason("only", "damaged package: name index record 0 at offset " +
                          std::to_string(index.name_index_at()) + " points outside the names")},
  });
}

// Failures at the output side. The entry's line comes before its "write failed" line, because an
// entry is announced before it is written. With -x there is no such line, and -o names the output
// file itself, not a directory to extract into.
TEST_F(ReasonTest, EntriesAndFilesThatCannotBeWritten) {
  WritePackage(Path("p.qvlib"), {Dir("d"), File("d/f", "12345")});
  WritePackage(Path("file.qvlib"), {File("f", "x")});
  // A directory stands where the file entry "f" has to go. It serves two cases: extracting into
  // "taken" collides with "taken/f", and -x with "-o taken" collides with "taken" itself. The
  // first reason is the tool's own "is a directory", the second the host's text for a failed open.
  std::filesystem::create_directories(host::FsPath(Path("taken/f")));
  WriteFileBytes(Path("blocked/d"), "a file where the directory goes");
  // The stored name uses a forward slash, but the tool prints it with the host's separator, so the
  // expected text is put together from sep instead of repeating "../x".
  HandImage outside({{"../x", kItemTypeFile, "x"}});
  WriteFileBytes(Path("outside.qvlib"), outside.EncodeAsText());
  const std::string sep(1, host::kSeparator);
  RunCases({
      {"not found",
       {"-x", "-i", Path("p.qvlib"), "-n", "d/nope"},
       "Not found\n",
       Reason("d/nope", "no such entry")},
      {"a file over a directory",
       {"-e", "-i", Path("file.qvlib"), "-o", Path("taken")},
       "Item Count = 1\n[f]: f\nwrite failed: " + Path("taken/f") + "\n",
       Reason(Path("taken/f"), "is a directory")},
      {"a directory over a file",
       {"-e", "-i", Path("p.qvlib"), "-o", Path("blocked")},
       "Item Count = 2\n[d]: d\nwrite failed: " + Path("blocked/d") + "\n",
       Reason(Path("blocked/d"), "exists and is not a directory")},
      {"a name outside the output",
       {"-e", "-i", Path("outside.qvlib"), "-o", Path("out")},
       "Item Count = 1\n[f]: .." + sep + "x\nwrite failed: " + Path("out") + sep + ".." + sep +
           "x\n",
       Reason(Path("out") + sep + ".." + sep + "x",
              "entry name would lead outside the output directory")},
      {"extract-file over a directory",
       {"-x", "-i", Path("p.qvlib"), "-n", "d/f", "-o", Path("taken")},
       "write failed: " + Path("taken") + "\n",
       Reason(Path("taken"), HostText(EISDIR, kAccessDenied))},
  });
}

TEST_F(ReasonTest, PackagesThatCannotBeSaved) {
  WriteFileBytes(Path("tree/a"), "a");
  std::filesystem::create_directories(host::FsPath(Path("dir.qvlib")));
  // The output is made before the walk: a failure comes right after the header.
  const std::string header = "input:  " + Path("tree") + "\noutput: ";
  // The "Save failed" line follows this rule directly, with no line for "tree/a" in between. An
  // entry line appearing there would mean that the walk had started before the output was opened.
  const std::string walk = "\n=================\n";
  RunCases({
      {"missing directory",
       {"-c", "-i", Path("tree"), "-o", Path("missing/p.qvlib")},
       header + Path("missing/p.qvlib") + walk + "Save failed: " + Path("missing/p.qvlib") + "\n",
       Reason(Path("missing/p.qvlib"), HostText(ENOENT, kPathNotFound))},
      {"a directory in the way",
       {"-c", "-i", Path("tree"), "-o", Path("dir.qvlib")},
       header + Path("dir.qvlib") + walk + "Save failed: " + Path("dir.qvlib") + "\n",
       Reason(Path("dir.qvlib"), "is a directory")},
  });
}

// With "-o -" standard output is reserved for the package, so the "Save failed" line moves to
// standard error, ahead of its reason. In the other tests that line is on the console.
TEST_F(ReasonTest, PackageThatWouldPassTheLimitIsNotWritten) {
  // Each file fits by itself; together they pass the limit. The first is sparse,
  // and a package for standard output is held until the end, so that nothing is
  // written on the way.
  WriteFileBytes(Path("tree/x"), "");
  // Alone this file would make a package of 294 + 1073740824 + 1 + 80 = 1073741199 bytes, 625
  // below the limit. The 2000 bytes of "y" are what carries the total past it.
  std::filesystem::resize_file(host::FsPath(Path("tree/x")), (std::uint64_t{1} << 30) - 1000);
  WriteFileBytes(Path("tree/y"), std::string(2000, 'y'));
  ToolResult result =
      RunToolPiped({"-c", "-q", "--disable-content-overlap", "-i", Path("tree"), "-o", "-"}, "");
  // The image's prefix, the content, the two names and their records.
  const std::uint64_t expected =
      294 + (std::uint64_t{1} << 30) - 1000 + 2000 + 2 + std::uint64_t{2} * (16 + 64);
  EXPECT_EQ(result.raw_output, "");
  // The sum comes to 294 + 1073740824 + 2000 + 2 + 160 = 1073743280 bytes, 1456 over 1 GiB. Both
  // contents count in full, which is why the run turns overlap off. A change to the prefix or to
  // the record sizes of 16 and 64 changes this number.
  EXPECT_EQ(result.error,
            "Save failed: -\n" + Reason("-", "package would be " + std::to_string(expected) +
                                                 " bytes, over the limit of 1 GiB"));
  EXPECT_EQ(result.exit_status, 255);
}

// The console line echoes the argument as typed, while the reason names just the option:
// "--pack=1" is printed whole but explained as "--pack". Most of these messages are followed by
// the usage hint; a second task and an ignored option are not.
TEST_F(ReasonTest, OptionMessagesAreFollowedByTheirReasons) {
  const std::string see = "Please use -h or --help for usage\n";
  // The last row is the one where the run goes on after its first message: the misplaced --exclude
  // is reported and ignored, then the load fails. Its expected error is therefore two reasons, in
  // the order in which they arose.
  RunCases({
      {"two tasks",
       {"-c", "-e"},
       "Invalid task\n",
       Reason("-e", "a second task; one run does one task")},
      {"missing argument",
       {"-c", "-i"},
       "Option '-i' require a argument\n" + see,
       Reason("-i", "the option needs an argument")},
      {"unknown letter last: the null prints as empty",
       {"-c", "-z"},
       "Unknown option '-z' or ''\n" + see,
       Reason("-z", "unknown option")},
      {"argument on a long option that takes none",
       {"--pack=1"},
       "Unknown option '--pack=1' or ''\n" + see,
       Reason("--pack", "the option takes no argument")},
      {"ambiguous abbreviation",
       {"-l", "--ex", "x"},
       "Unknown option '--ex' or 'x'\n" + see,
       Reason("--ex", "unknown option, or an abbreviation of several")},
      {"no task",
       {},
       "Incorrect arguments given!\n" + see,
       Reason("command line", "no task given: one of -c, -e, -l or -x")},
      {"pack without output",
       {"-c", "-i", "a"},
       kNoValidArgumentsText + see,
       Reason("-c", "needs both --input and --output")},
      {"a pack option with another task, then a missing package",
       {"-l", "--exclude", "x", "-i", Path("missing.qvlib")},
       "Inappropriate option exclude.\nLoad failed\n",
       Reason("--exclude", "only the pack task (-c) takes this option; ignored") +
           Reason(Path("missing.qvlib"), HostText(ENOENT, kFileNotFound))},
  });
}

// A lone opening parenthesis is an incomplete regular expression. The explanation after the prefix
// is left unchecked, so the test doesn't depend on its wording; only the start of the line and its
// being a single line are fixed.
TEST_F(ReasonTest, BadExcludePatternNamesThePattern) {
  WriteFileBytes(Path("tree/a"), "a");
  ToolResult result =
      RunToolPiped({"-c", "-i", Path("tree"), "-o", Path("p.qvlib"), "--exclude", "("}, "");
  EXPECT_EQ(result.after_banner, "Bad exclude pattern: (\n");
  // Searching backwards from position 0 can match only at the start, so this is a test for a
  // prefix.
  EXPECT_EQ(result.error.rfind("zo_zazu_dade: --exclude=(: ", 0), 0u) << result.error;
  // The first newline must also be the last character, so the explanation can't spread over
  // several lines. This relies on the prefix check before it to rule out an empty string, for
  // which both sides would be npos.
  EXPECT_EQ(result.error.find('\n'), result.error.size() - 1) << result.error;
  EXPECT_EQ(result.exit_status, 255);
}

// Covers where the option stands and what surrounds it. Tasks that would fail by themselves, such
// as -c without paths or -l on a missing package, leave no message and exit with 0, which shows
// that they were not started.
TEST_F(ReasonTest, VersionComesAfterTheBannerAndRunsNoTask) {
  struct VersionCase {
    const char* what;
    std::vector<std::string> args;
    std::string output;  // all of standard output; "$BANNER" for a banner first
  };
  const VersionCase cases[] = {
      {"short", {"-V"}, "$BANNER"},
      {"long", {"--version"}, "$BANNER"},
      {"abbreviated", {"--vers"}, "$BANNER"},
      {"after a task that would fail", {"-c", "-V"}, "$BANNER"},
      {"before a task", {"-V", "-l", "-i", Path("missing.qvlib")}, "$BANNER"},
      {"quiet first", {"-q", "-V"}, kVersionLine},
      {"quiet after", {"-V", "--quiet"}, kVersionLine},
  };
  for (const VersionCase& c : cases) {
    SCOPED_TRACE(c.what);
    ToolResult result = RunToolPiped(c.args, "");
    // "$BANNER" is a marker inside this table, never something the tool prints. It selects the
    // comparison that strips the banner first; other rows compare the entire output, so a banner
    // in a quiet run would fail them.
    if (c.output == "$BANNER") {
      EXPECT_TRUE(result.banner_ok) << result.output;
      EXPECT_EQ(result.after_banner, kVersionLine);
    } else {
      EXPECT_EQ(result.output, c.output);
    }
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.exit_status, 0);
  }
  // An unknown option after it still rejects the command line.
  ToolResult rejected = RunToolPiped({"-V", "--bogus"}, "");
  EXPECT_EQ(rejected.exit_status, 255);
  // The version line must be absent, not just followed by an error: the whole command line has to
  // be accepted before the version is printed.
  EXPECT_EQ(rejected.after_banner.find(kVersionLine), std::string::npos);
}

// Quiet drops the banner, the pack header and the progress lines, but keeps failure lines and what
// was asked for: the listing, or the entry's name and size from -x without -o. With -o the file is
// the result, so nothing is printed.
TEST_F(ReasonTest, QuietKeepsOnlyFailuresAndResults) {
  WriteFileBytes(Path("tree/d/f"), "12345");
  // Holds the same entries as "tree", so that the extracted directory can be compared with "tree"
  // afterwards.
  WritePackage(Path("p.qvlib"), {Dir("d"), File("d/f", "12345")});
  struct QuietCase {
    const char* what;
    std::vector<std::string> args;
    std::string output;  // all of standard output: no banner
    std::string error;
    int exit_status;
  };
  // The successful rows leave new.qvlib, out and f behind, and the checks after the loop read
  // them. The failing pack and extract rows use other output paths, so they can't disturb those
  // results.
  const QuietCase cases[] = {
      {"pack", {"-c", "-q", "-i", Path("tree"), "-o", Path("new.qvlib")}, "", "", 0},
      {"pack failing",
       {"--quiet", "-c", "-i", Path("tree"), "-o", Path("no/new.qvlib")},
       "Save failed: " + Path("no/new.qvlib") + "\n",
       Reason(Path("no/new.qvlib"), HostText(ENOENT, kPathNotFound)),
       255},
      {"extract", {"-e", "-q", "-i", Path("p.qvlib"), "-o", Path("out")}, "", "", 0},
      {"extract failing",
       {"-e", "-q", "-i", Path("missing.qvlib"), "-o", Path("out2")},
       "Load failed\n",
       Reason(Path("missing.qvlib"), HostText(ENOENT, kFileNotFound)),
       255},
      {"list", {"-l", "-q", "-i", Path("p.qvlib")}, "[d]: d\n[f]: d/f\n", "", 0},
      {"list failing",
       {"-q", "-l", "-i", Path("missing.qvlib")},
       "Load failed\n",
       Reason(Path("missing.qvlib"), HostText(ENOENT, kFileNotFound)),
       255},
      {"extract-file without output",
       {"-x", "-q", "-i", Path("p.qvlib"), "-n", "d/f"},
       "d/f\nsize: 5\n",
       "",
       0},
      {"extract-file of a directory",
       {"-x", "-q", "-i", Path("p.qvlib"), "-n", "d"},
       "[d]: d\n",
       "",
       0},
      {"extract-file with output",
       {"-x", "-q", "-i", Path("p.qvlib"), "-n", "d/f", "-o", Path("f")},
       "",
       "",
       0},
      {"extract-file failing",
       {"-x", "-q", "-i", Path("p.qvlib"), "-n", "e"},
       "Not found\n",
       Reason("e", "no such entry"),
       255},
  };
  for (const QuietCase& c : cases) {
    SCOPED_TRACE(c.what);
    ToolResult result = RunToolPiped(c.args, "");
    EXPECT_EQ(result.output, c.output);
    EXPECT_EQ(result.error, c.error);
    EXPECT_EQ(result.exit_status, c.exit_status);
  }
  // What the quiet runs made is what they would have made aloud.
  EXPECT_EQ(ReadPackage(Path("new.qvlib")),
            (std::vector<PackedItem>{Dir("d"), File("d/f", "12345")}));
  // Compares two trees that are linked only through p.qvlib: "out" was extracted from it, and
  // "tree" was written by hand with the same entries.
  EXPECT_EQ(SnapshotTree(Path("out")), SnapshotTree(Path("tree")));
  std::string f;
  ASSERT_TRUE(ReadFileBytes(Path("f"), &f));
  EXPECT_EQ(f, "12345");
}

#ifndef _WIN32
// POSIX only: permission bits, /dev/full and the unprivileged user.
TEST_F(ReasonTest, PermissionAndFullDisk) {
  WriteFileBytes(Path("tree/secret"), "s");
  ASSERT_EQ(chmod(Path("tree/secret").c_str(), 0), 0);
  WritePackage(Path("locked.qvlib"), {File("f", "x")});
  ASSERT_EQ(chmod(Path("locked.qvlib").c_str(), 0), 0);
  // Root may read files whatever their permission bits are, so mode 0 would cause no failure. The
  // files are handed to another user, and the runs made with setup are asked to be unprivileged.
  if (RunningAsRoot()) {
    // A fatal failure inside a helper returns only from the helper. The wrapper ends this test
    // too, rather than letting it go on with files that the other user can't reach.
    ASSERT_NO_FATAL_FAILURE(HandTreeToUnprivilegedUser(scratch()));
  }
  ToolSetup setup;
  setup.cwd = scratch();
  setup.unprivileged = true;

  ToolResult pack = RunToolWith({"-c", "-i", Path("tree"), "-o", Path("p.qvlib")}, setup);
  // The console gives the entry's name relative to the packed directory, "secret", while the
  // reason gives the full path of the file that couldn't be read.
  EXPECT_EQ(pack.after_banner, "input:  " + Path("tree") + "\noutput: " + Path("p.qvlib") +
                                   "\n=================\nAdd failed: secret\n");
  EXPECT_EQ(pack.error, Reason(Path("tree/secret"), std::strerror(EACCES)));
  EXPECT_EQ(pack.exit_status, 255);

  ToolResult list = RunToolWith({"-l", "-i", Path("locked.qvlib")}, setup);
  EXPECT_EQ(list.after_banner, "Load failed\n");
  EXPECT_EQ(list.error, Reason(Path("locked.qvlib"), std::strerror(EACCES)));

  // Skipping returns from the test here, so the permission checks above have already run and their
  // failures still count. Only the full-disk part depends on the device.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no writable /dev/full";
  // Mode 0 has served its purpose. The package must be readable again, or the last run would fail
  // while loading and never get to its write.
  ASSERT_EQ(chmod(Path("locked.qvlib").c_str(), 0644), 0);
  WriteFileBytes(Path("full/a"), "a");
  // Writes to /dev/full fail with ENOSPC although opening it succeeds, so both runs below meet the
  // error while writing, not while creating their output.
  const std::string full = Reason("/dev/full", std::strerror(ENOSPC));
  // The output is a named path and not "-", so the failure line stays on standard output and only
  // the reason goes to standard error.
  ToolResult save = RunToolPiped({"-c", "-q", "-i", Path("full"), "-o", "/dev/full"}, "");
  EXPECT_EQ(save.output, "Save failed: /dev/full\n");
  EXPECT_EQ(save.error, full);
  ToolResult write =
      RunToolPiped({"-x", "-q", "-i", Path("locked.qvlib"), "-n", "f", "-o", "/dev/full"}, "");
  EXPECT_EQ(write.output, "write failed: /dev/full\n");
  EXPECT_EQ(write.error, full);
}
#endif

}  // namespace
}  // namespace zzd::test_support
