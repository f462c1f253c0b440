// The exclusion matcher against std::regex (ECMAScript, whole-string match): on
// small patterns and paths, every pattern that the matcher accepts std::regex
// accepts too, and the two agree on whether each path matches.
//
// Input: a pattern byte count, the pattern, then paths separated by NUL bytes.
// Patterns and paths are kept short, so that std::regex's backtracking stays
// quick even for patterns that make it exponential.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "tools/ZoZazuDade/exclude_patterns.h"

namespace {

constexpr std::size_t kMaxPattern = 24;
constexpr std::size_t kMaxPath = 6;
constexpr std::size_t kMaxPaths = 12;
constexpr std::size_t kMaxQuantifiers = 3;

// Paths that many patterns care about, tried besides the input's own.
const char* const kFixedPaths[] = {"",   "a", "ab",    "a/b",   "\n",   "\r",   "_",      " ",
                                   "\v", "9", "build", "x/bld", "\xe9", "\x80", "\xff",   "a.b",
                                   "-",  "]", "a\nb",  "\b",    "}",    "{",    "aaaaaa", "A_z9"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t pattern_size = data[0] % (kMaxPattern + 1);
  if (size < 1 + pattern_size) return 0;
  const std::string pattern(reinterpret_cast<const char*>(data + 1), pattern_size);
  // A command-line pattern never holds a NUL.
  if (pattern.find('\0') != std::string::npos) return 0;
  // Quantifiers stacked on quantifiers make std::regex exponential even on these
  // short paths; a few of them cover every rule. The test is rough (brackets are
  // not told apart) and errs on the side of leaving a pattern out: at most three
  // quantifier characters, and none right after the end of a quantifier, but for
  // one '?' that makes it lazy.
  auto ends_quantifier = [](char c) { return c == '*' || c == '+' || c == '?' || c == '}'; };
  std::size_t quantifiers = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    quantifiers += c == '*' || c == '+' || c == '?' || c == '{';
    if (i == 0 || !ends_quantifier(pattern[i - 1])) continue;
    if (c == '*' || c == '+' || c == '{') return 0;
    if (c == '?' && i >= 2 && ends_quantifier(pattern[i - 2])) return 0;
  }
  if (quantifiers > kMaxQuantifiers) return 0;
  // So do repeat counts, which std::regex unrolls into as many states: one digit
  // at most.
  std::size_t digits = 0;
  for (const char c : pattern) {
    digits = c >= '0' && c <= '9' ? digits + 1 : 0;
    if (digits > 1) return 0;
  }

  std::vector<std::string> paths(std::begin(kFixedPaths), std::end(kFixedPaths));
  std::string_view rest(reinterpret_cast<const char*>(data + 1 + pattern_size),
                        size - 1 - pattern_size);
  while (!rest.empty() && paths.size() < std::size(kFixedPaths) + kMaxPaths) {
    const std::size_t end = rest.find('\0');
    const std::string_view path = rest.substr(0, end);
    if (path.size() <= kMaxPath) paths.emplace_back(path);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }

  zzd::ExcludePatterns matcher;
  std::string reason;
  const bool accepted = matcher.Add(pattern, &reason);
  if (!accepted) ZZD_FUZZ_CHECK(!reason.empty());

  std::regex reference;
  bool reference_accepted = true;
  try {
    reference.assign(pattern, std::regex::ECMAScript);
  } catch (const std::regex_error&) {
    reference_accepted = false;
  }
  if (accepted && !reference_accepted) {
    std::fprintf(stderr, "accepted what std::regex refuses: '%s'\n", pattern.c_str());
    ZZD_FUZZ_CHECK(false);
  }
  if (!accepted || !reference_accepted) return 0;

  for (const std::string& path : paths) {
    bool expected = false;
    try {
      expected = std::regex_match(path, reference);
    } catch (const std::regex_error&) {
      // std::regex gave up (its complexity limit): no verdict to compare with.
      continue;
    }
    if (matcher.Matches(path) != expected) {
      std::string translated;
      std::string unused;
      zzd::TranslateEcmaScriptPattern(pattern, &translated, &unused);
      std::fprintf(stderr, "pattern '%s' (as '%s'), path '%s': std::regex %d\n", pattern.c_str(),
                   translated.c_str(), path.c_str(), expected ? 1 : 0);
      ZZD_FUZZ_CHECK(false);
    }
  }
  return 0;
}
