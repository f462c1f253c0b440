// The exclusion matcher: patterns mean what std::regex (ECMAScript, whole match)
// makes of them, what a linear-time engine cannot do is refused with a reason,
// and patterns that make a backtracking matcher exponential or overflow its
// stack finish on long paths.

#include "tools/ZoZazuDade/exclude_patterns.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace zzd {
namespace {

struct MatchCase {
  const char* pattern;
  std::string path;
  bool matches;
};

// Each case is also checked against std::regex, so that a case that restated the
// matcher rather than ECMAScript would fail.
TEST(ExcludePatternsTest, PatternsMeanWhatStdRegexMakesOfThem) {
  const std::vector<MatchCase> cases = {
      {"(.*/)?build", "build", true},
      {"(.*/)?build", "a/b/build", true},
      {"(.*/)?build", "a/build/x", false},
      {"tmp", "sub/tmp", false},  // the whole path, not a part
      {"a.c", "abc", true},
      {"a.c", "a\nc", false},  // '.' is no line feed
      {"a.c", "a\rc", false},  // nor a carriage return, unlike RE2's own '.'
      {"a.c", std::string("a\0c", 3), true},
      {"\\s", "\v", true},  // \s holds the vertical tab, unlike RE2's own
      {"\\S", "\v", false},
      {"[\\s]", "\v", true},
      {"\\w+", "A_z9", true},
      {"\\W", "\xe9", true},  // bytes past ASCII are no word characters
      {"\\d", "\xb2", false},
      {"\\z", "z", true},  // an unknown escape is the letter, not RE2's end of text
      {"\\Q.", "Q.", true},
      {"\\a", "a", true},
      {"\\x41\\t", "A\t", true},
      {"\\0", std::string(1, '\0'), true},
      {"[\\b]", "\b", true},  // a backspace in brackets
      {"a\\b", "a", true},    // a word boundary outside
      {"a\\Bb", "ab", true},
      {"^a$", "a", true},
      {"a^b", "ab", false},
      {"[]", "", false},  // matches nothing
      {"[]a", "a", false},
      {"[^]", "\n", true},  // any byte
      {"]}", "]}", true},
      {"[a-]", "-", true},
      {"[-a]", "-", true},
      {"[a--]", "-", false},  // a range from 'a' down to '-' is refused below
      {"[+--]", ",", true},
      {"[\\w-]", "-", true},
      {"[^a-c]", "d", true},
      {"[^a-c]", "\n", true},
      {"[\\xf0-\\x10]", "\x05", true},  // std::regex compares signed chars
      {"[\\xf0-\\x10]", "\xf5", true},
      {"[\\xf0-\\x10]", "a", false},
      {"[\\x80-\\xff]", "\x90", true},
      {"[[:alpha:]]+", "aZ", true},
      {"[[:punct:]]", "~", true},
      {"[[:space:]]", "\v", true},
      {"a{2,3}", "aaa", true},
      {"a{2,3}", "aaaa", false},
      {"a{2,}", "aaaaa", true},
      {"a{0}b", "b", true},
      {"a**", "aa", true},  // stacked quantifiers, which RE2 alone would refuse
      {"a{2}{3}", "aaaaaa", true},
      {"a{2}{3}", "aaaa", false},
      {"a*?b", "aab", true},
      {"(?:a|b)*c", "abac", true},
      {"a|", "", true},
      {"()", "", true},
      {"\xe9.", "\xe9\xff", true},  // bytes, not UTF-8
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(std::string("pattern '") + c.pattern + "', path '" + c.path + "'");
    if (std::string(c.pattern) == "[a--]") {
      // std::regex refuses the range; so does the matcher.
      ExcludePatterns refused;
      std::string reason;
      EXPECT_FALSE(refused.Add(c.pattern, &reason));
      EXPECT_THROW(std::regex(c.pattern, std::regex::ECMAScript), std::regex_error);
      continue;
    }
    ExcludePatterns patterns;
    std::string reason;
    ASSERT_TRUE(patterns.Add(c.pattern, &reason)) << reason;
    EXPECT_EQ(patterns.Matches(c.path), c.matches);
    EXPECT_EQ(std::regex_match(c.path, std::regex(c.pattern, std::regex::ECMAScript)), c.matches);
  }
}

TEST(ExcludePatternsTest, WhatALinearEngineCannotDoOrStdRegexRefusesIsRefusedWithAReason) {
  for (const char* pattern : {"(a)\\1",   // backreference
                              "a(?=b)b",  // lookahead
                              "a(?!c)b",  // negative lookahead
                              "\\u0041",  // std::regex cuts the value to a char
                              "\\cA",     // std::regex takes the letter itself
                              "a{1001}",  // past RE2's repeat limit
                              "[[.a.]]",  // collating element
                              "[[=a=]]",  // equivalence class
                              "[[:nosuch:]]",
                              "(",
                              ")",
                              "[a",
                              "a{2,1}",
                              "a{",
                              "a{,2}",
                              "*x",
                              "+",
                              "?",
                              "{1}",
                              "^*",
                              "\\b+",
                              "a\\",
                              "\\x4",
                              "[\\d-z]",
                              "[z-a]",
                              "(?<a>x)",
                              "(?x)",
                              "[a-\\xe9]",
                              "[\\xff-[:digit:]]",
                              "(((a{100}){100}){100})"}) {
    SCOPED_TRACE(pattern);
    ExcludePatterns patterns;
    std::string reason;
    EXPECT_FALSE(patterns.Add(pattern, &reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_TRUE(patterns.empty());
  }
}

TEST(ExcludePatternsTest, APathIsExcludedWhenAnyPatternMatchesIt) {
  ExcludePatterns patterns;
  std::string reason;
  ASSERT_TRUE(patterns.Add(".*\\.gz", &reason));
  ASSERT_TRUE(patterns.Add("python3.*", &reason));
  EXPECT_TRUE(patterns.Matches("a.gz"));
  EXPECT_TRUE(patterns.Matches("python3/x"));
  EXPECT_FALSE(patterns.Matches("a.txt"));
  // A refused pattern leaves the others as they were.
  EXPECT_FALSE(patterns.Add("(x)\\1", &reason));
  EXPECT_TRUE(patterns.Matches("a.gz"));
  EXPECT_FALSE(patterns.Matches("x"));
}

// Patterns that make std::regex exponential or overflow its stack; the matcher
// finishes on them (ctest's time-out is the guard; no time is measured here).
TEST(ExcludePatternsTest, HostilePatternsFinishOnDeepAndLongPaths) {
  std::string deep;
  for (int level = 0; level < 40; ++level) deep += "d/";
  deep += "file";
  const std::string long_path = std::string(4000, 'x') + "/";
  struct Hostile {
    const char* pattern;
    std::string path;
    bool matches;
  };
  const std::vector<Hostile> cases = {
      {"(.*/)*build", deep, false},
      {"(.*/)*file", deep, true},
      {"(a*)*b", std::string(28, 'a'), false},
      {"((((((x|/))))))*q", long_path, false},
      {"((((((x|/))))))*", long_path, true},
      {"(x+x+)+y", std::string(5000, 'x'), false},
  };
  for (const Hostile& c : cases) {
    SCOPED_TRACE(c.pattern);
    ExcludePatterns patterns;
    std::string reason;
    ASSERT_TRUE(patterns.Add(c.pattern, &reason)) << reason;
    EXPECT_EQ(patterns.Matches(c.path), c.matches);
  }
}

}  // namespace
}  // namespace zzd
