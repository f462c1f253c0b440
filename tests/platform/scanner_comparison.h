// What the comparisons of the option scanner with GNU getopt_long share: the option
// tables they run both on, the record of one scan, and the scan by the project's
// own scanner. Used by the glibc comparison test and the scanner's fuzz target.
#ifndef ZZD_TESTS_PLATFORM_SCANNER_COMPARISON_H_
#define ZZD_TESTS_PLATFORM_SCANNER_COMPARISON_H_

#include <cstddef>
#include <string>
#include <vector>

#include "platform/option_scanner.h"
#include "tools/ZoZazuDade/options.h"

namespace zzd {
namespace scanner_comparison {

// One long option, written once for both tables.
struct LongEntry {
  const char* name;
  int argument;  // 0 none, 1 required, 2 optional
  bool uses_flag;
  int value;
};

// The front end's own table, as ParseOptions hands it to the scanner.
inline std::vector<LongEntry> FrontEndTable() {
  std::vector<LongEntry> table;
  for (const LongOption* option = kFrontEndLongOptions; option->name != nullptr; ++option) {
    table.push_back(
        {option->name, static_cast<int>(option->argument), option->flag != nullptr, option->value});
  }
  return table;
}
inline const std::vector<LongEntry> kFrontEndTable = FrontEndTable();

// A table with optional arguments, flags, and prefixes shared by entries that are
// alike (not ambiguous) and unlike (ambiguous).
inline const std::vector<LongEntry> kVariedTable = {
    {"verbose", 0, false, 'v'}, {"verbatim", 0, false, 'v'}, {"version", 0, false, 'V'},
    {"color", 2, false, 'C'},   {"colour", 2, false, 'C'},   {"file", 1, false, 'f'},
    {"filter", 1, false, 'F'},  {"quiet", 0, true, 7},       {"quieter", 0, true, 7},
    {"quietest", 0, true, 8},   {"input", 1, false, 'i'},    {"in", 0, false, 'I'},
};

struct Config {
  const char* short_options;
  const std::vector<LongEntry>* table;
};

// The front end's short options as it passes them, without their leading ':', and
// with a leading '+' or '-' as well.
// NOLINTNEXTLINE(cppcoreguidelines-interfaces-global-init): a constant-initialized array
inline const std::string kFrontEndShort = kFrontEndShortOptions;
inline const std::string kFrontEndShortNoColon = kFrontEndShort.substr(1);
inline const std::string kFrontEndShortPlus = "+" + kFrontEndShort;
inline const std::string kFrontEndShortMinus = "-" + kFrontEndShort;

inline const Config kConfigs[] = {
    {kFrontEndShort.c_str(), &kFrontEndTable},
    {kFrontEndShortNoColon.c_str(), &kFrontEndTable},
    {kFrontEndShortPlus.c_str(), &kFrontEndTable},
    {kFrontEndShortMinus.c_str(), &kFrontEndTable},
    {":vVC::f:F:i:Iab", &kVariedTable},
    {"-vVC::f:F:i:Iab", &kVariedTable},
    {"+vVC::f:F:i:Iab", &kVariedTable},
};
inline constexpr std::size_t kConfigCount = sizeof kConfigs / sizeof kConfigs[0];

// What one call reported. argument is compared by address: both scanners must point
// at the same place in the same element.
struct Call {
  int value;
  const char* argument;
  int option_index;
  int next_index;
  int error_option;  // only meaningful after '?' or ':'

  bool operator==(const Call& other) const {
    const bool error = value == '?' || value == ':';
    return value == other.value && argument == other.argument &&
           option_index == other.option_index && next_index == other.next_index &&
           (!error || error_option == other.error_option);
  }
};

// One whole scan: every call, the vector's final order, and what the flag entries
// stored.
struct ScanRecord {
  std::vector<Call> calls;
  std::vector<char*> final_argv;
  int flag_value = 0;
  bool operator==(const ScanRecord&) const = default;
};

inline constexpr int kCallLimit = 200;  // far more calls than any scanned line needs

// Scans argv (ended by a null) with the project's own scanner under config.
inline ScanRecord ScanWithOurs(const Config& config, std::vector<char*> argv) {
  ScanRecord run;
  std::vector<LongOption> table;
  for (const LongEntry& entry : *config.table) {
    table.push_back({entry.name, static_cast<OptionArgument>(entry.argument),
                     entry.uses_flag ? &run.flag_value : nullptr, entry.value});
  }
  table.push_back({nullptr, OptionArgument::kNone, nullptr, 0});
  const int argc = static_cast<int>(argv.size()) - 1;
  OptionScanner scanner(argc, argv.data(), config.short_options, table.data());
  for (int i = 0; i < kCallLimit; ++i) {
    const int value = scanner.Next();
    run.calls.push_back({value, scanner.argument(), scanner.option_index(), scanner.next_index(),
                         scanner.error_option()});
    if (value == -1) break;
  }
  run.final_argv = argv;
  return run;
}

}  // namespace scanner_comparison
}  // namespace zzd

#endif  // ZZD_TESTS_PLATFORM_SCANNER_COMPARISON_H_
