/*
 * Runs OptionScanner over fixed command lines and compares what each call reports with
 * hand-written expectations. The bulk is a table of cases: Trace flattens a whole scan into one
 * string, so a single comparison covers values, arguments, indexes and error options, and the
 * reordered vector is compared afterwards. The separate tests check what such a string cannot
 * show, such as the address of an argument, a stored flag or two scanners at work in turn.
 * POSIXLY_CORRECT is state of the whole process, so it is set before a scanner is built and
 * cleared after each test.
 */
#include "platform/option_scanner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/posixly_correct.h"
#include "tools/ZoZazuDade/options.h"

namespace zzd {
namespace {

// The front end's own tables (kFrontEnd*, from options.h), and a second one for
// what the front end does not use: optional arguments, flags, entries alike under
// one prefix, an exact name that is also a prefix of another.
int g_flag = 0;

// The order matters: "#n" in a trace is a position in this table, so "--in" gives #6. "--verb"
// fits entries 0 and 1, which agree in argument, flag and value, so the first is taken; "--ver"
// also fits "version", whose value differs, and is ambiguous. The all-null entry ends the table.
const LongOption kVariedOptions[] = {
    {"verbose", OptionArgument::kNone, nullptr, 'v'},
    {"verbatim", OptionArgument::kNone, nullptr, 'v'},
    {"version", OptionArgument::kNone, nullptr, 'V'},
    {"color", OptionArgument::kOptional, nullptr, 'C'},
    {"quiet", OptionArgument::kNone, &g_flag, 7},
    {"quieter", OptionArgument::kNone, &g_flag, 7},
    {"in", OptionArgument::kNone, nullptr, 'I'},
    {"input", OptionArgument::kRequired, nullptr, 'i'},
    {nullptr, OptionArgument::kNone, nullptr, 0},
};

// Two colons make the argument of C optional, one makes that of i required. There is no leading
// colon, so a missing argument would be reported as '?' and not as ':'.
constexpr const char kVariedShort[] = "vVC::i:I";

using test_support::SetPosixlyCorrect;

// Every call until the end, one word per call: the value (a letter, or its number),
// "=argument", "#option index", "!error option" after an error, "@next index".
std::string Trace(OptionScanner& scanner) {
  // An absent argument and an empty one stay distinct: null prints nothing, while "--output="
  // gives "o=" with nothing after the sign.
  std::ostringstream trace;
  // The bound turns a scanner that never reaches its end into a failed comparison instead of a
  // hung test.
  for (int calls = 0; calls < 50; ++calls) {
    const int value = scanner.Next();
    if (calls > 0) trace << ' ';
    // Printable values appear as letters, '?' and ':' among them. The rest appear as numbers: -1
    // for the end, 0 for a long option without a letter, 1 for an operand reported in place.
    if (value > ' ' && value < 127) {
      trace << static_cast<char>(value);
    } else {
      trace << value;
    }
    if (scanner.argument() != nullptr) trace << '=' << scanner.argument();
    // A negative index means that no long option matched, as with short options, and is left out.
    if (scanner.option_index() >= 0) trace << '#' << scanner.option_index();
    // Printed as a number, so an unknown 'z' reads "?!122" and an unknown long name "?!0".
    if (value == '?' || value == ':') trace << '!' << scanner.error_option();
    trace << '@' << scanner.next_index();
    if (value == OptionScanner::kEnd) break;
  }
  return trace.str();
}

// One command line with its expected outcome. The arguments leave out the program name, yet the
// indexes in the trace count it, so the first argument has index 1.
struct ScanCase {
  const char* what;
  const char* short_options;
  // May be null, and then "--v" is read as a cluster of the letters '-' and 'v'.
  const LongOption* long_options;
  bool posixly_correct;
  std::vector<std::string> args;
  const char* trace;
  std::vector<std::string> final_args;  // the vector after the scan, without argv[0]
};

// Take "a -c b -i x c", expected as "c@3 i=x@6 -1@4". The -c at index 2 leaves 3 as the next
// index, and -i at 4 takes x at 5, leaving 6. At the end the three option elements fill 1 to 3, so
// the first operand is at 4.
std::vector<ScanCase> Cases() {
  // The "#5" or "#11" in the traces below are positions in this table, so inserting or moving an
  // entry there changes the expected strings.
  const LongOption* fe = kFrontEndLongOptions;
  const LongOption* va = kVariedOptions;
  const char* fs = kFrontEndShortOptions;
  const char* vs = kVariedShort;
  // Within a cluster the next index moves on only with the last letter: "-zc" gives "?!122@1" and
  // then "c@2".
  return {
      // Permutation and the ends of the options.
      {"operands are stepped over and moved behind the options",
       fs,
       fe,
       false,
       {"a", "-c", "b", "-i", "x", "c"},
       "c@3 i=x@6 -1@4",
       {"-c", "-i", "x", "a", "b", "c"}},
      {"POSIXLY_CORRECT stops at the first operand",
       fs,
       fe,
       true,
       {"-c", "a", "-i", "x"},
       "c@2 -1@2",
       {"-c", "a", "-i", "x"}},
      {"a leading '+' stops at the first operand",
       "+hcelxki:o:n:",
       fe,
       false,
       {"-c", "a", "-i", "x"},
       "c@2 -1@2",
       {"-c", "a", "-i", "x"}},
      {"a leading '-' reports operands in place",
       "-:hcelxki:o:n:",
       fe,
       false,
       {"a", "-c", "b"},
       "1=a@2 c@3 1=b@4 -1@4",
       {"a", "-c", "b"}},
      {"\"--\" ends the options and stays before the operands",
       fs,
       fe,
       false,
       {"a", "--", "-c"},
       "-1@2",
       {"--", "a", "-c"}},
      {"options before \"--\" count, after it none",
       fs,
       fe,
       false,
       {"-c", "--", "-e"},
       "c@2 -1@3",
       {"-c", "--", "-e"}},
      {"a lone \"-\" is an operand", fs, fe, false, {"-", "-c"}, "c@3 -1@2", {"-c", "-"}},
      {"an empty element is an operand", fs, fe, false, {"", "-l"}, "l@3 -1@2", {"-l", ""}},
      {"no arguments", fs, fe, false, {}, "-1@1", {}},
      {"only operands", fs, fe, false, {"x", "y"}, "-1@1", {"x", "y"}},

      // Short options.
      {"clustered letters, the last taking the next element",
       fs,
       fe,
       false,
       {"-ci", "dir"},
       "c@1 i=dir@3 -1@3",
       {"-ci", "dir"}},
      {"an argument attached to its letter",
       fs,
       fe,
       false,
       {"-cifoo"},
       "c@1 i=foo@2 -1@2",
       {"-cifoo"}},
      {"a required argument may look like an option",
       fs,
       fe,
       false,
       {"-i", "-c"},
       "i=-c@3 -1@3",
       {"-i", "-c"}},
      {"an unknown letter first in a cluster", fs, fe, false, {"-zc"}, "?!122@1 c@2 -1@2", {"-zc"}},
      {"an unknown letter last in a cluster",
       fs,
       fe,
       false,
       {"-cz", "a"},
       "c@1 ?!122@2 -1@2",
       {"-cz", "a"}},
      {"a colon is never an option letter", fs, fe, false, {"-:"}, "?!58@2 -1@2", {"-:"}},
      {"a missing argument is ':' with a leading colon",
       fs,
       fe,
       false,
       {"-c", "-i"},
       "c@2 :!105@3 -1@3",
       {"-c", "-i"}},
      {"a missing argument is '?' without a leading colon",
       "hcelxki:o:n:",
       fe,
       false,
       {"-i"},
       "?!105@2 -1@2",
       {"-i"}},
      {"a missing argument at the end of a cluster",
       fs,
       fe,
       false,
       {"-ci"},
       "c@1 :!105@2 -1@2",
       {"-ci"}},
      {"an optional argument is only taken attached",
       vs,
       va,
       false,
       {"-C", "x", "-Cy"},
       "C@2 C=y@4 -1@3",
       {"-C", "-Cy", "x"}},

      // Long options.
      {"a long option with its argument after '='",
       fs,
       fe,
       false,
       {"--input=dir"},
       "i=dir#5@2 -1@2",
       {"--input=dir"}},
      {"a long option with its argument in the next element",
       fs,
       fe,
       false,
       {"--name", "a/b"},
       "n=a/b#11@3 -1@3",
       {"--name", "a/b"}},
      {"an empty argument after '=' is an argument",
       fs,
       fe,
       false,
       {"--output="},
       "o=#6@2 -1@2",
       {"--output="}},
      {"a long option without a letter reports 0",
       fs,
       fe,
       false,
       {"--qv-nocrypt", "--exclude", "x"},
       "0#9@2 0=x#8@4 -1@4",
       {"--qv-nocrypt", "--exclude", "x"}},
      {"an unambiguous prefix", fs, fe, false, {"--inp", "d"}, "i=d#5@3 -1@3", {"--inp", "d"}},
      {"an ambiguous prefix", fs, fe, false, {"--ex", "a"}, "?!0@2 -1@2", {"--ex", "a"}},
      {"'=' on an option without an argument",
       fs,
       fe,
       false,
       {"--pack=1"},
       "?!99@2 -1@2",
       {"--pack=1"}},
      {"an unknown long option", fs, fe, false, {"--bogus"}, "?!0@2 -1@2", {"--bogus"}},
      {"a missing long argument is ':'",
       fs,
       fe,
       false,
       {"-c", "--input"},
       "c@2 :!105@3 -1@3",
       {"-c", "--input"}},
      {"an exact name wins over a longer entry", vs, va, false, {"--in"}, "I#6@2 -1@2", {"--in"}},
      {"a prefix of entries alike picks the first",
       vs,
       va,
       false,
       {"--verb"},
       "v#0@2 -1@2",
       {"--verb"}},
      {"a prefix of entries unlike is ambiguous",
       vs,
       va,
       false,
       {"--ver"},
       "?!0@2 -1@2",
       {"--ver"}},
      {"a flag entry stores its value and reports 0",
       vs,
       va,
       false,
       {"--quiet"},
       "0#4@2 -1@2",
       {"--quiet"}},
      {"an optional long argument",
       vs,
       va,
       false,
       {"--color", "x", "--col=red"},
       "C#3@2 C=red#3@4 -1@3",
       {"--color", "--col=red", "x"}},
      {"without a long table \"--name\" is a cluster of letters",
       "-:v",
       nullptr,
       false,
       {"--v"},
       "?!45@1 v@2 -1@2",
       {"--v"}},
  };
}

// TearDown also runs after a failed assertion, so a test that stops early does not leave
// POSIXLY_CORRECT set for the next one.
class OptionScannerTest : public testing::Test {
 protected:
  void TearDown() override { SetPosixlyCorrect(false); }
};

TEST_F(OptionScannerTest, ScansCommandLinesAsGetoptLong) {
  for (const ScanCase& c : Cases()) {
    SCOPED_TRACE(c.what);
    // Set for each case, true or false, so that nothing carries over from the case before.
    SetPosixlyCorrect(c.posixly_correct);
    // The vector holds pointers into these copies, which must therefore outlive the scan and not
    // be resized once the pointers are taken.
    std::vector<std::string> texts = c.args;
    std::string program = "prog";
    std::vector<char*> argv{program.data()};
    for (std::string& t : texts) argv.push_back(t.data());
    argv.push_back(nullptr);

    // The count includes the program name but not the closing null, as with the arguments of main.
    OptionScanner scanner(static_cast<int>(texts.size()) + 1, argv.data(), c.short_options,
                          c.long_options);
    // The elements are moved during the scan, so the final order can be read only after this call.
    EXPECT_EQ(Trace(scanner), c.trace);

    // Skips the program name in front and the null at the back; with no arguments the loop does
    // not run and the list stays empty.
    std::vector<std::string> final_args;
    for (std::size_t i = 1; i + 1 < argv.size(); ++i) final_args.emplace_back(argv[i]);
    EXPECT_EQ(final_args, c.final_args);
    EXPECT_EQ(argv.back(), nullptr);
  }
}

// The flag is a global that the "--quiet" case also sets to 7, so it is zeroed first; otherwise
// the check could pass without any store. A result of 0 tells the caller that the value went to
// the flag.
TEST_F(OptionScannerTest, FlagEntryStoresItsValue) {
  g_flag = 0;
  std::string program = "prog", quiet = "--quieter";
  char* argv[] = {program.data(), quiet.data(), nullptr};
  OptionScanner scanner(2, argv, kVariedShort, kVariedOptions);
  EXPECT_EQ(scanner.Next(), 0);
  EXPECT_EQ(g_flag, 7);
}

// Compares addresses, not texts: the argument must be the tail of the original element and not a
// copy. For "--name=bar" the offset 7 is two dashes, four letters and the '='.
TEST_F(OptionScannerTest, ArgumentPointsIntoTheElement) {
  std::string program = "prog", input = "-ifoo", name = "--name=bar";
  char* argv[] = {program.data(), input.data(), name.data(), nullptr};
  OptionScanner scanner(3, argv, kFrontEndShortOptions, kFrontEndLongOptions);
  ASSERT_EQ(scanner.Next(), 'i');
  EXPECT_EQ(scanner.argument(), input.data() + 2);
  ASSERT_EQ(scanner.Next(), 'n');
  EXPECT_EQ(scanner.argument(), name.data() + 7);
}

// Where char is signed this byte is negative, -23, so the expected 0xe9 (233) holds only if it is
// converted to unsigned before it is reported.
TEST_F(OptionScannerTest, ByteAboveAsciiIsReportedAsItsUnsignedValue) {
  std::string program = "prog", option = "-\xe9";
  char* argv[] = {program.data(), option.data(), nullptr};
  OptionScanner scanner(2, argv, kFrontEndShortOptions, kFrontEndLongOptions);
  EXPECT_EQ(scanner.Next(), '?');
  EXPECT_EQ(scanner.error_option(), 0xe9);
}

// The first call steps over "x" to reach "-c", and the end then leaves "x" at index 2. Asking
// again must neither move elements a second time nor advance the index.
TEST_F(OptionScannerTest, EndIsReportedAgainWithTheSameIndex) {
  std::string program = "prog", operand = "x", option = "-c";
  char* argv[] = {program.data(), operand.data(), option.data(), nullptr};
  OptionScanner scanner(3, argv, kFrontEndShortOptions, kFrontEndLongOptions);
  EXPECT_EQ(scanner.Next(), 'c');
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(scanner.Next(), OptionScanner::kEnd);
    EXPECT_EQ(scanner.next_index(), 2);
    EXPECT_STREQ(argv[2], "x");
  }
}

// With a count of 0 there is not even a program name, and the only element that may be read is the
// null.
TEST_F(OptionScannerTest, EmptyVectorHasNoOptions) {
  char* argv[] = {nullptr};
  OptionScanner scanner(0, argv, kFrontEndShortOptions, kFrontEndLongOptions);
  EXPECT_EQ(scanner.Next(), OptionScanner::kEnd);
}

// The calls are interleaved on purpose: b is built and used while a is half way through its
// vector. Position kept in globals, as getopt does with optind, would make a lose its place.
TEST_F(OptionScannerTest, ScannersKeepTheirOwnPosition) {
  std::string program = "prog", first = "-c", second = "-e", third = "-l";
  char* one[] = {program.data(), first.data(), second.data(), nullptr};
  char* two[] = {program.data(), third.data(), nullptr};
  OptionScanner a(3, one, kFrontEndShortOptions, kFrontEndLongOptions);
  EXPECT_EQ(a.Next(), 'c');
  OptionScanner b(2, two, kFrontEndShortOptions, kFrontEndLongOptions);
  EXPECT_EQ(b.Next(), 'l');
  EXPECT_EQ(a.Next(), 'e');
  EXPECT_EQ(b.Next(), OptionScanner::kEnd);
  EXPECT_EQ(a.Next(), OptionScanner::kEnd);
  EXPECT_EQ(a.next_index(), 3);
}

}  // namespace
}  // namespace zzd
