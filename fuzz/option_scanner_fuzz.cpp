// The option scanner and ParseOptions against the host's GNU getopt_long.
//
// The input is a command line: its first byte picks the short-option string and
// long-option table and whether POSIXLY_CORRECT is set, and the rest, cut at NUL
// bytes, gives the argument elements. The scanner must return what getopt_long
// returns on every call, with the same argument, option index and next-element
// index, and leave the vector in the same order. ParseOptions must then fill the
// same record, print the same lines and give the same verdict as the parse
// written directly over getopt_long below.
#include <getopt.h>
#include <stdio.h>
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/option_scanner.h"
#include "platform/scanner_comparison.h"
#include "tools/ZoZazuDade/messages.h"
#include "tools/ZoZazuDade/options.h"

#if !defined(__GLIBC__)
#error "this target compares with glibc's getopt_long"
#endif

namespace zzd {
namespace {

using namespace scanner_comparison;

constexpr std::size_t kMaxElements = 24;

ScanRecord ScanWithGlibc(const Config& config, std::vector<char*> argv) {
  ScanRecord run;
  std::vector<option> table;
  for (const LongEntry& entry : *config.table) {
    table.push_back(
        {entry.name, entry.argument, entry.uses_flag ? &run.flag_value : nullptr, entry.value});
  }
  table.push_back({nullptr, 0, nullptr, 0});
  optind = 0;  // makes glibc start afresh, POSIXLY_CORRECT included
  opterr = 0;
  const int argc = static_cast<int>(argv.size()) - 1;
  for (int i = 0; i < kCallLimit; ++i) {
    int long_index = -1;
    const int value =
        getopt_long(argc, argv.data(), config.short_options, table.data(), &long_index);
    // glibc keeps a letter above ASCII as a signed char; the scanner reports every
    // letter as its unsigned byte value, so that none reads as kEnd.
    const int error_option = optopt < 0 ? static_cast<unsigned char>(optopt) : optopt;
    run.calls.push_back({value, optarg, long_index, optind, error_option});
    if (value == -1) break;
  }
  run.final_argv = argv;
  return run;
}

struct Parse {
  bool accepted = false;
  Options options;
  std::string output;
};

// The front end's parse written directly over getopt_long: each value it returns
// acts on the record as the option table of the front end says, a text that does
// not fit its field rejects the line, and the end-of-options checks follow.
namespace reference {

const char* ElementText(char** argv, int argc, int index) {
  if (index < 0 || index >= argc || argv[index] == nullptr) return "";
  return argv[index];
}

bool Store(char* field, std::size_t capacity, const char* text, const char* option) {
  const std::size_t length = std::strlen(text);
  if (length < capacity) {
    std::memcpy(field, text, length + 1);
    return true;
  }
  std::printf("Option '--%s' argument too long\n", option);
  std::printf("%s", kUsageHintMessage);
  return false;
}

bool ParseOptions(Options& o, int argc, char** argv) {
  static const option kTable[] = {
      {"help", no_argument, nullptr, 'h'},
      {"pack", no_argument, nullptr, 'c'},
      {"extract", no_argument, nullptr, 'e'},
      {"list", no_argument, nullptr, 'l'},
      {"extract-file", no_argument, nullptr, 'x'},
      {"input", required_argument, nullptr, 'i'},
      {"output", required_argument, nullptr, 'o'},
      {"qv-libver", required_argument, nullptr, 0},
      {"exclude", required_argument, nullptr, 0},
      {"qv-nocrypt", no_argument, nullptr, 0},
      {"disable-content-overlap", no_argument, nullptr, 0},
      {"name", required_argument, nullptr, 'n'},
      {"version", no_argument, nullptr, 'V'},
      {"quiet", no_argument, nullptr, 'q'},
      {nullptr, 0, nullptr, 0},
  };
  o = Options{};
  optind = 0;
  opterr = 0;
  for (;;) {
    int index = -1;
    const int value = getopt_long(argc, argv, ":hcelxki:o:n:Vq", kTable, &index);
    switch (value) {
      case 'c':
      case 'e':
      case 'l':
      case 'x':
        if (o.task != kTaskNone) {
          std::printf("Invalid task\n");
          return false;
        }
        if (value == 'c') {
          o.task = kTaskPack;
          o.input[0] = o.output[0] = '\0';
          o.noScramble = o.disableOverlap = false;
        } else if (value == 'e') {
          o.task = kTaskExtract;
          o.input[0] = o.output[0] = '\0';
        } else if (value == 'l') {
          o.task = kTaskList;
          o.input[0] = '\0';
        } else {
          o.task = kTaskExtractFile;
          o.input[0] = o.output[0] = o.name[0] = '\0';
        }
        break;
      case 'i':
        if (o.task != kTaskNone && !Store(o.input, sizeof o.input, optarg, "input")) return false;
        break;
      case 'o':
        if ((o.task == kTaskPack || o.task == kTaskExtract || o.task == kTaskExtractFile) &&
            !Store(o.output, sizeof o.output, optarg, "output")) {
          return false;
        }
        break;
      case 'n':
        if (o.task == kTaskExtractFile && !Store(o.name, sizeof o.name, optarg, "name")) {
          return false;
        }
        break;
      case 'h':
        PrintUsage();
        return true;
      case 'V':
        o.showVersion = true;
        break;
      case 'q':
        o.quiet = true;
        break;
      case 0:
        if (o.task != kTaskPack) {
          std::printf("Inappropriate option %s.\n", kTable[index].name);
        } else if (index == 7) {
          if (!Store(o.libVersion, sizeof o.libVersion, optarg, "qv-libver")) return false;
        } else if (index == 8) {
          if (!Store(o.exclude, sizeof o.exclude, optarg, "exclude")) return false;
        } else if (index == 9) {
          o.noScramble = true;
        } else if (index == 10) {
          o.disableOverlap = true;
        }
        break;
      case ':':
        std::printf("Option '%s' require a argument\n", ElementText(argv, argc, optind - 1));
        std::printf("%s", kUsageHintMessage);
        return false;
      case '?':
        std::printf("Unknown option '%s' or '%s'\n", ElementText(argv, argc, optind - 1),
                    ElementText(argv, argc, optind));
        std::printf("%s", kUsageHintMessage);
        return false;
      case -1:
        if (o.showVersion) return true;
        if ((o.task == kTaskPack || o.task == kTaskExtract) &&
            (o.input[0] == '\0' || o.output[0] == '\0')) {
          std::printf("%s", kNoValidArgumentsMessage);
          std::printf("%s", kUsageHintMessage);
          return false;
        }
        if (o.task == kTaskNone) {
          std::printf("Incorrect arguments given!\n");
          std::printf("%s", kUsageHintMessage);
          return false;
        }
        return true;
      default:
        break;
    }
  }
}

}  // namespace reference

template <typename ParseFunction>
Parse RunParse(ParseFunction parse, std::vector<char*> argv) {
  Parse result;
  fuzz::CapturedOutput output;
  result.accepted = parse(result.options, static_cast<int>(argv.size()) - 1, argv.data());
  result.output = output.Finish();
  return result;
}

bool SameRecord(const Options& a, const Options& b) {
  return a.task == b.task && std::strcmp(a.input, b.input) == 0 &&
         std::strcmp(a.output, b.output) == 0 && std::strcmp(a.libVersion, b.libVersion) == 0 &&
         std::strcmp(a.name, b.name) == 0 && a.noScramble == b.noScramble &&
         std::strcmp(a.exclude, b.exclude) == 0 && a.disableOverlap == b.disableOverlap &&
         a.quiet == b.quiet && a.showVersion == b.showVersion;
}

}  // namespace
}  // namespace zzd

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const zzd::Config& config = zzd::kConfigs[data[0] % zzd::kConfigCount];
  const bool posixly_correct = (data[0] & 0x80) != 0;

  std::vector<std::string> elements{"zo_zazu_dade"};
  std::string element;
  for (std::size_t i = 1; i < size && elements.size() < zzd::kMaxElements; ++i) {
    if (data[i] == 0) {
      elements.push_back(element);
      element.clear();
    } else {
      element.push_back(static_cast<char>(data[i]));
    }
  }
  if (elements.size() < zzd::kMaxElements && (!element.empty() || size > 1)) {
    elements.push_back(element);
  }
  std::vector<char*> argv;
  for (std::string& text : elements) argv.push_back(text.data());
  argv.push_back(nullptr);

  if (posixly_correct) {
    setenv("POSIXLY_CORRECT", "1", 1);
  } else {
    unsetenv("POSIXLY_CORRECT");
  }
  ZZD_FUZZ_CHECK(zzd::ScanWithOurs(config, argv) == zzd::ScanWithGlibc(config, argv));

  const zzd::Parse ours = zzd::RunParse(zzd::ParseOptions, argv);
  const zzd::Parse expected = zzd::RunParse(zzd::reference::ParseOptions, argv);
  unsetenv("POSIXLY_CORRECT");
  ZZD_FUZZ_CHECK(ours.accepted == expected.accepted);
  ZZD_FUZZ_CHECK(ours.output == expected.output);
  if (ours.accepted) ZZD_FUZZ_CHECK(zzd::SameRecord(ours.options, expected.options));
  return 0;
}
