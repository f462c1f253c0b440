// The option scanner against the host's own GNU getopt_long on generated command
// lines: every call must return the same value, argument, option index and next
// element index, and the vector must end in the same order.
#include <gtest/gtest.h>

#include "platform/option_scanner.h"
#include "platform/scanner_comparison.h"
#include "support/posixly_correct.h"
#include "support/rng.h"
#include "tools/ZoZazuDade/options.h"

#if defined(__GLIBC__)

#include <getopt.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace zzd {
namespace {

using namespace scanner_comparison;

// Picks the elements of a command line from everything either table knows, plus
// unknown letters, unknown names, operands and the odd forms.
class CommandLineGenerator {
 public:
  explicit CommandLineGenerator(unsigned seed) : random_(seed) {}

  std::vector<std::string> Generate(const Config& config) {
    std::vector<std::string> args;
    const int count = Pick(0, 9);
    for (int i = 0; i < count; ++i) args.push_back(Element(config));
    return args;
  }

 private:
  int Pick(int low, int high) {
    return low + static_cast<int>(random_.Between(0, static_cast<std::size_t>(high - low)));
  }
  template <typename T>
  const T& PickFrom(const std::vector<T>& items) {
    return items[static_cast<std::size_t>(Pick(0, static_cast<int>(items.size()) - 1))];
  }

  std::string Letters(const Config& config) {
    // Known letters (without the prefixes and colons) and some unknown ones.
    std::string known;
    for (const char* p = config.short_options; *p != '\0'; ++p) {
      if (*p != ':' && *p != '+' && *p != '-') known += *p;
    }
    static const std::string unknown = "qzW:;?-";
    std::string letters;
    const int length = Pick(1, 4);
    for (int i = 0; i < length; ++i) {
      letters +=
          Pick(0, 5) == 0
              ? unknown[static_cast<std::size_t>(Pick(0, static_cast<int>(unknown.size()) - 1))]
              : known[static_cast<std::size_t>(Pick(0, static_cast<int>(known.size()) - 1))];
    }
    return letters;
  }

  std::string LongName(const Config& config) {
    switch (Pick(0, 5)) {
      case 0:
        return PickFrom(std::vector<std::string>{"bogus", "", "-", "x-y", "pac", "inputs"});
      case 1:
      case 2: {
        // An abbreviation: any prefix, often shared by several entries.
        const std::string name = PickFrom(*config.table).name;
        return name.substr(0, static_cast<std::size_t>(Pick(1, static_cast<int>(name.size()))));
      }
      default:
        return PickFrom(*config.table).name;
    }
  }

  std::string Value() {
    return PickFrom(std::vector<std::string>{"dir", "out.qv", "", "-", "--", "-c", "x=y", "1"});
  }

  // Each piece is drawn in its own statement, so that the order of the draws (and so
  // the generated lines) is the same with every compiler.
  std::string Element(const Config& config) {
    std::string element;
    switch (Pick(0, 11)) {
      case 0:
      case 1:
        element = Letters(config);
        return element.insert(0, 1, '-');
      case 2:
        element = Letters(config);
        element.append(Value());
        return element.insert(0, 1, '-');
      case 3:
      case 4:
        element = LongName(config);
        return element.insert(0, 2, '-');
      case 5:
        element = LongName(config);
        element.push_back('=');
        element.append(Value());
        return element.insert(0, 2, '-');
      case 6:
        return PickFrom(std::vector<std::string>{"operand", "a", "b.txt", "", "=x"});
      case 7:
        return Pick(0, 1) == 0 ? "--" : "-";
      case 8:
        return PickFrom(std::vector<std::string>{"---", "--=x", "-=", "--pack=1", "-k"});
      default:
        return Value();
    }
  }

  test_support::Rng random_;
};

using test_support::SetPosixlyCorrect;

ScanRecord RunGlibc(const Config& config, std::vector<char*> argv) {
  int flag_value = 0;
  std::vector<option> table;
  for (const LongEntry& entry : *config.table) {
    table.push_back(
        {entry.name, entry.argument, entry.uses_flag ? &flag_value : nullptr, entry.value});
  }
  table.push_back({nullptr, 0, nullptr, 0});

  ScanRecord run;
  optind = 0;  // makes glibc start afresh, POSIXLY_CORRECT included
  opterr = 0;
  const int argc = static_cast<int>(argv.size()) - 1;
  for (int i = 0; i < kCallLimit; ++i) {
    int long_index = -1;
    const int value =
        getopt_long(argc, argv.data(), config.short_options, table.data(), &long_index);
    run.calls.push_back({value, optarg, long_index, optind, optopt});
    if (value == -1) break;
  }
  run.final_argv = argv;
  run.flag_value = flag_value;
  return run;
}

std::string Describe(const std::vector<std::string>& args, const Config& config, bool posixly) {
  std::ostringstream out;
  out << "optstring \"" << config.short_options << "\"" << (posixly ? " POSIXLY_CORRECT" : "")
      << " args:";
  for (const std::string& a : args) out << " [" << a << "]";
  return out.str();
}

std::string DescribeCalls(const ScanRecord& run) {
  std::ostringstream out;
  for (const Call& c : run.calls) {
    out << "(" << c.value << " arg=";
    if (c.argument == nullptr) {
      out << "null";
    } else {
      out << "\"" << c.argument << "\"";
    }
    out << " li=" << c.option_index << " ind=" << c.next_index << " opt=" << c.error_option << ") ";
  }
  out << " final:";
  for (char* a : run.final_argv) {
    if (a == nullptr) break;
    out << " [" << a << "]";
  }
  return out.str();
}

TEST(OptionScannerGlibcTest, MatchesGetoptLongOnGeneratedCommandLines) {
  CommandLineGenerator generator(20131211u);
  constexpr int kCommandLines = 12000;
  int mismatches = 0;
  for (int line = 0; line < kCommandLines && mismatches < 10; ++line) {
    const Config& config = kConfigs[line % (sizeof kConfigs / sizeof kConfigs[0])];
    const bool posixly = (line / 7) % 3 == 0;
    std::vector<std::string> args = generator.Generate(config);

    // Both scanners get their own vector over the same texts.
    std::string program = "zo_zazu_dade";
    std::vector<char*> argv{program.data()};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    SetPosixlyCorrect(posixly);
    const ScanRecord expected = RunGlibc(config, argv);
    const ScanRecord actual = ScanWithOurs(config, argv);
    SetPosixlyCorrect(false);

    const bool same = expected.calls == actual.calls && expected.final_argv == actual.final_argv &&
                      expected.flag_value == actual.flag_value;
    if (!same) {
      ++mismatches;
      ADD_FAILURE() << Describe(args, config, posixly) << "\n  glibc: " << DescribeCalls(expected)
                    << "\n  ours:  " << DescribeCalls(actual);
    }
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace zzd

#else  // !defined(__GLIBC__)

TEST(OptionScannerGlibcTest, MatchesGetoptLongOnGeneratedCommandLines) {
  GTEST_SKIP() << "the host has no GNU getopt_long to compare against";
}

#endif
