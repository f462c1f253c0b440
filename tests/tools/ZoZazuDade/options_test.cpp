/*
 * Tests command-line parsing into an Options record, the bounded text copy beside it, and the
 * usage text. The parser tests go through Parse, which builds an argv, prefills the record with
 * junk and captures standard output; FieldsOf then turns the record into a Fields value that one
 * expectation can compare. Accepted and rejected command lines sit in tables, one row per rule,
 * with the exact text expected on standard output. The output capture and the POSIXLY_CORRECT
 * setting belong to the whole process, so each is ended or reset before the next parse. The usage
 * text is checked by converting a UTF-8 copy with iconv, and only where glibc provides it.
 */
#include "tools/ZoZazuDade/options.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/posixly_correct.h"
#include "tools/ZoZazuDade/usage_text_utf8.h"

#if defined(__GLIBC__)
#include <iconv.h>
#endif

namespace zzd {
namespace {

using test_support::SetPosixlyCorrect;

struct Parsed {
  bool accepted = false;
  std::string output;  // what ParseOptions printed
  Options options;
};

// Runs ParseOptions on "zo_zazu_dade" followed by args, capturing what it prints.
// The record starts out filled with junk, so that the test sees what parsing stores.
Parsed Parse(const std::vector<std::string>& args, bool posixly_correct = false) {
  // Must come before ParseOptions, since the setting decides whether scanning goes on past an
  // operand.
  SetPosixlyCorrect(posixly_correct);
  // A private copy, because argv needs writable char pointers and args is const. It must not grow
  // or be reassigned once the pointers below are taken.
  std::vector<std::string> texts = args;
  std::string program = "zo_zazu_dade";
  std::vector<char*> argv{program.data()};
  for (std::string& t : texts) argv.push_back(t.data());
  // argv ends in a null pointer that argc does not count: for {"-l"} the vector holds three
  // entries and argc is 2.
  argv.push_back(nullptr);

  Parsed parsed;
  Options& o = parsed.options;
  // A real task rather than none, so that a parse which fails to reset the task shows up, as in
  // the "--help" case that expects kTaskNone.
  o.task = kTaskExtractFile;
  for (char* text : {o.input, o.output, o.name, o.exclude}) {
    // Only capacity - 1 bytes are filled, so the last byte of each field keeps the value it got at
    // construction.
    std::memset(text, 'J', kPathTextCapacity - 1);
  }
  std::memset(o.libVersion, 'J', kVersionTextCapacity - 1);
  // Both flags start as true, so a row expecting false proves that parsing cleared them.
  o.noScramble = o.disableOverlap = true;
  // Googletest allows one capture of standard output at a time. It has to end below before a test
  // starts its own, as the help test does for PrintUsage.
  testing::internal::CaptureStdout();
  parsed.accepted = ParseOptions(parsed.options, static_cast<int>(argv.size()) - 1, argv.data());
  parsed.output = testing::internal::GetCapturedStdout();
  // Puts the default back, so that a later test does not inherit the POSIX scanning order.
  SetPosixlyCorrect(false);
  return parsed;
}

// The fields of a record, for comparing whole records in one expectation.
struct Fields {
  // The member order is what the braced rows in the tables rely on: task, input, output,
  // libVersion, name, exclude, then the two flags. Swapping two texts would still compile and
  // silently change what the rows mean.
  TaskKind task;
  std::string input, output, libVersion, name, exclude;
  bool noScramble, disableOverlap;

  bool operator==(const Fields&) const = default;
};

// Each char array becomes a string that stops at its first terminator, so junk left behind the
// terminator does not count as a difference. The excludes list is not part of Fields and has its
// own test.
Fields FieldsOf(const Options& o) {
  return {o.task, o.input,   o.output,     o.libVersion,
          o.name, o.exclude, o.noScramble, o.disableOverlap};
}

// Googletest uses this to print both records when an EXPECT_EQ fails. It stays in the namespace of
// Fields so that argument-dependent lookup finds it.
std::ostream& operator<<(std::ostream& out, const Fields& f) {
  return out << "{task " << f.task << ", input '" << f.input << "', output '" << f.output
             << "', libVersion '" << f.libVersion << "', name '" << f.name << "', exclude '"
             << f.exclude << "', noScramble " << f.noScramble << ", disableOverlap "
             << f.disableOverlap << "}";
}

constexpr const char kSeeUsage[] = "Please use -h or --help for usage\n";
// "没有指定有效的参数\n" in code page 936.
const std::string kNoValidArguments =
    "\xc3\xbb\xd3\xd0\xd6\xb8\xb6\xa8\xd3\xd0\xd0\xa7\xb5\xc4\xb2\xce\xca\xfd\n";

struct AcceptedCase {
  const char* what;
  std::vector<std::string> args;
  Fields fields;
  std::string output;  // messages printed on the way
};

TEST(ParseOptionsTest, StoresWhatEachTaskReads) {
  // Expected empty texts and false flags matter as much as the filled ones, because the record
  // starts as junk. In "-kcidir", k does nothing, c picks pack, and i takes the rest, "dir", as
  // its argument. In the row with "early", the output is expected empty: what came before -x is
  // gone and nothing after it sets an output. The 259 and 31 character texts are the longest that
  // fit; one character more is rejected in the table of rejections.
  const AcceptedCase cases[] = {
      {"pack, short forms and pack-only options",
       {"-c", "-i", "dir", "-o", "out.qv", "--qv-libver", "1.2.3.4", "--exclude", "tmp.*",
        "--qv-nocrypt", "--disable-content-overlap"},
       {kTaskPack, "dir", "out.qv", "1.2.3.4", "", "tmp.*", true, true},
       ""},
      {"pack, long forms with '=' and abbreviations",
       {"--pack", "--input=dir", "--out=out.qv", "--qv-l=9", "--excl=x", "--dis"},
       {kTaskPack, "dir", "out.qv", "9", "", "x", false, true},
       ""},
      {"pack, attached short arguments in a cluster",
       {"-kcidir", "-oout.qv"},
       {kTaskPack, "dir", "out.qv", "", "", "", false, false},
       ""},
      {"extract",
       {"-e", "-i", "p.qv", "-o", "d"},
       {kTaskExtract, "p.qv", "d", "", "", "", false, false},
       ""},
      {"list drops -o and -n",
       {"--list", "-o", "x", "-n", "y", "-i", "p.qv"},
       {kTaskList, "p.qv", "", "", "", "", false, false},
       ""},
      {"list without input reaches the task",
       {"-l"},
       {kTaskList, "", "", "", "", "", false, false},
       ""},
      {"extract-file",
       {"-x", "-i", "p.qv", "-n", "a/b", "-o", "f"},
       {kTaskExtractFile, "p.qv", "f", "", "a/b", "", false, false},
       ""},
      {"extract-file with an empty name",
       {"-x", "-i", "p.qv"},
       {kTaskExtractFile, "p.qv", "", "", "", "", false, false},
       ""},
      {"a later occurrence overwrites an earlier one",
       {"-c", "-i", "a", "--input", "b", "-o", "c", "-od", "--exclude=1", "--exclude=2"},
       {kTaskPack, "b", "d", "", "", "2", false, false},
       ""},
      {"options before the task letter are dropped",
       {"-i", "early", "-o", "early", "-n", "early", "-x", "-i", "p.qv"},
       {kTaskExtractFile, "p.qv", "", "", "", "", false, false},
       ""},
      {"-n with pack is dropped",
       {"-c", "-n", "x", "-i", "a", "-o", "b"},
       {kTaskPack, "a", "b", "", "", "", false, false},
       ""},
      {"pack-only options with another task are reported and dropped",
       {"-e", "--exclude=x", "--qv-libver", "1", "--qv-nocrypt", "--disable-content-overlap", "-i",
        "p", "-o", "d"},
       {kTaskExtract, "p", "d", "", "", "", false, false},
       "Inappropriate option exclude.\nInappropriate option qv-libver.\n"
       "Inappropriate option qv-nocrypt.\nInappropriate option disable-content-overlap.\n"},
      {"pack-only options before -c are reported and dropped",
       {"--qv-nocrypt", "--exclude", "x", "-c", "-i", "a", "-o", "b"},
       {kTaskPack, "a", "b", "", "", "", false, false},
       "Inappropriate option qv-nocrypt.\nInappropriate option exclude.\n"},
      {"-k has no effect",
       {"-k", "-l", "-k", "-i", "p"},
       {kTaskList, "p", "", "", "", "", false, false},
       ""},
      {"operands are stepped over",
       {"junk", "-l", "more", "-i", "p", "end"},
       {kTaskList, "p", "", "", "", "", false, false},
       ""},
      {"options after \"--\" are not read",
       {"-l", "-i", "p", "--", "-i", "q"},
       {kTaskList, "p", "", "", "", "", false, false},
       ""},
      {"texts that just fit are kept whole",
       {"-c", "-i", std::string(259, 'i'), "-o", "o", "--qv-libver", std::string(31, 'v')},
       {kTaskPack, std::string(259, 'i'), "o", std::string(31, 'v'), "", "", false, false},
       ""},
  };
  for (const AcceptedCase& c : cases) {
    // Names the row in a failure message; the EXPECT checks let the remaining rows run.
    SCOPED_TRACE(c.what);
    const Parsed parsed = Parse(c.args);
    EXPECT_TRUE(parsed.accepted);
    EXPECT_EQ(FieldsOf(parsed.options), c.fields);
    EXPECT_EQ(parsed.output, c.output);
  }
}

TEST(ParseOptionsTest, PosixlyCorrectStopsAtTheFirstOperand) {
  // Stopping at "operand" leaves "-i q" unread, so input stays "p"; stepping over it lets the
  // later -i overwrite "p" with "q".
  const std::vector<std::string> args = {"-l", "-i", "p", "operand", "-i", "q"};
  EXPECT_STREQ(Parse(args, /*posixly_correct=*/true).options.input, "p");
  EXPECT_STREQ(Parse(args, /*posixly_correct=*/false).options.input, "q");
}

TEST(ParseOptionsTest, HelpEndsParsingAtOnce) {
  // After -h nothing is read, not even a second task or a missing argument.
  const Parsed after_task = Parse({"-c", "-i", "dir", "-h", "-e", "-o"});
  EXPECT_TRUE(after_task.accepted);
  // The output is expected empty, which pack would otherwise be rejected for: help also skips the
  // check for required options.
  EXPECT_EQ(FieldsOf(after_task.options), (Fields{kTaskPack, "dir", "", "", "", "", false, false}));
  testing::internal::CaptureStdout();
  PrintUsage();
  const std::string usage = testing::internal::GetCapturedStdout();
  EXPECT_EQ(after_task.output, usage);

  const Parsed alone = Parse({"--help", "-c"});
  EXPECT_TRUE(alone.accepted);
  EXPECT_EQ(alone.options.task, kTaskNone);
  EXPECT_EQ(alone.output, usage);
}

struct RejectedCase {
  const char* what;
  std::vector<std::string> args;
  std::string output;
};

// Compares the whole captured text, so an extra or missing usage hint fails too; "Invalid task" is
// expected without that hint. The record left by a rejected parse is not examined.
TEST(ParseOptionsTest, RejectsWithItsMessages) {
  const std::string see = kSeeUsage;
  const std::string path_260(260, 'p');
  const std::string version_32(32, 'v');
  // The unknown-option message quotes two neighbouring elements of the command line. After "-c -z"
  // these are "-z" and an empty text, as nothing follows. For "-zc x" they are the program name
  // and "-zc", because the cluster still has a letter to read. The too-long messages name the full
  // long option whichever form was typed, so both "-i" and "--inp=" give "--input".
  const RejectedCase cases[] = {
      {"no task", {}, "Incorrect arguments given!\n" + see},
      {"-k alone", {"-k"}, "Incorrect arguments given!\n" + see},
      {"two tasks", {"-c", "-l"}, "Invalid task\n"},
      {"the same task twice", {"-c", "-i", "a", "-o", "b", "--pack"}, "Invalid task\n"},
      {"pack without output", {"-c", "-i", "a"}, kNoValidArguments + see},
      {"pack with input and output before the task",
       {"-i", "a", "-o", "b", "-c"},
       kNoValidArguments + see},
      {"extract without output", {"-e", "-i", "a"}, kNoValidArguments + see},
      {"missing short argument", {"-c", "-i"}, "Option '-i' require a argument\n" + see},
      {"missing argument in a cluster", {"-ci"}, "Option '-ci' require a argument\n" + see},
      {"missing long argument", {"-x", "--na"}, "Option '--na' require a argument\n" + see},
      {"unknown letter at the end", {"-c", "-z"}, "Unknown option '-z' or ''\n" + see},
      {"unknown letter first in a cluster",
       {"-zc", "x"},
       "Unknown option 'zo_zazu_dade' or '-zc'\n" + see},
      {"ambiguous abbreviation", {"-l", "--ex", "x"}, "Unknown option '--ex' or 'x'\n" + see},
      {"argument on a long option that takes none",
       {"--pack=1"},
       "Unknown option '--pack=1' or ''\n" + see},
      {"too long input, short form",
       {"-c", "-i", path_260},
       "Option '--input' argument too long\n" + see},
      {"too long input, abbreviated",
       {"-c", "--inp=" + path_260},
       "Option '--input' argument too long\n" + see},
      {"too long output", {"-e", "-o" + path_260}, "Option '--output' argument too long\n" + see},
      {"too long name", {"-x", "-n", path_260}, "Option '--name' argument too long\n" + see},
      {"too long exclusion pattern",
       {"-c", "--exclude", path_260},
       "Option '--exclude' argument too long\n" + see},
      {"too long version",
       {"-c", "--qv-libver=" + version_32},
       "Option '--qv-libver' argument too long\n" + see},
  };
  for (const RejectedCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Parsed parsed = Parse(c.args);
    EXPECT_FALSE(parsed.accepted);
    EXPECT_EQ(parsed.output, c.output);
  }
}

// The excludes list keeps every pattern in order, the empty one included, while the single exclude
// text holds just the last one given.
TEST(ParseOptionsTest, EveryExclusionPatternAddsToTheOnesBefore) {
  const std::string longest(259, 'e');
  const std::vector<std::string> patterns = {".*\\.gz", "python3.*", "", longest};
  std::vector<std::string> args = {"-c", "-i", "a", "-o", "b"};
  // Joined with "=" so that the empty pattern stays an argument of its own option.
  for (const std::string& pattern : patterns) args.push_back("--exclude=" + pattern);
  const Parsed parsed = Parse(args);
  EXPECT_TRUE(parsed.accepted);
  EXPECT_EQ(parsed.options.excludes, patterns);
  EXPECT_EQ(std::string(parsed.options.exclude), longest);

  // Each pattern has the limit of its own: one too long rejects the command line.
  const Parsed rejected =
      Parse({"-c", "-i", "a", "-o", "b", "--exclude=x", "--exclude=" + std::string(260, 'e')});
  EXPECT_FALSE(rejected.accepted);
  EXPECT_EQ(rejected.output,
            "Option '--exclude' argument too long\nPlease use -h or --help for usage\n");

  // Given with another task, a pattern is reported and kept by none.
  const Parsed other = Parse({"-l", "--exclude=x", "-i", "p"});
  EXPECT_TRUE(other.options.excludes.empty());
}

TEST(ParseOptionsTest, TooLongArgumentIsNotCheckedWhereItIsDropped) {
  const std::string path_300(300, 'p');
  // The three 300-character texts fall where values are dropped: before the task letter, and as -o
  // and -n of a list. Only the final "-i p" is stored, so no length error may appear.
  const Parsed parsed = Parse({"-i", path_300, "-l", "-o", path_300, "-n", path_300, "-i", "p"});
  EXPECT_TRUE(parsed.accepted);
  EXPECT_EQ(parsed.output, "");
  EXPECT_STREQ(parsed.options.input, "p");
}

TEST(ParseOptionsTest, RunsAgainInTheSameProcess) {
  // A rejection that stops inside a cluster must not leave the next parse mid-way.
  EXPECT_FALSE(Parse({"-cqe"}).accepted);
  // The first round follows a rejection and the second an accepted parse, so both ways of ending
  // are covered. The leading "x" has to be stepped over again each time.
  for (int i = 0; i < 2; ++i) {
    const Parsed parsed = Parse({"x", "-c", "-i", "a", "-o", "b"});
    EXPECT_TRUE(parsed.accepted);
    EXPECT_EQ(FieldsOf(parsed.options), (Fields{kTaskPack, "a", "b", "", "", "", false, false}));
  }
}

struct CopyCase {
  // Counts the terminator, so a capacity of 8 takes seven characters and a capacity of 1 takes
  // only the empty text.
  std::size_t capacity;
  std::string source;
  bool fits;
};

TEST(CopyBoundedTest, CopiesOnlyWhatFitsWithItsTerminator) {
  const CopyCase cases[] = {
      {8, "", true},
      {8, "abc", true},
      {8, "1234567", true},
      {8, "12345678", false},
      {8, std::string(300, 'x'), false},
      {1, "", true},
      {1, "a", false},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(c.source.size());
    std::vector<char> buffer(c.capacity + 1, '#');  // one guard byte beyond the field
    buffer[0] = 'O';
    // Set after the 'O', so that with a capacity of 1, where both are the same byte, the field
    // still holds a terminated text.
    buffer[c.capacity - 1] = '\0';
    const std::vector<char> before = buffer;
    EXPECT_EQ(CopyBounded(buffer.data(), c.capacity, c.source.c_str()), c.fits);
    if (c.fits) {
      EXPECT_EQ(std::string(buffer.data()), c.source);
    } else {
      // A refused copy must leave the old contents untouched, not a shortened text.
      EXPECT_EQ(buffer, before);
    }
    EXPECT_EQ(buffer[c.capacity], '#');
  }
}

#if defined(__GLIBC__)
// Returns an empty string when the converter is not available or the text does not convert
// completely; the caller takes that as a reason to skip.
std::string Utf8ToCodePage936(const std::string& text) {
  iconv_t converter = iconv_open("GBK", "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) return "";
  std::string in = text;
  // Twice the input is ample room: ASCII stays one byte, and a Chinese character shrinks from
  // three bytes to two.
  std::string out(text.size() * 2, '\0');
  char* in_next = in.data();
  char* out_next = out.data();
  std::size_t in_left = in.size(), out_left = out.size();
  const std::size_t converted = iconv(converter, &in_next, &in_left, &out_next, &out_left);
  iconv_close(converter);
  // iconv returns -1 on an error; input left over would mean a partial result.
  if (converted == static_cast<std::size_t>(-1) || in_left != 0) return "";
  // iconv lowers out_left as it writes. The nine-character message with its newline is 28 bytes of
  // UTF-8, so the buffer has 56; 37 stay unused and 19 are kept.
  out.resize(out.size() - out_left);
  return out;
}

TEST(PrintUsageTest, PrintsTheUsageTextInCodePage936) {
  const std::string expected = Utf8ToCodePage936(test_support::kUsageTextUtf8);
  if (expected.empty()) GTEST_SKIP() << "the host cannot convert to code page 936";

  testing::internal::CaptureStdout();
  PrintUsage();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
  // Checks the hand-written bytes that the rejection table relies on against the converter.
  EXPECT_EQ(Utf8ToCodePage936("没有指定有效的参数\n"), kNoValidArguments);
}
#endif

}  // namespace
}  // namespace zzd
